#include "readlistbuilder.h"

#include "address/registerkinds.h"
#include "registers/blockmath.h"
#include "registers/drivervariable.h"

#include <algorithm>
#include <vector>

namespace {

// One piece of a host variable, after cutting to the request limit; `source`
// is the index of its AddrInfo, whose fields the block entry takes.
struct Piece
{
    qint64 address;
    qint64 count;
    int source;
};

// A variable can be no longer than its register's whole stored range; longer
// counts are cut there, so that no count a host hands over can make the
// rebuild produce more pieces than the registers hold.
qint64 longestVariable(const RegisterKind &kind)
{
    return kind.element == ElementKind::DWord ? 2 * qint64(kind.storedCount) : kind.storedCount;
}

// A variable within the limit is taken as it is; a longer one is cut.
void cutIntoPieces(const AddrInfo &addr, int source, const RegisterKind &kind, qint64 limitUnits,
                   std::vector<Piece> *pieces)
{
    const qint64 count = std::min<qint64>(addr.count, longestVariable(kind));
    const qint64 limit = kind.isBit() ? 8 * limitUnits : limitUnits;
    if (count <= limit) {
        pieces->push_back({addr.address, count, source});
        return;
    }
    const Cut cut = kind.isBit() ? Cut{count, limit, limit} : WordCut(count, limit, kind.element == ElementKind::DWord);
    for (qint64 k = 0; k < cut.pieces(); ++k)
        pieces->push_back({addr.address + k * cut.step, cut.lengthOf(k), source});
}

// Merges a sorted group into blocks. Blocks are counted in `unit` elements
// (bytes of eight bits for bit kinds, elements for word kinds) and open at
// the unit holding their first element; a later piece that lies inside the
// block is covered, one whose span from the block's start stays within the
// limit grows it, any other opens a new block. There is no gap threshold: a
// gap is read along while the span allows.
template <typename Open, typename Grow>
void mergeBlocks(const std::vector<Piece> &group, qint64 unit, qint64 limit, Open open, Grow grow)
{
    qint64 start = 0;
    qint64 length = 0;
    for (size_t i = 0; i < group.size(); ++i) {
        const Piece &piece = group[i];
        if (i > 0) {
            const qint64 end = start + unit * length;
            if (piece.address < end && piece.address + piece.count <= end)
                continue;
            const qint64 span = piece.address + piece.count - start;
            if (span <= limit) {
                length = CeilDiv(span, unit);
                grow(length);
                continue;
            }
        }
        const qint64 offset = piece.address % unit;
        start = piece.address - offset;
        length = CeilDiv(offset + piece.count, unit);
        open(piece, start, length);
    }
}

VarInfo readListEntry(const AddrInfo &addr, const ComInfo &info)
{
    VarInfo var = DriverVariable(info, addr.regName, 0);
    var.auxText = addr.text;
    var.station = info.defaultStation;
    return var;
}

} // namespace

QList<VarInfo> BuildReadBlocks(const QList<AddrInfo> &addrs, const ComInfo &info)
{
    const qint64 limitUnits = std::max(info.maxFrameCount, 1);
    const int kindCount = RegisterKindCount();
    std::vector<std::vector<Piece>> groups(kindCount);
    for (int i = 0; i < addrs.size(); ++i) {
        const AddrInfo &addr = addrs.at(i);
        const RegisterKind *kind = FindRegisterKind(addr.regName);
        if (!kind)
            continue;
        cutIntoPieces(addr, i, *kind, limitUnits, &groups[kind - RegisterKinds()]);
    }

    QList<VarInfo> blocks;
    for (int k = 0; k < kindCount; ++k) {
        std::vector<Piece> &group = groups[k];
        // Stable: pieces at equal addresses keep their input order, so the
        // block entry is always the first of them the host listed.
        std::stable_sort(group.begin(), group.end(), [](const Piece &a, const Piece &b) { return a.address < b.address; });
        const qint64 unit = RegisterKinds()[k].isBit() ? 8 : 1;
        mergeBlocks(group, unit, unit * limitUnits, [&](const Piece &piece, qint64 address, qint64 length) {
            VarInfo entry = readListEntry(addrs.at(piece.source), info);
            entry.address = ToField(address);
            entry.count = ToField(length);
            blocks.append(entry);
        }, [&](qint64 length) { blocks.last().count = ToField(length); });
    }
    return blocks;
}
