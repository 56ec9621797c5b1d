/*
 * Compares request frames, and the arithmetic under them, with bytes written out by hand. The
 * builders write into a buffer the caller passes, so one QByteArray goes from row to row and each
 * result is also compared with the same frame built in an empty one. Hex digits and checksum come
 * first because frames are made of them: 02, the command, hex digits, 03 and two checksum digits.
 * The last tests hold the limits to which addresses and byte counts are cut.
 */
#include "protocol/frameformat.h"
#include "protocol/requestlimits.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

QByteArray hex(const char *spaced) { return QByteArray::fromHex(QByteArray(spaced)); }

TEST(FrameFormat, HexDigitsAreUpperCaseOfTheLowNibble)
{
    const char digits[] = "0123456789ABCDEF";
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(Frame::HexDigit(v), digits[v]);
        // High bits must be ignored: 0xFA gives 'A', so a caller can pass a whole byte to get its
        // low digit.
        EXPECT_EQ(Frame::HexDigit(v | 0xF0), digits[v]);
    }
}

TEST(FrameFormat, SumCoversTheGivenRangeModulo256)
{
    const char bytes[] = {'\x02', '\xFF', '\x02', '\x03', '\x7F'};
    EXPECT_EQ(Frame::Sum(bytes, 1, 3), 0x04);
    // The second bound is the last index, not a count: 0 to 4 takes all five bytes, 0x185, and
    // keeps 0x85. Four bytes would give 0x06.
    EXPECT_EQ(Frame::Sum(bytes, 0, 4), 0x85);
}

using Build = std::function<void(QByteArray *)>;

struct FrameCase
{
    const char *what;
    Build build;
    const char *expected;
};

// Every frame is written over the one before it, longer and shorter ones
// in turn: nothing of an earlier frame may show through.
TEST(FrameFormat, FramesByteForByte)
{
    // The checksum runs from the command through 03. In the first row
    // 45+30+30+34+30+43+38+30+32+03 is 0x1E9, hence the digits E9.
    const FrameCase cases[] = {
        {"E00 one word of D 100", [](QByteArray *f) { Frame::ByteRead(f, 0x4000 + 200, 2); },
         "02 45 30 30 34 30 43 38 30 32 03 45 39"},
        {"E00 address and count keep their low bits", [](QByteArray *f) { Frame::ByteRead(f, 0x12345, 0x190); },
         "02 45 30 30 32 33 34 35 39 30 03 44 46"},
        {"E10 one word of D 0", [](QByteArray *f) { Frame::ByteWrite(f, 0x4000, QByteArray("\x34\x12", 2), 2); },
         "02 45 31 30 34 30 30 30 30 32 33 34 31 32 03 39 39"},
        {"E10 upper-case data digits",
         [](QByteArray *f) { Frame::ByteWrite(f, 0x0E00, QByteArray("\xFF\xFF\x00\xAB", 4), 4); },
         "02 45 31 30 30 45 30 30 30 34 46 46 46 46 30 30 41 42 03 44 44"},
        {"E10 missing data bytes go out as zero",
         [](QByteArray *f) { Frame::ByteWrite(f, 0x4000, QByteArray("\x34", 1), 2); },
         "02 45 31 30 34 30 30 30 30 32 33 34 30 30 03 39 36"},
        {"E10 without data", [](QByteArray *f) { Frame::ByteWrite(f, 0x0A00, QByteArray("\x11\x22", 2), 0); },
         "02 45 31 30 30 41 30 30 30 30 03 44 41"},
        {"E7 M 100", [](QByteArray *f) { Frame::BitWrite(f, true, 100); }, "02 45 37 36 34 30 30 03 34 39"},
        {"E8 Y 8", [](QByteArray *f) { Frame::BitWrite(f, false, 0x0C00 + 8); }, "02 45 38 30 38 30 43 03 35 42"},
        {"E7 address low byte first", [](QByteArray *f) { Frame::BitWrite(f, true, 0x17E7); },
         "02 45 37 45 37 31 37 03 36 33"},
        {"E8 address keeps its low 16 bits", [](QByteArray *f) { Frame::BitWrite(f, false, 0x10C0F); },
         "02 45 38 30 46 30 43 03 36 39"},
    };
    QByteArray frame;
    for (const FrameCase &c : cases) {
        c.build(&frame);
        EXPECT_EQ(frame.toHex(' ').toUpper(), hex(c.expected).toHex(' ').toUpper()) << c.what;
        QByteArray fresh;
        c.build(&fresh);
        EXPECT_EQ(fresh, frame) << c.what;
    }
}

// A frame is built in its buffer when nothing else shares it; a copy kept
// of the previous frame (a host's trace or recording) keeps its bytes.
TEST(FrameFormat, ReusesItsBufferButNeverAShareOfIt)
{
    QByteArray frame;
    Frame::ByteWrite(&frame, 0x4000, QByteArray(8, '\x11'), 8);
    // constData does not detach, so taking the address changes nothing; the 13-byte read frame
    // then fits where the 29-byte write frame stood.
    const char *buffer = frame.constData();
    Frame::ByteRead(&frame, 0x4000 + 200, 2);
    EXPECT_EQ(frame.constData(), buffer);

    // The copy shares the buffer, so the next build has to detach before it writes.
    const QByteArray kept = frame;
    Frame::ByteRead(&frame, 0x4000, 4);
    EXPECT_EQ(kept, hex("02 45 30 30 34 30 43 38 30 32 03 45 39"));
    EXPECT_EQ(frame, hex("02 45 30 30 34 30 30 30 30 34 03 44 30"));
}

TEST(RequestLimits, AddressesKeepTheirLow16Bits)
{
    EXPECT_EQ(ProtocolAddress(0x4000, 2 * 7999), 0x7E7Eu);
    EXPECT_EQ(ProtocolAddress(0x0C00, 0x10000 + 4), 0x0C04u);
    EXPECT_EQ(ProtocolAddress(0x0240, -1), 0x023Fu);
}

TEST(RequestLimits, ByteCountsStayBuildable)
{
    EXPECT_EQ(ClampRequestBytes(-4), 0);
    EXPECT_EQ(ClampRequestBytes(400), 400);
    // Widened to qint64 first, as INT_MAX * 4 would overflow an int.
    EXPECT_EQ(ClampRequestBytes(qint64(INT_MAX) * 4), int(kMaxRequestBytes));
}

} // namespace
