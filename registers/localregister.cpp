#include "localregister.h"

#include <algorithm>
#include <cstring>

namespace {

// Each area's offset into the storage of its element type.
struct AreaOffsets
{
    // An offset counts only the earlier areas of the same element type: M starts at byte 66 (33 +
    // 33), SD at word 8000, and 32CV at 0 because it is alone in its storage.
    int values[int(Area::Count)];

    constexpr AreaOffsets() : values()
    {
        for (int i = 0; i < int(Area::Count); ++i)
            values[i] = StorageBefore(kAreaLayout[i].element, Area(i));
    }
};

constexpr AreaOffsets kOffsets;

template <typename T>
AreaSpan<T> spanOf(T *storage, Area area, ElementKind element)
{
    const int index = int(area);
    if (index < 0 || index >= int(Area::Count) || kAreaLayout[index].element != element)
        return {storage, 0};
    return {storage + kOffsets.values[index], kAreaLayout[index].size};
}

// A bit area seen as bits: a run of bits is clipped against 8 x its bytes.
template <typename Byte>
int bitCount(AreaSpan<Byte> area)
{
    return area.size * 8;
}

// Grows the buffer so that it ends at least at byte `bytes`; never shortens.
char *prepareOutput(QByteArray *buffer, int bytes)
{
    if (buffer->size() < bytes)
        buffer->resize(bytes);
    return buffer->data();
}

} // namespace

ElementRun ClipToArea(qint64 start, qint64 length, int areaSize)
{
    // A negative start drops the whole run instead of trimming its head; with an area size of 0,
    // no start passes.
    if (start < 0 || start >= areaSize || length <= 0)
        return {0, 0};
    // Summed in 64 bits, so an int start plus an int length cannot wrap. Start 198 with length 5
    // in an area of 200 ends at 200 and gives {198, 2}.
    const qint64 end = std::min<qint64>(start + length, areaSize);
    return {int(start), int(end - start)};
}

int LocalRegister::ElementCount(Area area)
{
    const int index = int(area);
    if (index < 0 || index >= int(Area::Count))
        return 0;
    const AreaLayout &layout = kAreaLayout[index];
    return layout.element == ElementKind::Bit ? 8 * layout.size : layout.size;
}

LocalRegister::LocalRegister()
{
    std::memset(m_bits, 0, sizeof m_bits);
    std::memset(m_words, 0, sizeof m_words);
    std::memset(m_dwords, 0, sizeof m_dwords);
}

AreaSpan<quint8> LocalRegister::bitArea(Area area) { return spanOf(m_bits, area, ElementKind::Bit); }
AreaSpan<quint16> LocalRegister::wordArea(Area area) { return spanOf(m_words, area, ElementKind::Word); }
AreaSpan<quint32> LocalRegister::dwordArea(Area area) { return spanOf(m_dwords, area, ElementKind::DWord); }
AreaSpan<const quint8> LocalRegister::bitArea(Area area) const { return spanOf<const quint8>(m_bits, area, ElementKind::Bit); }
AreaSpan<const quint16> LocalRegister::wordArea(Area area) const { return spanOf<const quint16>(m_words, area, ElementKind::Word); }
AreaSpan<const quint32> LocalRegister::dwordArea(Area area) const { return spanOf<const quint32>(m_dwords, area, ElementKind::DWord); }

void LocalRegister::PutBits(Area area, int start, int count, const QByteArray &buffer)
{
    AreaSpan<quint8> bits = bitArea(area);
    // The shorter of count and buffer wins, so bits without an input byte keep their value.
    const ElementRun run = ClipToArea(start, std::min(count, buffer.size()), bitCount(bits));
    const char *in = buffer.constData();
    for (int j = 0; j < run.count; ++j) {
        const int bit = run.first + j;
        // Bit 13 lands in byte 1 under mask 0x20; the other seven bits of that byte are kept.
        const quint8 mask = quint8(1u << (bit % 8));
        if (in[j] == 0x01)
            bits.data[bit / 8] |= mask;
        else
            bits.data[bit / 8] &= quint8(~mask);
    }
}

void LocalRegister::GetBits(Area area, int start, int count, QByteArray *buffer) const
{
    const AreaSpan<const quint8> bits = bitArea(area);
    const ElementRun run = ClipToArea(start, count, bitCount(bits));
    if (run.count == 0)
        return;
    char *out = prepareOutput(buffer, run.count);
    for (int j = 0; j < run.count; ++j) {
        const int bit = run.first + j;
        out[j] = char((bits.data[bit / 8] >> (bit % 8)) & 1);
    }
}

void LocalRegister::PutWords(Area area, int start, int count, const QByteArray &buffer)
{
    AreaSpan<quint16> words = wordArea(area);
    const ElementRun run = ClipToArea(start, std::min(count, buffer.size() / 2), words.size);
    // Read as unsigned bytes, because a plain char of 0x80 or more may be negative and would then
    // set the high bits of the word when OR-ed in.
    const uchar *in = reinterpret_cast<const uchar *>(buffer.constData());
    for (int j = 0; j < run.count; ++j)
        words.data[run.first + j] = quint16(in[2 * j] | (in[2 * j + 1] << 8));
}

void LocalRegister::GetWords(Area area, int start, int count, QByteArray *buffer) const
{
    const AreaSpan<const quint16> words = wordArea(area);
    const ElementRun run = ClipToArea(start, count, words.size);
    if (run.count == 0)
        return;
    char *out = prepareOutput(buffer, 2 * run.count);
    for (int j = 0; j < run.count; ++j) {
        const quint16 word = words.data[run.first + j];
        out[2 * j] = char(word & 0xFF);
        out[2 * j + 1] = char(word >> 8);
    }
}

void LocalRegister::PutDWords(Area area, int start, int count, const QByteArray &buffer)
{
    AreaSpan<quint32> dwords = dwordArea(area);
    // Count is halved but start is not, since addresses number whole values: count 5 with a 7-byte
    // buffer stores min(2, 1) = 1 value.
    const ElementRun run = ClipToArea(start, std::min(count / 2, buffer.size() / 4), dwords.size);
    const uchar *in = reinterpret_cast<const uchar *>(buffer.constData());
    for (int j = 0; j < run.count; ++j) {
        const uchar *b = in + 4 * j;
        dwords.data[run.first + j] = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    }
}

void LocalRegister::GetDWords(Area area, int start, int count, QByteArray *buffer) const
{
    const AreaSpan<const quint32> dwords = dwordArea(area);
    const ElementRun run = ClipToArea(start, count / 2, dwords.size);
    if (run.count == 0)
        return;
    char *out = prepareOutput(buffer, 4 * run.count);
    for (int j = 0; j < run.count; ++j) {
        const quint32 value = dwords.data[run.first + j];
        for (int b = 0; b < 4; ++b)
            out[4 * j + b] = char((value >> (8 * b)) & 0xFF);
    }
}
