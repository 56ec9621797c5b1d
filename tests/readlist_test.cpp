/*
 * Checks how the driver turns variable lists into E00 read requests, for the cyclic read list as
 * well as for one-time reads. Tests hand over an input, look at the entries built from it and,
 * where the wire matters, play the controller: they take a frame from ComCommunication, decode its
 * address and byte count, and give a matching reply to DataCom before asking for the next.
 * Expected addresses are written out as wire byte addresses. The driver reads its settings from
 * the fixture's ComInfo, so a limit must be set before the call that builds the list.
 */
#include "driver/testaccess.h"
#include "support/framesum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// One E00 request as it goes on the wire.
struct ReadRequest
{
    unsigned byteAddress;
    unsigned byteCount;
    QString auxText = QString();

    // Leaves out auxText, because the expected requests are written with address and count alone
    // while parseRead fills the text in.
    bool operator==(const ReadRequest &other) const
    {
        return byteAddress == other.byteAddress && byteCount == other.byteCount;
    }
};

std::ostream &operator<<(std::ostream &out, const ReadRequest &r)
{
    // The switch back to std::dec keeps the count, and whatever the stream prints next, from
    // coming out in hex.
    return out << std::hex << "{0x" << r.byteAddress << ", " << std::dec << r.byteCount << "}";
}

ReadRequest parseRead(const ComFrame &frame)
{
    const QByteArray bytes = frame.frame;
    // The literal is split because E is a hex digit: joined up, the escape would swallow E00
    // instead of ending after the byte 2.
    EXPECT_EQ(bytes.left(4), QByteArray("\x02" "E00"));
    // The address is four hex digits at offset 4 and the byte count two at offset 8, so "400014"
    // gives 0x4000 and 20 bytes.
    return {bytes.mid(4, 4).toUInt(nullptr, 16), bytes.mid(8, 2).toUInt(nullptr, 16), frame.var.auxText};
}

// A well-formed data reply carrying `digit` in every data character the
// request asks for, so that the cycle moves on; computed here rather than
// with the driver's own frame code.
QByteArray dataReply(const ComFrame &frame, char digit = '0')
{
    return FrameSum::framed(QByteArray(frame.replyDataChars, digit));
}

AddrInfo addr(const char *name, int address, int count, const char *text = "")
{
    AddrInfo a;
    a.regName = QString::fromLatin1(name);
    a.address = address;
    a.count = count;
    a.text = QString::fromLatin1(text);
    return a;
}

// The driver is given the address of info and goes on using it: tests change maxFrameCount or
// stationFromCaller after SetUp and expect the next call to follow, and they read cycleDone back
// from it.
class ReadListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        info.maxFrameCount = 4;
        // Station and parameters all differ, so an entry filled from the wrong field shows up.
        info.defaultStation = 7;
        info.comParamA = 11;
        info.comParamB = 12;
        info.retryLimit = 3;
        driver->SetComInfo(&info);
    }

    // Serves `count` requests, answering each with a good reply, and returns
    // what went on the wire.
    std::vector<ReadRequest> serve(int count)
    {
        std::vector<ReadRequest> sent;
        // The count has to bound the loop, because the read list starts over at its end and goes
        // on giving frames. If the frames run out sooner, the result is shorter and the caller's
        // comparison fails.
        for (int i = 0; i < count; ++i) {
            ComFrame *frame = driver->ComCommunication();
            if (!frame)
                break;
            sent.push_back(parseRead(*frame));
            const QByteArray reply = dataReply(*frame);
            EXPECT_EQ(driver->DataCom(&reply), KzmResultGood);
        }
        return sent;
    }

    // Declared before the driver so that it is destroyed after it; access comes last because it
    // needs the finished driver.
    ComInfo info{};
    std::unique_ptr<Tarvello_Kzm> driver = std::make_unique<Tarvello_Kzm>();
    KzmTestAccess access{*driver};
};

struct MergeCase
{
    const char *what;
    // Limit of one block, in bytes for bit registers and in words for word registers: 10 allows 20
    // bytes of D, 2 allows 16 bits of X.
    int maxFrameCount;
    std::vector<AddrInfo> input;
    std::vector<ReadRequest> expected;
};

// Gives gtest the description to print; the tests themselves are named by index, since test names
// cannot contain spaces.
void PrintTo(const MergeCase &c, std::ostream *out) { *out << c.what; }

class MergeTest : public ReadListTest, public ::testing::WithParamInterface<MergeCase>
{
};

TEST_P(MergeTest, BuildsTheExpectedBlockReads)
{
    const MergeCase &c = GetParam();
    info.maxFrameCount = c.maxFrameCount;
    const QList<AddrInfo> input(c.input.begin(), c.input.end());
    ASSERT_EQ(driver->ReCreatReadVarList(&input), int(c.expected.size()));
    EXPECT_EQ(serve(int(c.expected.size())), c.expected);
}

// X 3 with 40 bits and a limit of 2 is cut into bits 3..18, 19..34 and 35..42, which touch bytes
// 0..2, 2..4 and 4..5; so pieces can overlap and be a byte longer than the limit. Gaps count
// towards the span: D 0 to D 5 is 6 words and fits into 10, while D 0 to D 20 would be 21 and
// splits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(
        MergeCase{"bits in one byte span merge", 4, {addr("X", 0, 1), addr("X", 3, 1), addr("X", 9, 1)}, {{0x0240, 2}}},
        MergeCase{"a covered variable does not shorten its block", 4, {addr("X", 0, 32), addr("X", 8, 1)}, {{0x0240, 4}}},
        MergeCase{"a span beyond the bit limit opens a block", 4, {addr("X", 0, 1), addr("X", 40, 1)}, {{0x0240, 1}, {0x0245, 1}}},
        MergeCase{"a long bit variable starting inside a byte is cut and aligned", 2, {addr("X", 3, 40)},
                  {{0x0240, 3}, {0x0242, 3}, {0x0244, 2}}},
        MergeCase{"a gap is read along within the limit", 10, {addr("D", 0, 2), addr("D", 5, 1)}, {{0x4000, 12}}},
        MergeCase{"a gap beyond the limit is not", 10, {addr("D", 0, 2), addr("D", 20, 1)}, {{0x4000, 4}, {0x4028, 2}}},
        MergeCase{"a long word variable is cut", 10, {addr("D", 100, 25)}, {{0x40C8, 20}, {0x40DC, 20}, {0x40F0, 10}}},
        MergeCase{"duplicates give one block", 10, {addr("D", 3, 2), addr("D", 3, 2)}, {{0x4006, 4}}},
        MergeCase{"kinds come in register order, unknown names are dropped", 10,
                  {addr("D", 0, 1), addr("d", 0, 1), addr("CV", 1, 1), addr("X", 8, 1), addr("Q", 1, 1), addr("SM", 0, 8)},
                  {{0x0241, 1}, {0x01C0, 1}, {0x4000, 2}, {0x0A02, 2}}},
        MergeCase{"32CV values merge into one block of whole values", 10,
                  {addr("32CV", 1, 2), addr("32CV", 0, 2)}, {{0x0C00, 8}}},
        MergeCase{"32CV values further apart than the limit stay apart", 4,
                  {addr("32CV", 0, 2), addr("32CV", 5, 2)}, {{0x0C00, 4}, {0x0C14, 4}}},
        MergeCase{"a bit block grown from inside a byte stays within the limit", 2,
                  {addr("M", 5, 1), addr("M", 15, 1)}, {{0x0000, 2}}},
        MergeCase{"maxFrameCount below 1 counts as 1", 0, {addr("D", 0, 2), addr("M", 0, 9)},
                  {{0x0000, 1}, {0x0001, 1}, {0x4000, 2}, {0x4002, 2}}}),
    [](const ::testing::TestParamInfo<MergeCase> &param) { return "case" + std::to_string(param.index); });

// In address order the input is D 2, D 2, D 5, so the block spans 4 words from D 2. Of the two
// variables at D 2, the one listed earlier supplies the text.
TEST_F(ReadListTest, BlockEntriesTakeTheFieldsOfTheirFirstVariable)
{
    info.maxFrameCount = 10;
    const QList<AddrInfo> input{addr("D", 5, 1, "later"), addr("D", 2, 1, "first"), addr("D", 2, 1, "second")};
    ASSERT_EQ(driver->ReCreatReadVarList(&input), 1);
    const VarInfo &entry = access.ReadVarList.first();
    EXPECT_EQ(entry.auxText, QStringLiteral("first"));
    EXPECT_EQ(entry.address, 2);
    EXPECT_EQ(entry.count, 4);
    EXPECT_EQ(entry.typeCode, 0);
    EXPECT_EQ(entry.varId, -1);
    EXPECT_EQ(entry.writeFlag, 0);
    EXPECT_EQ(entry.comParamA, 11);
    EXPECT_EQ(entry.comParamB, 12);
    EXPECT_EQ(entry.station, 7);
    EXPECT_TRUE(entry.value.isEmpty());
}

TEST_F(ReadListTest, RebuildRestartsTheCycleButAnEmptyInputDoesNot)
{
    const QList<AddrInfo> input{addr("D", 0, 1)};
    // Non-zero marks, so that a reset to 0 can be told from values left alone.
    access.readCursor = 3;
    info.cycleDone = 1;
    const QList<AddrInfo> empty;
    EXPECT_EQ(driver->ReCreatReadVarList(&empty), 0);
    EXPECT_EQ(access.readCursor, 3);
    EXPECT_EQ(info.cycleDone, 1);

    EXPECT_EQ(driver->ReCreatReadVarList(&input), 1);
    EXPECT_EQ(access.readCursor, 0);
    EXPECT_EQ(info.cycleDone, 0);
    // An empty input still clears the list, even though it leaves the cursor and cycleDone as they
    // are.
    EXPECT_EQ(driver->ReCreatReadVarList(&empty), 0);
    EXPECT_TRUE(access.ReadVarList.isEmpty());
}

TEST_F(ReadListTest, LargeInputsKeepTheStableOrder)
{
    // Many variables at few addresses: the first one listed at each address
    // must be the one whose fields the block takes.
    info.maxFrameCount = 1;
    QList<AddrInfo> input;
    // The fixed seed gives the same input on every run. With 20000 draws over 50 addresses each
    // address comes up many times, and the limit of one word keeps neighbours from merging, hence
    // exactly 50 blocks.
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        const int address = int(random() % 50);
        // The text is the position in the input, which shows later which of the duplicates a block
        // took its fields from.
        input.append(addr("D", address, 1, qPrintable(QString::number(i))));
    }
    std::vector<int> firstAt(50, -1);
    for (int i = 0; i < input.size(); ++i) {
        if (firstAt[input[i].address] < 0)
            firstAt[input[i].address] = i;
    }
    ASSERT_EQ(driver->ReCreatReadVarList(&input), 50);
    for (int a = 0; a < 50; ++a) {
        EXPECT_EQ(access.ReadVarList[a].address, a);
        EXPECT_EQ(access.ReadVarList[a].auxText, QString::number(firstAt[a]));
    }
}

TEST_F(ReadListTest, HostilePiecesNeverReachBeyondTheImage)
{
    // Whatever the host lists, reading it back only ever changes the areas
    // of the registers it named.
    info.maxFrameCount = 64;
    // Covers starts below 0, ranges past the last number, zero and negative counts, and sums of
    // address and count that do not fit an int, such as 7990 + INT_MAX.
    const QList<AddrInfo> input{addr("D", -50, 100), addr("D", 7990, INT_MAX), addr("D", INT_MAX, 5),
                                addr("M", INT_MIN, 3), addr("M", 7999, 100000), addr("D", 5, 0),
                                addr("D", 9, -7), addr("32CV", 54, 40)};
    const int blocks = driver->ReCreatReadVarList(&input);
    ASSERT_GT(blocks, 0);
    // Replies of 0xFF bytes, as long as each request asks for.
    for (int i = 0; i < 2 * blocks; ++i) {
        // The loop goes round the list twice, so a frame must also be there after the last block
        // has been served.
        ComFrame *frame = driver->ComCommunication();
        ASSERT_NE(frame, nullptr);
        const QByteArray reply = dataReply(*frame, 'F');
        driver->DataCom(&reply);
    }
    // M, D and 32CV are missing here because the input names them, so their contents may change.
    for (Area untouched : {Area::X, Area::Y, Area::S, Area::SM, Area::T, Area::C, Area::SD, Area::TV, Area::CV}) {
        const auto bits = std::as_const(access.localRegister).bitArea(untouched);
        for (int i = 0; i < bits.size; ++i)
            ASSERT_EQ(bits.data[i], 0) << int(untouched);
        const auto words = std::as_const(access.localRegister).wordArea(untouched);
        for (int i = 0; i < words.size; ++i)
            ASSERT_EQ(words.data[i], 0) << int(untouched);
    }
    // D 7990 and 32CV 54 start within range, so the valid part of each must still be read, as far
    // as D 7999 and 32CV 55.
    EXPECT_EQ(access.localRegister.wordArea(Area::D).data[7999], 0xFFFF);
    EXPECT_EQ(access.localRegister.dwordArea(Area::CV32).data[55], 0xFFFFFFFFu);
}

// One-time reads.

VarInfo onceVar(const char *name, int address, int count, int typeCode = 1, int varId = 1)
{
    VarInfo v;
    v.regName = QString::fromLatin1(name);
    v.address = address;
    v.count = count;
    v.typeCode = typeCode;
    v.varId = varId;
    // Station 3 differs from the default 7 and the spare fields from 0, so tests can see whether a
    // call rewrote the record.
    v.station = 3;
    v.hostSpare3 = 9;
    v.hostSpare4 = 9;
    return v;
}

struct OnceCase
{
    const char *what;
    int maxFrameCount;
    VarInfo var;
    // What the caller's record holds after the call: address and count of the last piece. For bits
    // the address is a bit number on a byte boundary, but the count is in bytes: X 3 with 40 bits
    // touches 6 bytes, and at 2 bytes a piece the last one starts at bit 32 with count 2.
    int recordAddress;
    int recordCount;
    std::vector<ReadRequest> expected;
};

void PrintTo(const OnceCase &c, std::ostream *out) { *out << c.what; }

class OnceReadTest : public ReadListTest, public ::testing::WithParamInterface<OnceCase>
{
};

TEST_P(OnceReadTest, QueuesNormalisedPiecesAndRewritesTheRecord)
{
    const OnceCase &c = GetParam();
    info.maxFrameCount = c.maxFrameCount;
    VarInfo var = c.var;
    // The call returns the length of the whole waiting list, which equals the number of pieces
    // here because the list starts empty.
    EXPECT_EQ(driver->AddListOnceReadVar(&var), int(c.expected.size()));
    EXPECT_EQ(var.address, c.recordAddress);
    EXPECT_EQ(var.count, c.recordCount);
    EXPECT_EQ(var.hostSpare3, 0);
    EXPECT_EQ(var.hostSpare4, 0);
    EXPECT_EQ(serve(int(c.expected.size())), c.expected);
    EXPECT_TRUE(access.OnceReadVarList.isEmpty());
}

// Unlike the merged blocks, bit requests are aligned to bytes before they are cut, so no piece
// exceeds the limit. M 7999 lies in byte 999, which is 0x03E7, and the first bit of that byte is
// 7992.
INSTANTIATE_TEST_SUITE_P(
    Cases, OnceReadTest,
    ::testing::Values(
        OnceCase{"one bit inside a byte", 4, onceVar("X", 10, 1), 8, 1, {{0x0241, 1}}},
        OnceCase{"eight bits fill one byte", 4, onceVar("X", 0, 8), 0, 1, {{0x0240, 1}}},
        OnceCase{"nine bits take two", 4, onceVar("X", 0, 9), 0, 2, {{0x0240, 2}}},
        OnceCase{"the last M bit", 4, onceVar("M", 7999, 1), 7992, 1, {{0x03E7, 1}}},
        OnceCase{"words cut to the limit", 10, onceVar("D", 0, 25), 20, 5, {{0x4000, 20}, {0x4014, 20}, {0x4028, 10}}},
        OnceCase{"bits cut to the limit", 2, onceVar("X", 3, 40), 32, 2, {{0x0240, 2}, {0x0242, 2}, {0x0244, 2}}},
        OnceCase{"maxFrameCount below 1 counts as 1", -3, onceVar("D", 0, 2), 1, 1, {{0x4000, 2}, {0x4002, 2}}}),
    [](const ::testing::TestParamInfo<OnceCase> &param) { return "case" + std::to_string(param.index); });

TEST_F(ReadListTest, OnceReadRefusesNegativeAddressesUntouched)
{
    VarInfo var = onceVar("D", -1, 4);
    const VarInfo before = var;
    EXPECT_EQ(driver->AddListOnceReadVar(&var), 0);
    // The spare field still at 9 and the station still at 3 show that the refusal comes before any
    // rewriting.
    EXPECT_EQ(var.hostSpare3, before.hostSpare3);
    EXPECT_EQ(var.station, before.station);
    EXPECT_EQ(var.count, before.count);
    EXPECT_TRUE(access.OnceReadVarList.isEmpty());
}

TEST_F(ReadListTest, OnceReadSkipsRequestsThatAreStillWaiting)
{
    VarInfo first = onceVar("D", 0, 2);
    VarInfo again = onceVar("D", 0, 2);
    VarInfo otherId = onceVar("D", 0, 2, 1, 2);
    EXPECT_EQ(driver->AddListOnceReadVar(&first), 1);
    // An identical request leaves the length at 1, while another varId makes it a separate entry.
    EXPECT_EQ(driver->AddListOnceReadVar(&again), 1);
    EXPECT_EQ(driver->AddListOnceReadVar(&otherId), 2);

    // With the caller's station, a different station is a request of its own.
    info.stationFromCaller = 1;
    VarInfo otherStation = onceVar("D", 0, 2);
    otherStation.station = 4;
    EXPECT_EQ(driver->AddListOnceReadVar(&otherStation), 3);
    // With stationFromCaller at 0 the station would have become 7, the same as in the first
    // waiting request.
    EXPECT_EQ(otherStation.station, 4);

    // A bit record already rewritten is normalised again: 2 bytes become
    // the bits 0..1, one byte, which is not the waiting request.
    info.stationFromCaller = 0;
    VarInfo bits = onceVar("M", 3, 10);
    EXPECT_EQ(driver->AddListOnceReadVar(&bits), 4);
    // Bits 3..12 touch bytes 0 and 1, so the count has changed from 10 bits to 2 bytes.
    EXPECT_EQ(bits.count, 2);
    EXPECT_EQ(bits.station, 7);
    EXPECT_EQ(driver->AddListOnceReadVar(&bits), 5);

    // Once served, the same request can be queued again.
    serve(5);
    VarInfo served = onceVar("D", 0, 2);
    EXPECT_EQ(driver->AddListOnceReadVar(&served), 1);
}

TEST_F(ReadListTest, OnceReadListHoldsAtMost1024Entries)
{
    info.maxFrameCount = 1;
    VarInfo many = onceVar("D", 0, 1000);
    EXPECT_EQ(driver->AddListOnceReadVar(&many), 1000);
    VarInfo more = onceVar("D", 1000, 100);
    // Only 24 of the 100 words still fit, D 1000 to D 1023. The record nevertheless gets the last
    // piece of the full request, D 1099, so it does not tell how much was queued.
    EXPECT_EQ(driver->AddListOnceReadVar(&more), 1024);
    EXPECT_EQ(more.address, 1099);
    EXPECT_EQ(more.count, 1);
    VarInfo huge = onceVar("D", 0, INT_MAX, 2);
    EXPECT_EQ(driver->AddListOnceReadVar(&huge), 1024);
    EXPECT_EQ(huge.count, 1);
    EXPECT_EQ(access.OnceReadVarList.last().address, 1023);
}

TEST_F(ReadListTest, OnceReadOfAnUnknownNameIsDroppedWithAFailedCallback)
{
    // Static because the callback has no captures and could not reach a plain local; clear() drops
    // what an earlier run in the same process left.
    static std::vector<int> statuses;
    statuses.clear();
    driver->RegistCallBackFuncIntf([](int, int, int, int status) { statuses.push_back(status); }, 0);
    VarInfo unknown = onceVar("Q", 5, 3);
    // The unknown name is accepted at first. It is dropped when ComCommunication reaches it, which
    // returns null and reports the entry as abandoned once.
    EXPECT_EQ(driver->AddListOnceReadVar(&unknown), 1);
    EXPECT_EQ(driver->ComCommunication(), nullptr);
    EXPECT_TRUE(access.OnceReadVarList.isEmpty());
    EXPECT_EQ(statuses, std::vector<int>{KzmNotifyAbandoned});
}

// Byte ranges [first, end) of the controller that a set of reads covers.
bool covers(const std::vector<ReadRequest> &reads, unsigned first, unsigned end)
{
    // first must not be greater than end, or the unsigned difference wraps. An empty range counts
    // as covered.
    std::vector<bool> seen(end - first, false);
    for (const ReadRequest &r : reads) {
        for (unsigned b = r.byteAddress; b < r.byteAddress + r.byteCount; ++b) {
            // Reads may extend past the range; those bytes must be skipped, as they have no place
            // in seen.
            if (b >= first && b < end)
                seen[b - first] = true;
        }
    }
    return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
}

TEST_F(ReadListTest, Long32CVVariablesAreCutIntoWholeValuesAndReadCompletely)
{
    // A "32CV" count is in halves while its addresses number values: cutting
    // must step by values, or the values between the pieces are never read.
    struct Case
    {
        int maxFrameCount;
        int address;
        int count;
    };
    // The limits 1 and 5 are odd, so a cut after exactly that many halves would split a value.
    const Case cases[] = {{4, 0, 8}, {32, 0, 112}, {5, 3, 20}, {1, 10, 9}, {2, 0, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "J " << c.maxFrameCount << " at " << c.address << " count " << c.count);
        info.maxFrameCount = c.maxFrameCount;
        const unsigned first = 0x0C00 + 4 * c.address;
        // Two halves make one value of 4 bytes: address 3 with count 20 covers 0x0C0C up to
        // 0x0C34, and the odd count 9 gives 4 values.
        const unsigned end = first + 4 * (c.count / 2);

        const QList<AddrInfo> input{addr("32CV", c.address, c.count)};
        const int blocks = driver->ReCreatReadVarList(&input);
        EXPECT_TRUE(covers(serve(blocks), first, end));

        VarInfo once = onceVar("32CV", c.address, c.count);
        const int pieces = driver->AddListOnceReadVar(&once);
        EXPECT_TRUE(covers(serve(pieces), first, end));
        // The empty input clears the read list, so no blocks of this case remain when the next one
        // starts.
        const QList<AddrInfo> none;
        driver->ReCreatReadVarList(&none);
    }
}

} // namespace
