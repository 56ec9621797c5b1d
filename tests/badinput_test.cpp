// Bad input through the driver object, one row per case: each gets its
// defined result, and no area of the image but the addressed one changes.

#include "driver/testaccess.h"
#include "support/framesum.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>

namespace {

// Area values serve as indexes from 0 and Count is their number, so an area added before Count is
// covered by the snapshot and the comparison at once.
constexpr int kAreas = int(Area::Count);
using AreaBytes = std::array<QByteArray, kAreas>;

// Every area's bytes, as they lie in the image.
AreaBytes snapshot(const LocalRegister &image)
{
    AreaBytes areas;
    for (int i = 0; i < kAreas; ++i) {
        // Each area is asked for in all three widths and whatever each view holds is appended, so
        // the loop needs no knowledge of an area's element type.
        const auto bits = image.bitArea(Area(i));
        const auto words = image.wordArea(Area(i));
        const auto dwords = image.dwordArea(Area(i));
        areas[i].append(reinterpret_cast<const char *>(bits.data), bits.size);
        // The sizes count elements, not bytes: a bit takes one byte, a word 2 and a dword 4.
        // Without the factors the tail of an area would go uncompared.
        areas[i].append(reinterpret_cast<const char *>(words.data), 2 * words.size);
        areas[i].append(reinterpret_cast<const char *>(dwords.data), 4 * dwords.size);
    }
    return areas;
}

// STX, the characters, ETX and their sum, as a controller frames data.
QByteArray dataReply(const QByteArray &chars)
{
    return FrameSum::framed(chars);
}

// The bytes a get writes into an empty buffer; the result is always 1.
int getBytes(Tarvello_Kzm &d, const char *regName, int start, int count)
{
    // Starting from empty makes the size count exactly what the get delivered; 0 means it left the
    // buffer alone.
    QByteArray buffer;
    EXPECT_EQ(d.GetRegisterData(QString::fromLatin1(regName), start, 0, &buffer, count), 1);
    return buffer.size();
}

// The default value is 64 bytes of 1, enough for every short write in the table and different from
// zero, so a write that strays over zeroed elements shows up in the snapshot.
int set(Tarvello_Kzm &d, const char *regName, int start, int count, const QByteArray &value = QByteArray(64, 1))
{
    return d.SetRegisterData(QString::fromLatin1(regName), start, 0, value, count);
}

// Sends a read of "D" 0, two words, lets the host overwrite the request's
// reply fields, and hands over the reply.
int answerRead(Tarvello_Kzm &d, const QByteArray &reply, void (*tamper)(ComFrame *) = nullptr)
{
    VarInfo read;
    read.regName = QStringLiteral("D");
    read.count = 2;
    read.typeCode = 3;
    d.AddListReadVar(&read);
    // The driver hands out its own frame, so what tamper writes into it is what DataCom later
    // measures the reply against.
    ComFrame *request = d.ComCommunication();
    EXPECT_NE(request, nullptr);
    if (request && tamper)
        tamper(request);
    return d.DataCom(&reply);
}

// The result is the driver's own: 0 for a refused read, 3 for three words sent one by one, and
// 1024 once the list is full.
int onceRead(Tarvello_Kzm &d, const char *regName, int address, int count)
{
    VarInfo var;
    var.regName = QString::fromLatin1(regName);
    var.address = address;
    var.count = count;
    return d.AddListOnceReadVar(&var);
}

// With a single entry in the list, the result is the number of reads that entry is split into.
// Twenty bits of M at a limit of one give 3: 8, 8 and 4 bits.
int rebuild(Tarvello_Kzm &d, const char *regName, int address, int count)
{
    AddrInfo addr;
    addr.regName = QString::fromLatin1(regName);
    addr.address = address;
    addr.count = count;
    const QList<AddrInfo> addrs{addr};
    return d.ReCreatReadVarList(&addrs);
}

struct Settings
{
    bool configured;   // whether SetComInfo has been called
    // With 2 a write waits in the list and the image stays as it was; with 0 it goes into the
    // image during the call.
    int writeMode;
    // Upper bound on the size of one request: at 8, a write of 20 words to D becomes 3 pieces of
    // 8, 8 and 4 words.
    int maxFrameCount;
};
// Holds the same values as kQueued but they are not handed over, so a different result can only
// come from the absent SetComInfo call.
constexpr Settings kNoComInfo{false, 2, 8};
constexpr Settings kQueued{true, 2, 8};
constexpr Settings kImageOnly{true, 0, 8};
constexpr Settings kLimitZero{true, 2, 0};
constexpr Settings kLimitNegative{true, 2, -7};

struct Row
{
    const char *what;
    Settings settings;
    // A plain function pointer takes only lambdas without captures, so a row gets its data from
    // the driver argument, literals or namespace scope, as with kGoodReply.
    int (*call)(Tarvello_Kzm &);
    int result;
    const char *changed;     // the register whose area changes; every other stays
};

// Answers the two-word read of answerRead: four characters per word, 12 bytes with the framing.
const QByteArray kGoodReply = dataReply("01020304");

// Ends are chosen so that start plus count leaves the range of int or just misses the area. D from
// 7999 yields one word, 2 bytes; M from 7990 yields ten bits, 10 bytes. A negative start drops the
// whole call, even where its end reaches in: D from -1 for 2 yields nothing. Among the replies, an
// empty one gives 44, a wrong length 74, and wrong content of the right length 14.
const Row kRows[] = {
    // Unknown and mistyped names: gets leave the buffer alone, writes store nothing.
    {"get x", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "x", 0, 4); }, 0, nullptr},
    {"get ' D'", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, " D", 0, 4); }, 0, nullptr},
    {"get 'D '", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "D ", 0, 4); }, 0, nullptr},
    {"get ''", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "", 0, 4); }, 0, nullptr},
    {"image write x", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "x", 0, 8); }, 1, nullptr},
    {"queued write ' D'", kQueued, [](Tarvello_Kzm &d) { return set(d, " D", 0, 2); }, 0, nullptr},
    {"queued write ''", kQueued, [](Tarvello_Kzm &d) { return set(d, "", 0, 2); }, 0, nullptr},
    {"rebuild from 'D ' only", kQueued, [](Tarvello_Kzm &d) { return rebuild(d, "D ", 0, 2); }, 0, nullptr},

    // Negative and huge starts and counts: only elements inside the area are handled.
    {"get D -1", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "D", -1, 2); }, 0, nullptr},
    {"get D INT_MIN", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "D", INT_MIN, INT_MAX); }, 0, nullptr},
    {"get D INT_MAX", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "D", INT_MAX, 1); }, 0, nullptr},
    {"get D 7999, INT_MAX", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "D", 7999, INT_MAX); }, 2, nullptr},
    {"get M 7990, INT_MAX", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "M", 7990, INT_MAX); }, 10, nullptr},
    {"get 32CV 55, INT_MAX", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "32CV", 55, INT_MAX); }, 4, nullptr},
    {"get D count -5", kQueued, [](Tarvello_Kzm &d) { return getBytes(d, "D", 0, -5); }, 0, nullptr},
    {"image write D -5", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "D", -5, 10); }, 1, nullptr},
    {"image write D 7999", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "D", 7999, INT_MAX); }, 1, "D"},
    {"image write M 7999", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "M", 7999, INT_MAX); }, 1, "M"},
    {"image write 32CV 55", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "32CV", 55, INT_MAX); }, 1, "32CV"},
    {"image write CV INT_MIN", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "CV", INT_MIN, INT_MAX); }, 1, nullptr},
    {"queued write D count 0", kQueued, [](Tarvello_Kzm &d) { return set(d, "D", 0, 0); }, 0, nullptr},
    {"queued write Y count -1", kQueued, [](Tarvello_Kzm &d) { return set(d, "Y", 0, -1); }, 0, nullptr},
    {"queued Y INT_MAX bits fill the list", kQueued, [](Tarvello_Kzm &d) { return set(d, "Y", 250, INT_MAX); }, 1024, nullptr},
    {"once read at -1", kQueued, [](Tarvello_Kzm &d) { return onceRead(d, "D", -1, 2); }, 0, nullptr},
    {"once read INT_MAX words fill the list", kLimitZero, [](Tarvello_Kzm &d) { return onceRead(d, "D", 0, INT_MAX); }, 1024, nullptr},
    {"rebuild D INT_MAX, cut at the register", kQueued, [](Tarvello_Kzm &d) { return rebuild(d, "D", 7990, INT_MAX); }, 1000, nullptr},

    // Empty and over-long buffers and replies.
    {"image write D, empty buffer", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "D", 0, 5, QByteArray()); }, 1, nullptr},
    {"image write CV 199, 1000 bytes", kImageOnly, [](Tarvello_Kzm &d) { return set(d, "CV", 199, 1, QByteArray(1000, 7)); }, 1, "CV"},
    {"queued write D, empty buffer", kQueued, [](Tarvello_Kzm &d) { return set(d, "D", 0, 20, QByteArray()); }, 3, nullptr},
    {"empty reply", kQueued, [](Tarvello_Kzm &d) { return answerRead(d, QByteArray()); }, 44, nullptr},
    {"over-long reply", kQueued, [](Tarvello_Kzm &d) { return answerRead(d, QByteArray(100000, '0')); }, 74, nullptr},
    {"over-long framed reply", kQueued, [](Tarvello_Kzm &d) { return answerRead(d, dataReply(QByteArray(4096, '1'))); }, 74, nullptr},
    {"garbage, right length", kQueued, [](Tarvello_Kzm &d) { return answerRead(d, QByteArray(12, '\xFF')); }, 14, nullptr},
    {"any-length request, over-long reply", kQueued, [](Tarvello_Kzm &d) {
         // A replyLen of -1 lifts the length check, so this reply is stored, while the over-long
         // framed one above ends in 74.
         return answerRead(d, dataReply(QByteArray(100000, '1')), [](ComFrame *f) { f->replyLen = -1; }); }, 1, "D"},
    {"host set replyDataStart INT_MIN", kQueued, [](Tarvello_Kzm &d) {
         // Framing, sum and length are sound, so the reply is accepted with 1, yet a data start
         // outside it yields nothing to store.
         return answerRead(d, kGoodReply, [](ComFrame *f) { f->replyDataStart = INT_MIN; }); }, 1, nullptr},
    {"host set replyDataStart INT_MAX", kQueued, [](Tarvello_Kzm &d) {
         // Adding anything to this start would overflow int, so it must be compared before it is
         // used in a sum.
         return answerRead(d, kGoodReply, [](ComFrame *f) { f->replyDataStart = INT_MAX; }); }, 1, nullptr},
    {"host set replyDataChars INT_MAX", kQueued, [](Tarvello_Kzm &d) {
         // The count is cut to what the reply holds, so the data that did arrive is still stored.
         return answerRead(d, kGoodReply, [](ComFrame *f) { f->replyDataChars = INT_MAX; }); }, 1, "D"},
    {"host set replyDataChars -8", kQueued, [](Tarvello_Kzm &d) {
         return answerRead(d, kGoodReply, [](ComFrame *f) { f->replyDataChars = -8; }); }, 1, nullptr},
    {"host moved the read to D 7999", kQueued, [](Tarvello_Kzm &d) {
         // Two words arrive but only one element is left at 7999; the second word must not run
         // into whatever follows the area.
         return answerRead(d, kGoodReply, [](ComFrame *f) { f->var.address = 7999; }); }, 1, "D"},
    {"reply with nothing in flight", kQueued, [](Tarvello_Kzm &d) { return d.DataCom(&kGoodReply); }, 0, nullptr},

    // A request limit below 1 counts as 1.
    {"queued write D with limit 0", kLimitZero, [](Tarvello_Kzm &d) { return set(d, "D", 0, 3); }, 3, nullptr},
    {"queued write D with limit -7", kLimitNegative, [](Tarvello_Kzm &d) { return set(d, "D", 0, 3); }, 3, nullptr},
    {"once read D with limit 0", kLimitZero, [](Tarvello_Kzm &d) { return onceRead(d, "D", 0, 3); }, 3, nullptr},
    {"rebuild D with limit -7", kLimitNegative, [](Tarvello_Kzm &d) { return rebuild(d, "D", 0, 3); }, 3, nullptr},
    {"rebuild M with limit 0", kLimitZero, [](Tarvello_Kzm &d) { return rebuild(d, "M", 0, 20); }, 3, nullptr},

    // Calls before SetComInfo.
    {"ComCommunication before SetComInfo", kNoComInfo, [](Tarvello_Kzm &d) {
         VarInfo read;
         read.regName = QStringLiteral("D");
         d.AddListReadVar(&read);
         // The pointer is reduced to 0 or 1 because a row compares ints.
         return int(d.ComCommunication() != nullptr); }, 0, nullptr},
    {"DataCom before SetComInfo", kNoComInfo, [](Tarvello_Kzm &d) { return d.DataCom(&kGoodReply); }, 0, nullptr},
    {"SetRegisterData before SetComInfo", kNoComInfo, [](Tarvello_Kzm &d) { return set(d, "D", 0, 2); }, 0, nullptr},
    {"ReCreatReadVarList before SetComInfo", kNoComInfo, [](Tarvello_Kzm &d) { return rebuild(d, "D", 0, 2); }, 0, nullptr},
    {"AddListOnceReadVar before SetComInfo", kNoComInfo, [](Tarvello_Kzm &d) { return onceRead(d, "D", 0, 2); }, 0, nullptr},
};

TEST(BadInput, DefinedResultAndOnlyTheAddressedAreaChanges)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.what);
        // Each row gets a new driver, so lists, requests in flight and image contents cannot carry
        // over and rows may be reordered freely.
        auto driver = std::make_unique<Tarvello_Kzm>();
        ComInfo info{};
        info.writeMode = row.settings.writeMode;
        info.maxFrameCount = row.settings.maxFrameCount;
        if (row.settings.configured)
            driver->SetComInfo(&info);

        // Taken after SetComInfo, so only the effect of the row's call is compared.
        const AreaBytes before = snapshot(KzmTestAccess(*driver).localRegister);
        // A mismatch here does not end the row, so the areas are still checked and reported.
        EXPECT_EQ(row.call(*driver), row.result);
        const AreaBytes after = snapshot(KzmTestAccess(*driver).localRegister);

        // Without a name the pointer stays null and every area has to match. If the lookup of a
        // given name came back null, the row would fail on the area that did change.
        const RegisterKind *changed = row.changed ? FindRegisterKind(QString::fromLatin1(row.changed)) : nullptr;
        for (int i = 0; i < kAreas; ++i) {
            // For the addressed area only the fact of a change is checked, not which elements
            // changed or to what.
            if (changed && Area(i) == changed->area)
                EXPECT_NE(after[i], before[i]) << "the addressed area";
            else
                EXPECT_EQ(after[i], before[i]) << "area " << i;
        }
    }
}

} // namespace
