/*
 * Feeds raw request bytes to a simulated controller and checks its replies, its memory and its
 * counters. A request runs from STX (02) to ETX (03) followed by two sum digits; feed() collects
 * bytes across calls and returns whatever replies have become due. A good read returns a data
 * frame, a good write an ACK, and a complete but faulty request a NAK. Every test builds its own
 * controller, so memory and counters start afresh.
 */
#include "simcontroller.h"
#include "sim_wire.h"

#include <QtCore/QList>

#include <gtest/gtest.h>

using SimWire::ack;
using SimWire::framed;
using SimWire::hex;
using SimWire::nak;

namespace {

// A request from the wire examples, the memory it finds, the reply it must
// get and the memory it must leave.
struct WireCase
{
    const char *name;
    int presetAddress;
    const char *preset;
    const char *request;
    const char *reply;
    int checkAddress;
    const char *expected;
};

// The sum adds all bytes after STX up to and including ETX and keeps the low byte as two
// upper-case hex digits: the first request adds up to 0x1E9 and so ends in "E9". E00 and E10 send
// the address high digits first ("40C8"), whereas E7 and E8 send the low byte first, so "6400" is
// bit 0x0064, M100. Data bytes travel in memory order.
const WireCase kWireCases[] = {
    {"E00 one word of D100 at 0x40C8", 0x40C8, "02 01",
     "02 45 30 30 34 30 43 38 30 32 03 45 39",
     "02 30 32 30 31 03 43 36", 0x40C8, "02 01"},
    {"E00 ten words of D100", 0x40C8, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13",
     "02 45 30 30 34 30 43 38 31 34 03 45 43",
     "02 30 30 30 31 30 32 30 33 30 34 30 35 30 36 30 37 30 38 30 39 30 41 30 42"
     " 30 43 30 44 30 45 30 46 31 30 31 31 31 32 31 33 03 32 46",
     0x40C8, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
    {"E10 one word of D0", 0x4000, "00 00",
     "02 45 31 30 34 30 30 30 30 32 33 34 31 32 03 39 39",
     "06", 0x4000, "34 12"},
    {"E10 one 32CV value", 0x0C00, "00 00 00 00",
     "02 45 31 30 30 43 30 30 30 34 37 38 35 36 33 34 31 32 03 38 34",
     "06", 0x0C00, "78 56 34 12"},
    {"E7 sets M100, bit 4 of byte 12", 0x000C, "00",
     "02 45 37 36 34 30 30 03 34 39",
     "06", 0x000C, "10"},
    {"E8 resets Y8 at bit address 0x0C08, bit 0 of byte 0x0181", 0x0181, "FF",
     "02 45 38 30 38 30 43 03 35 42",
     "06", 0x0181, "FE"},
};

TEST(SimController, AnswersTheWireExamplesByteExact)
{
    for (const WireCase &wire : kWireCases) {
        SCOPED_TRACE(wire.name);
        SimController controller;
        controller.setBytes(wire.presetAddress, hex(wire.preset));
        // Both sides are compared as spaced hex so that a mismatch prints readable bytes.
        EXPECT_EQ(controller.feed(hex(wire.request)).toHex(' '), hex(wire.reply).toHex(' '));
        const QByteArray expected = hex(wire.expected);
        EXPECT_EQ(controller.bytes(wire.checkAddress, expected.size()).toHex(' '), expected.toHex(' '));
        EXPECT_EQ(controller.requestsServed(), 1u);
        EXPECT_EQ(controller.requestsRejected(), 0u);
    }
}

TEST(SimController, BitAddressesAreEightTimesByteAddresses)
{
    SimController controller;
    // Bit 0x0C03 divided by 8 is byte 0x0180, remainder 3, hence the mask 0x08. The other way
    // round, byte 0x0240 starts at bit 0x1200.
    controller.setBit(0x0C00 + 3, true);  // "Y" 3
    EXPECT_EQ(controller.byteAt(0x0180), 0x08);
    controller.setByte(0x0240, 0x81);     // "X" 0 and 7
    EXPECT_TRUE(controller.bitAt(0x1200));
    EXPECT_FALSE(controller.bitAt(0x1201));
    EXPECT_TRUE(controller.bitAt(0x1207));
}

TEST(SimController, AddressesWrapInSixteenBits)
{
    SimController controller;
    // A two-byte write at the last address puts its second byte at address 0, and the read below
    // wraps the same way.
    EXPECT_EQ(controller.feed(framed("E10FFFF02ABCD")), ack());
    EXPECT_EQ(controller.byteAt(0xFFFF), 0xAB);
    EXPECT_EQ(controller.byteAt(0x0000), 0xCD);
    EXPECT_EQ(controller.feed(framed("E00FFFF02")), framed("ABCD"));
    EXPECT_EQ(controller.byteAt(0x10000 + 5), controller.byteAt(5));
    // Taken modulo 0x10000 this is bit 9: byte 1, bit 1, hence 0x02.
    controller.setBit(0x10000 + 9, true);
    EXPECT_EQ(controller.byteAt(1), 0x02);

    // A whole memory's worth from the middle lands in two pieces.
    QByteArray whole(SimController::kMemorySize, '\0');
    // The i >> 8 term makes neighbouring 256-byte pages differ; i * 7 alone repeats every 256
    // bytes and would hide data landing a whole page off.
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = char(i * 7 + (i >> 8));
    controller.setBytes(0x8001, whole);
    EXPECT_EQ(controller.bytes(0x8001, whole.size()), whole);
    // Address 0 must hold the byte at index 0x7FFF, the first one past the wrap.
    EXPECT_EQ(controller.bytes(0, 1), whole.mid(0x10000 - 0x8001, 1));
}

TEST(SimController, ReadOfZeroBytesIsAnEmptyDataReply)
{
    SimController controller;
    // With no data between STX and ETX, the sum covers ETX alone and is "03".
    EXPECT_EQ(controller.feed(framed("E00400000")), hex("02 03 30 33"));
}

// Byte streams as they may arrive from a line, cut into feed() calls.
struct StreamCase
{
    // The chunks go into one controller in order, and replies holds everything it should send
    // back, joined together.
    const char *name;
    QList<QByteArray> chunks;
    QByteArray replies;
    quint64 served;
    quint64 rejected;
};

QByteArray overlong()
{
    // STX is added as a separate character because a hex escape takes in as many hex digits as
    // follow: "\x02E104..." would swallow the command. No ETX follows, so only the length can end
    // this frame.
    return '\x02' + QByteArray("E10400000") + QByteArray(600, '0');
}

QByteArray longestWrite()
{
    // The count field has two hex digits, so FF, or 255 bytes sent as 510 digits, is the most one
    // write can carry.
    return framed("E104000FF" + QByteArray(2 * 255, '1'));
}

const QByteArray kSetM100 = framed("E76400");
const QByteArray kReadD0 = framed("E00400002");  // sum 0xCE: letters in both digits

QByteArray withLowerCaseSum(const QByteArray &frame)
{
    // Only the two sum digits change. This needs a frame whose sum contains letters, such as
    // kReadD0; the sum of kSetM100 is "49" and would come out the same.
    return frame.left(frame.size() - 2) + frame.right(2).toLower();
}

std::vector<StreamCase> streamCases()
{
    // A frame cut short by a new STX counts as rejected but gets no NAK, so that case expects a
    // lone ACK. An over-long frame does get one, and what follows it is skipped up to the next
    // STX. In the case of the wrong E10 count, the frame announces 4 bytes and brings one.
    return {
        {"garbage before a frame", {"\x06\x15xyz\x03" + kSetM100}, ack(), 1, 0},
        {"frame split across calls", {kSetM100.left(4), kSetM100.mid(4, 3), kSetM100.mid(7)}, ack(), 1, 0},
        {"two frames in one call", {kReadD0 + kSetM100}, framed("0000") + ack(), 2, 0},
        {"over-long frame then a good one", {overlong(), "garbage" + kSetM100}, nak() + ack(), 1, 1},
        {"longest legal write", {longestWrite()}, ack(), 1, 0},
        {"STX inside a frame restarts it", {kReadD0.left(6) + kSetM100}, ack(), 1, 1},
        {"bad sum", {kSetM100.left(8) + "00"}, nak(), 0, 1},
        {"lower-case sum digits", {withLowerCaseSum(kReadD0)}, nak(), 0, 1},
        {"unknown command", {framed("E56400")}, nak(), 0, 1},
        {"lower-case hex in the address", {framed("E00400a02")}, nak(), 0, 1},
        {"E10 count disagrees with its data", {framed("E1040000412")}, nak(), 0, 1},
        {"E00 one digit too many", {framed("E004000020")}, nak(), 0, 1},
        {"E7 without its address", {framed("E7")}, nak(), 0, 1},
        {"rejected frame does not wedge the next", {framed("E5") + kSetM100}, nak() + ack(), 1, 1},
    };
}

TEST(SimController, ResynchronisesOnAnyStream)
{
    for (const StreamCase &stream : streamCases()) {
        SCOPED_TRACE(stream.name);
        SimController controller;
        QByteArray replies;
        for (const QByteArray &chunk : stream.chunks)
            replies += controller.feed(chunk);
        EXPECT_EQ(replies.toHex(' '), stream.replies.toHex(' '));
        EXPECT_EQ(controller.requestsServed(), stream.served);
        EXPECT_EQ(controller.requestsRejected(), stream.rejected);
    }
}

TEST(SimController, IncompleteFrameGetsNoReplyUntilItsLastByte)
{
    SimController controller;
    for (int i = 0; i < kSetM100.size() - 1; ++i)
        EXPECT_TRUE(controller.feed(kSetM100.mid(i, 1)).isEmpty()) << "byte " << i;
    EXPECT_EQ(controller.feed(kSetM100.right(1)), ack());
}

TEST(SimController, RejectedWriteLeavesMemoryAlone)
{
    SimController controller;
    QByteArray badSum = framed("E10400002FFFF");
    // Swaps the last digit for one that surely differs, whatever the right sum is.
    badSum[badSum.size() - 1] = badSum.at(badSum.size() - 1) == '0' ? '1' : '0';
    EXPECT_EQ(controller.feed(badSum), nak());
    EXPECT_EQ(controller.feed(overlong()), nak());
    EXPECT_EQ(controller.bytes(0x4000, 2), QByteArray(2, '\0'));
}

TEST(SimController, CountsBytesOutsideFrames)
{
    SimController controller;
    controller.feed("abc" + kSetM100 + "de");
    // Three bytes before the frame and two after it make 5; the bytes of the frame itself are not
    // counted.
    EXPECT_EQ(controller.bytesDiscarded(), 5u);
}

} // namespace
