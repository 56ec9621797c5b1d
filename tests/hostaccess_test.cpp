/*
 * Checks how a host reads and writes registers by name: GetRegisterData copies from the driver's
 * image of the controller, while SetRegisterData changes that image, queues write pieces in
 * WriteVarList, or does both. A HostSession ties together the driver, its shared state, its
 * settings and a simulated controller. Step carries one request and its reply through them; tests
 * that must act between the two call ComCommunication and DataCom themselves. Results are looked
 * for in the queue, in the controller's memory and in the image, because a write reaches these at
 * different times. The linkFailed flag at the moment of queueing decides whether the image changes
 * at once or when the request is built.
 */
#include "controller_fixture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Bytes 0, 1, 2, ... : every value byte tells where it came from.
QByteArray Counting(int size)
{
    QByteArray out;
    // The bytes wrap after 255, so a position is unambiguous only in the first 256 bytes; the
    // longest buffer asked for here has 20.
    for (int i = 0; i < size; ++i)
        out.append(char(i));
    return out;
}

// The 32-bit value whose bytes, least significant first, begin at `at`.
quint32 LittleEndian32(const QByteArray &bytes, int at)
{
    // Starts with the highest byte and shifts it up, so bytes 0, 1, 2, 3 give 0x03020100. The cast
    // to uchar keeps a byte of 0x80 or more from being extended with sign bits.
    quint32 value = 0;
    for (int b = 3; b >= 0; --b)
        value = value << 8 | uchar(bytes[at + b]);
    return value;
}

// Protocol byte addresses of the word registers' element 0.
constexpr unsigned kD = 0x4000;
// An element here takes four bytes, where one of D takes two: 32CV 3 lies at kCV32 + 12, D 10 at
// kD + 20.
constexpr unsigned kCV32 = 0x0C00;

TEST(GetRegisterData, CopiesWhatTheCyclicReadsBrought)
{
    HostSession host;
    host.plc.setValue(kD + 20, 2, 258);
    // 772 is 0x0304, and the low byte comes first, so the caller gets 04 03; 258 in D 10 likewise
    // gives 02 01.
    host.plc.setValue(kD + 22, 2, 772);
    host.plc.setValue(0x0000, 2, 0x0280);   // M7 on, M8 off, M9 on
    host.plc.setValue(kCV32 + 12, 4, 0x12345678);
    for (const VarInfo &read : {MakeVar("D", 10, 2), MakeVar("M", 0, 2), MakeVar("32CV", 3, 2)})
        host.driver.AddListReadVar(&read);
    // One step for each of the three reads, so that all of them have filled the image before it is
    // looked at.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(host.Step().result, KzmResultGood);

    struct Case
    {
        const char *regName;
        int start;
        int count;
        QByteArray expected;
    };
    // The same count means different sizes: two D are four bytes, three M are three bytes of 0 or
    // 1, and two of 32CV are the halves of a single four-byte value.
    const Case cases[] = {
        {"D", 10, 2, Bytes({0x02, 0x01, 0x04, 0x03})},
        {"M", 7, 3, Bytes({1, 0, 1})},
        {"32CV", 3, 2, Bytes({0x78, 0x56, 0x34, 0x12})},
    };
    for (const Case &c : cases) {
        QByteArray buffer;
        EXPECT_EQ(host.driver.GetRegisterData(c.regName, c.start, 0, &buffer, c.count), 1);
        EXPECT_EQ(buffer, c.expected) << c.regName;
    }
}

TEST(GetRegisterData, WritesFromTheFirstByteAndNeverShortens)
{
    HostSession host;
    // Fills the image directly, so the test needs no traffic with the controller.
    host.state.UpdateLocalRegister(MakeVar("D", 10, 1, 0, 0, Bytes({0x02, 0x01})));
    struct Case
    {
        const char *regName;
        int count;
        QByteArray expected;
    };
    // Names are matched with their case, so "d" finds nothing, just as the unknown "Q" does. The
    // result is 1 for these as well, so a caller cannot tell from it whether bytes were copied.
    const Case cases[] = {
        {"D", 1, QByteArray("\x02\x01zzzzz", 7)},
        {"32CV", 1, QByteArray("zzzzzzz")},   // a count of 1 moves no value
        {"d", 1, QByteArray("zzzzzzz")},
        {"Q", 1, QByteArray("zzzzzzz")},
    };
    for (const Case &c : cases) {
        // The buffer starts out longer than any value copied, so the z bytes left over show which
        // part was touched.
        QByteArray buffer("zzzzzzz");
        EXPECT_EQ(host.driver.GetRegisterData(c.regName, 10, 3, &buffer, c.count), 1);
        EXPECT_EQ(buffer, c.expected) << c.regName;
    }
}

TEST(SetRegisterData, ImageOnlyModeStoresAndQueuesNothing)
{
    HostSession host;
    host.info.writeMode = 0;
    EXPECT_EQ(host.driver.SetRegisterData("M", 100, 0, Bytes({1, 1, 1}), 3), 1);
    // One byte for a count of 3 changes M 100 alone. M 101 and M 102 keep the 1 stored before,
    // since this mode does not fill up a short buffer.
    EXPECT_EQ(host.driver.SetRegisterData("M", 100, 0, Bytes({0}), 3), 1);
    EXPECT_EQ(host.driver.SetRegisterData("X", 0, 0, Bytes({1}), 1), 1);
    EXPECT_EQ(host.driver.SetRegisterData("Q", 0, 0, Bytes({1}), 1), 1);
    // Two words need four bytes. The third byte, 0x99, is only half of D 8 and is left out, so D 8
    // stays 0.
    EXPECT_EQ(host.driver.SetRegisterData("D", 7, 0, Bytes({0x34, 0x12, 0x99}), 2), 1);

    EXPECT_EQ(host.Get("M", 100, 3), Bytes({0, 1, 1}));
    EXPECT_EQ(host.Get("X", 0, 1), Bytes({1}));
    EXPECT_EQ(host.Get("D", 7, 2), Bytes({0x34, 0x12, 0, 0}));
    EXPECT_TRUE(host.state.WriteVarList.isEmpty());
    EXPECT_EQ(host.driver.ComCommunication(), nullptr);
}

TEST(SetRegisterData, QueuedModeRefusesWhatCannotBeWritten)
{
    struct Case
    {
        const char *regName;
        int count;
    };
    // X can be stored in image-only mode but not queued for the controller. A 32CV count of 1 is
    // half a value, which leaves nothing to send.
    const Case cases[] = {{"X", 1}, {"x", 1}, {"Q", 1}, {"M", 0}, {"M", -1}, {"D", 0}, {"D", -1}, {"32CV", 0}, {"32CV", 1}};
    for (const Case &c : cases) {
        // A new session for each case keeps the list empty at the start, so a result of 0, the
        // list's length, means that nothing was queued.
        HostSession host;
        EXPECT_EQ(host.driver.SetRegisterData(c.regName, 0, 0, Bytes({1, 1}), c.count), 0) << c.regName << c.count;
        EXPECT_TRUE(host.state.WriteVarList.isEmpty());
        EXPECT_EQ(host.Get("X", 0, 1), Bytes({0}));
    }
}

TEST(SetRegisterData, FillsTheWriteVariable)
{
    struct Case
    {
        int start;
        int stationFromCaller;
        int station;
        ushort auxChar;
    };
    // The character in auxText is the low byte of the start number: 0x1FF and -1 both give 0xFF,
    // and 256 gives 0. The caller's station 9 is used only when stationFromCaller is set;
    // otherwise the piece goes to station 1.
    const Case cases[] = {{100, 0, 1, 100}, {0x1FF, 1, 9, 0xFF}, {-1, 1, 9, 0xFF}, {256, 0, 1, 0}};
    for (const Case &c : cases) {
        HostSession host;
        host.info.stationFromCaller = c.stationFromCaller;
        ASSERT_EQ(host.driver.SetRegisterData("D", c.start, 9, Bytes({1, 2}), 1), 1);
        const VarInfo &var = host.state.WriteVarList.first();
        EXPECT_EQ(var.typeCode, 0);
        EXPECT_EQ(var.varId, -1);
        EXPECT_EQ(var.writeFlag, 1);
        EXPECT_EQ(var.comParamA, 11);
        EXPECT_EQ(var.comParamB, 22);
        EXPECT_EQ(var.hostSpare1, 0);
        EXPECT_EQ(var.hostSpare2, 0);
        EXPECT_EQ(var.hostSpare3, 0);
        EXPECT_EQ(var.hostSpare4, 0);
        EXPECT_EQ(var.regName, QString("D"));
        // For start 256 this is a string of one null character, which is not equal to an empty
        // string.
        EXPECT_EQ(var.auxText, QString(QChar(c.auxChar)));
        EXPECT_EQ(var.station, c.station);
        EXPECT_EQ(var.address, c.start);
        EXPECT_EQ(var.count, 1);
        EXPECT_EQ(var.value, Bytes({1, 2}));
    }
}

TEST(SetRegisterData, WritesBitsOneByOne)
{
    HostSession host;
    // Byte 12 holds M 96 to M 103, so 0x60, bits 5 and 6, stands for M 101 and M 102.
    host.plc.setValue(0x0000 + 12, 1, 0x60);   // M101 and M102 on
    // Only M 100 has a value byte. The two missing ones are queued as 0, which is why M 101 and M
    // 102 go off and the byte ends as 0x10.
    EXPECT_EQ(host.driver.SetRegisterData("M", 100, 0, Bytes({1}), 3), 3);
    ASSERT_EQ(host.state.WriteVarList.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const VarInfo &var = host.state.WriteVarList.at(i);
        EXPECT_EQ(var.address, 100 + i);
        EXPECT_EQ(var.count, 1);
        EXPECT_EQ(var.value, Bytes({i == 0 ? 1 : 0}));
    }

    host.DrainQueues();
    EXPECT_EQ(host.plc.value(0x0000 + 12, 1), 0x10u);
    EXPECT_EQ(host.Get("M", 100, 3), Bytes({1, 0, 0}));
    // The three pieces are reported to the host by one callback, not by one each.
    EXPECT_EQ(TakeCallbacks(), (std::vector<CallbackCall>{{1, 77, 0, -1, KzmNotifyDone}}));
}

// Each piece: its start number, its count, and where its value bytes begin
// in the caller's buffer (their number is twice the count).
struct Piece
{
    int address;
    int count;
    int firstByte;
};

struct ChunkCase
{
    const char *name;
    const char *regName;
    int maxFrameCount;
    int start;
    int count;
    std::vector<Piece> pieces;
    // Already includes the start number: for 32CV from 1 it is kCV32 + 4.
    unsigned plcAddress;   // where the controller keeps the first value byte
};

// A 32CV count is in halves, so the start number moves on by half a piece's count. With a limit of
// 5, rounded down to 4, a count of 10 from 1 gives pieces at 1, 3 and 5 with 4, 4 and 2 halves. A
// limit of 1 still sends 2 halves, because a value is not split.
const ChunkCase kChunks[] = {
    {"D 0 count 10 by 4", "D", 4, 0, 10, {{0, 4, 0}, {4, 4, 8}, {8, 2, 16}}, kD},
    {"D 0 count 8 by 4", "D", 4, 0, 8, {{0, 4, 0}, {4, 4, 8}}, kD},
    {"D 0 count 3 by 4", "D", 4, 0, 3, {{0, 3, 0}}, kD},
    {"maxFrameCount 0 counts as 1", "D", 0, 5, 2, {{5, 1, 0}, {6, 1, 2}}, kD + 10},
    {"negative maxFrameCount counts as 1", "D", -3, 5, 2, {{5, 1, 0}, {6, 1, 2}}, kD + 10},
    {"SD", "SD", 2, 1, 3, {{1, 2, 0}, {3, 1, 4}}, 0x0E00 + 2},
    {"32CV in one chunk", "32CV", 4, 0, 4, {{0, 4, 0}}, kCV32},
    {"32CV odd count in one chunk leaves the last half out", "32CV", 4, 0, 3, {{0, 2, 0}}, kCV32},
    {"32CV chunks of two values", "32CV", 4, 1, 10, {{1, 4, 0}, {3, 4, 8}, {5, 2, 16}}, kCV32 + 4},
    {"32CV odd limit rounds down", "32CV", 5, 1, 10, {{1, 4, 0}, {3, 4, 8}, {5, 2, 16}}, kCV32 + 4},
    {"32CV limit 1 sends single values", "32CV", 1, 0, 4, {{0, 2, 0}, {1, 2, 4}}, kCV32},
    {"32CV odd count over the limit", "32CV", 2, 0, 5, {{0, 2, 0}, {1, 2, 4}}, kCV32},
};

TEST(SetRegisterData, CutsWordWritesIntoChunks)
{
    for (const ChunkCase &c : kChunks) {
        SCOPED_TRACE(c.name);
        HostSession host;
        host.info.maxFrameCount = c.maxFrameCount;
        const QByteArray value = Counting(2 * c.count);
        EXPECT_EQ(host.driver.SetRegisterData(c.regName, c.start, 0, value, c.count), int(c.pieces.size()));
        ASSERT_EQ(host.state.WriteVarList.size(), int(c.pieces.size()));
        int covered = 0;
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            const VarInfo &var = host.state.WriteVarList.at(int(k));
            EXPECT_EQ(var.address, c.pieces[k].address) << k;
            EXPECT_EQ(var.count, c.pieces[k].count) << k;
            EXPECT_EQ(var.value, value.mid(c.pieces[k].firstByte, 2 * c.pieces[k].count)) << k;
            covered = c.pieces[k].firstByte + 2 * c.pieces[k].count;
        }

        host.DrainQueues();
        EXPECT_EQ(host.plc.requestsIgnored, 0);
        // Each value byte equals its position in the caller's buffer, so reading the controller
        // byte by byte shows a gap, an overlap or a swapped piece.
        for (int i = 0; i < covered; ++i)
            EXPECT_EQ(host.plc.value(c.plcAddress + i, 1), quint32(i)) << "byte " << i;
        // The byte after the last piece was not written. With 32CV and a count of 3, four bytes
        // are covered, and byte 4 of the buffer, which is 4 and not 0, must not arrive.
        EXPECT_EQ(host.plc.value(c.plcAddress + covered, 1), 0u);
    }
}

TEST(SetRegisterData, PadsAShortBufferWithZeros)
{
    HostSession host;
    host.info.maxFrameCount = 2;
    // Three words need six bytes and three are given. The limit of 2 cuts them into two words and
    // one, so the zeros fill half of the first piece and all of the second.
    EXPECT_EQ(host.driver.SetRegisterData("D", 0, 0, Bytes({1, 2, 3}), 3), 2);
    ASSERT_EQ(host.state.WriteVarList.size(), 2);
    EXPECT_EQ(host.state.WriteVarList.at(0).value, Bytes({1, 2, 3, 0}));
    EXPECT_EQ(host.state.WriteVarList.at(1).value, Bytes({0, 0}));
}

TEST(SetRegisterData, ReturnsTheWriteListLength)
{
    HostSession host;
    EXPECT_EQ(host.driver.SetRegisterData("D", 0, 0, Bytes({1, 2}), 1), 1);
    // The result counts what is waiting in the whole list, not what this call added, and an equal
    // write is queued a second time.
    EXPECT_EQ(host.driver.SetRegisterData("D", 0, 0, Bytes({1, 2}), 1), 2);
}

TEST(SetRegisterData, FullWriteListTakesNothingMore)
{
    HostSession host;
    const VarInfo filler = MakeVar("D", 0, 1, 0, 1, Bytes({0, 0}));
    // Leaves room for two more entries in a list that holds 1024.
    for (int i = 1; i <= 1022; ++i)
        ASSERT_EQ(host.driver.AddListWriteVar(&filler), i);

    // Of the five bits only M 0 and M 1 still fit, so the last entry has address 1.
    EXPECT_EQ(host.driver.SetRegisterData("M", 0, 0, Bytes({1, 1, 1, 1, 1}), 5), 1024);
    EXPECT_EQ(host.state.WriteVarList.size(), 1024);
    EXPECT_EQ(host.state.WriteVarList.last().address, 1);
    // A full list answers with its unchanged length, so 1024 is returned both for the write that
    // filled it and for one that was not taken.
    EXPECT_EQ(host.driver.AddListWriteVar(&filler), 1024);
    EXPECT_EQ(host.driver.SetRegisterData("D", 0, 0, Bytes({1, 2}), 1), 1024);
    EXPECT_EQ(host.state.WriteVarList.size(), 1024);
    EXPECT_EQ(host.Get("M", 0, 5), Bytes({0, 0, 0, 0, 0}));

    // While the link is down every piece reaches the image, queued or not.
    host.state.linkFailed = true;
    EXPECT_EQ(host.driver.SetRegisterData("M", 0, 0, Bytes({1, 1, 1, 1, 1}), 5), 1024);
    EXPECT_EQ(host.Get("M", 0, 5), Bytes({1, 1, 1, 1, 1}));
}

// A count far beyond the area fills the write list and stops; while the link
// is down the image takes what lies inside the area and nothing beyond.
TEST(SetRegisterData, HugeCountStaysInsideItsArea)
{
    struct Case
    {
        const char *regName;
        int start;
        int maxFrameCount;
        const char *nextName;
        int result;
    };
    // Adding INT_MAX to these start numbers does not fit an int, so the cases also cover the
    // arithmetic at the end of the range. A result of 1024 is a list filled with pieces, and 1 is
    // the single piece that a limit of INT_MAX allows.
    const Case cases[] = {
        {"M", 7990, 64, "S", 1024},
        {"D", 7990, INT_MAX, "SD", 1},   // one piece, its value cut to what one request can carry
        {"D", 7990, 3, "SD", 1024},
        {"32CV", 50, 4, "CV", 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.regName);
        HostSession host;
        host.info.maxFrameCount = c.maxFrameCount;
        host.state.linkFailed = true;
        EXPECT_EQ(host.driver.SetRegisterData(c.regName, c.start, 0, QByteArray(64, 1), INT_MAX), c.result);
        for (const VarInfo &var : qAsConst(host.state.WriteVarList))
            EXPECT_LE(var.value.size(), 0x10000);
        // Every value byte is 0x01: bits show as on, words as 0x0101.
        const QByteArray stored = host.Get(c.regName, c.start, 2);
        // Without this, the comparison below would also pass for an empty answer.
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored, QByteArray(stored.size(), 1));
        const QByteArray next = host.Get(c.nextName, 0, 2);
        EXPECT_EQ(next, QByteArray(next.size(), 0));

        const ComFrame *request = host.driver.ComCommunication();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->frame.size(), request->frameLen);
        EXPECT_LE(request->frameLen, 13 + 2 * 0x10000);
    }
}

TEST(SetRegisterData, ReachesTheImageAtOnceOnlyWhileTheLinkIsDown)
{
    HostSession host;
    // With no retries, one lost reply is enough to give up the request and mark the link as
    // failed.
    host.info.retryLimit = 0;
    const VarInfo read = MakeVar("D", 100, 1);
    host.driver.AddListReadVar(&read);
    ASSERT_EQ(host.Step(Fault::NoReply).result, 41);
    ASSERT_TRUE(host.state.linkFailed.load());

    EXPECT_EQ(host.driver.SetRegisterData("D", 10, 0, Bytes({0x11, 0x22}), 1), 1);
    EXPECT_EQ(host.Get("D", 10, 1), Bytes({0x11, 0x22}));
    // The queued write goes out before the next cyclic read, and its good reply clears linkFailed.
    ASSERT_EQ(host.Step().result, KzmResultGood);
    EXPECT_FALSE(host.state.linkFailed.load());
    EXPECT_EQ(host.plc.value(kD + 20, 2), 0x2211u);

    // With the link up the image changes when the request is built.
    EXPECT_EQ(host.driver.SetRegisterData("D", 14, 0, Bytes({0x55, 0x66}), 1), 1);
    EXPECT_EQ(host.Get("D", 14, 1), Bytes({0, 0}));
    // Building the request is enough to change the image; no reply has been given yet.
    ASSERT_NE(host.driver.ComCommunication(), nullptr);
    EXPECT_EQ(host.Get("D", 14, 1), Bytes({0x55, 0x66}));
}

// A write that nothing stored when it was queued is stored when its request
// is built, whatever the link's state by then.
TEST(SetRegisterData, WriteQueuedWhileTheLinkIsUpReachesTheImageAfterAnAbandonment)
{
    HostSession host;
    host.info.retryLimit = 0;
    const VarInfo read = MakeVar("D", 100, 1);
    host.driver.AddListReadVar(&read);
    // The read is now waiting for its reply, so the write below is queued while the link still
    // counts as up.
    ASSERT_NE(host.driver.ComCommunication(), nullptr);
    EXPECT_EQ(host.driver.SetRegisterData("D", 10, 0, Bytes({0x11, 0x22}), 1), 1);
    const QByteArray none;
    // An empty reply counts as none and, with no retries left, abandons the read.
    ASSERT_EQ(host.driver.DataCom(&none), 41);
    ASSERT_TRUE(host.state.linkFailed.load());

    const HostSession::Turn write = host.Step();
    ASSERT_EQ(write.var.address, 10);
    ASSERT_EQ(write.result, KzmResultGood);
    EXPECT_EQ(host.plc.value(kD + 20, 2), 0x2211u);
    EXPECT_EQ(host.Get("D", 10, 1), Bytes({0x11, 0x22}));

    // The same holds for a write the host queued itself.
    host.state.linkFailed = true;
    const VarInfo direct = MakeVar("D", 12, 1, 0, 5, Bytes({0x33, 0x44}));
    host.driver.AddListWriteVar(&direct);
    ASSERT_NE(host.driver.ComCommunication(), nullptr);
    EXPECT_EQ(host.Get("D", 12, 1), Bytes({0x33, 0x44}));
}

// A write stored when it was queued is not stored again when it is built:
// a read that came in between keeps its value in the image until the next
// read brings the written one.
TEST(SetRegisterData, WriteStoredWhenQueuedIsNotStoredAgain)
{
    HostSession host;
    host.info.retryLimit = 0;
    host.plc.setValue(kD + 20, 2, 0x1111);
    const VarInfo read = MakeVar("D", 10, 1);
    host.driver.AddListReadVar(&read);
    ASSERT_EQ(host.Step(Fault::NoReply).result, 41);

    const ComFrame *inFlight = host.driver.ComCommunication();
    ASSERT_NE(inFlight, nullptr);
    EXPECT_EQ(host.driver.SetRegisterData("D", 10, 0, Bytes({0x22, 0x22}), 1), 1);
    EXPECT_EQ(host.Get("D", 10, 1), Bytes({0x22, 0x22}));
    // The simulated controller answers with its old 0x1111, because the write is still queued.
    // Storing this reply replaces the 0x2222 that was put into the image a moment ago.
    const QByteArray reply = host.plc.Answer(inFlight->frame);
    ASSERT_EQ(host.driver.DataCom(&reply), KzmResultGood);
    EXPECT_EQ(host.Get("D", 10, 1), Bytes({0x11, 0x11}));

    ASSERT_EQ(host.Step().var.writeFlag, 1);
    EXPECT_EQ(host.plc.value(kD + 20, 2), 0x2222u);
    // The controller has the new value by now, but the image shows it only after the read in the
    // next step.
    EXPECT_EQ(host.Get("D", 10, 1), Bytes({0x11, 0x11}));
    ASSERT_EQ(host.Step().var.writeFlag, 0);
    EXPECT_EQ(host.Get("D", 10, 1), Bytes({0x22, 0x22}));
}

// "32CV" counts are 16-bit halves, two per value. A write carries whole
// values only: the value after the last whole one keeps what the controller
// holds, and the image agrees with the controller afterwards.
TEST(SetRegisterData, ThirtyTwoBitWritesCarryWholeValuesOnly)
{
    enum Path { SetRegister, AddWrite };
    struct Case
    {
        int count;
        int setResult;   // SetRegisterData's result: pieces queued
    };
    // With the limit of 4 set below, 6 halves make pieces of 4 and 2, while 5 are cut to 4 and fit
    // into one piece. A single half queues nothing.
    const Case cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}};
    constexpr int kValues = 5;
    for (Path path : {SetRegister, AddWrite}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (path == SetRegister ? "SetRegisterData" : "AddListWriteVar") << " count "
                                            << c.count);
            HostSession host;
            // Gives each value a pattern of its own that the written bytes cannot match, so an
            // untouched value can be told from a written one.
            for (int v = 0; v < kValues; ++v)
                host.plc.setValue(kCV32 + 4 * v, 4, 0xA0B0C0D0u + v);
            // Brings all five values into the image first, so that it can be compared with the
            // controller as a whole at the end.
            VarInfo sync = MakeVar("32CV", 0, 2 * kValues);
            host.driver.AddListOnceReadVar(&sync);
            ASSERT_EQ(host.Step().result, KzmResultGood);
            // Drops what the read above reported, so the last check sees only the calls made for
            // the write.
            TakeCallbacks();
            host.info.maxFrameCount = 4;

            const QByteArray value = Counting(2 * c.count);
            const VarInfo write = MakeVar("32CV", 0, c.count, 3, 8, value);
            const int result = path == SetRegister ? host.driver.SetRegisterData("32CV", 0, 0, value, c.count)
                                                   : host.driver.AddListWriteVar(&write);
            EXPECT_EQ(result, path == SetRegister ? c.setResult : 1);
            // Pieces from SetRegisterData have even counts, while AddListWriteVar queues the count
            // as given, odd or not. There the extra half is left out later, on the way to the
            // controller.
            for (const VarInfo &piece : qAsConst(host.state.WriteVarList))
                EXPECT_EQ(path == SetRegister ? piece.count % 2 : 0, 0);
            host.DrainQueues();

            EXPECT_EQ(host.plc.requestsIgnored, 0);
            // Integer division drops the odd half: a count of 5 writes two values and leaves the
            // third as it was.
            const int whole = c.count / 2;
            for (int v = 0; v < kValues; ++v) {
                const quint32 expected = v < whole ? LittleEndian32(value, 4 * v) : 0xA0B0C0D0u + v;
                EXPECT_EQ(host.plc.value(kCV32 + 4 * v, 4), expected) << "value " << v;
            }
            QByteArray controller;
            for (int b = 0; b < 4 * kValues; ++b)
                controller.append(char(host.plc.value(kCV32 + b, 1)));
            EXPECT_EQ(host.Get("32CV", 0, 2 * kValues), controller);

            std::vector<CallbackCall> calls;
            // A write the host queued itself is reported even if it holds no whole value, as
            // abandoned. SetRegisterData with a count of 1 queues nothing and so reports nothing.
            if (path == AddWrite)
                calls.push_back({1, 77, 3, 8, whole == 0 ? KzmNotifyAbandoned : KzmNotifyDone});
            else if (whole > 0)
                calls.push_back({1, 77, 0, -1, KzmNotifyDone});
            EXPECT_EQ(TakeCallbacks(), calls);
        }
    }
}

} // namespace
