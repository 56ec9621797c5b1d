/*
 * Pins how a reply is judged and how its data reaches the register image. The first two tests call
 * CheckReply and HexDigitValue directly on tables of bytes. The others queue a request on a
 * HostSession, hand its driver a reply and read the registers back with Get, so they cover
 * judging, digit decoding and storing together. A new HostSession per case keeps one case's
 * registers out of the next.
 */
#include "controller_fixture.h"

#include "registers/replycheck.h"
#include "registers/replydecoding.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckReply, ClassifiesByLengthFramingAndSum)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        ReplyClass expected;
    };
    // Most bad rows break a single rule, so that rule alone must turn them down. "no ETX" carries
    // the sum that fits its wrong byte (30 + 30 + 04 = 64), and the five-byte row sums correctly
    // too (30 + 03 = 33). The sum runs from behind the STX through the ETX and keeps its low byte:
    // eight 'F' give 230, with ETX 233, sent as "33".
    const Case cases[] = {
        {"ack", Bytes({0x06}), ReplyAck},
        {"nak", Bytes({0x15}), ReplyInvalid},
        {"empty", QByteArray(), ReplyInvalid},
        {"two acks", Bytes({0x06, 0x06}), ReplyInvalid},
        {"good frame", Bytes({0x02, '0', '0', 0x03, '6', '3'}), ReplyData},
        {"wrong sum", Bytes({0x02, '0', '0', 0x03, '6', '4'}), ReplyInvalid},
        {"no STX", Bytes({0x05, '0', '0', 0x03, '6', '3'}), ReplyInvalid},
        {"no ETX", Bytes({0x02, '0', '0', 0x04, '6', '4'}), ReplyInvalid},
        {"five bytes, framed and summed", Bytes({0x02, '0', 0x03, '3', '3'}), ReplyInvalid},
        {"sum AB in upper case", Bytes({0x02, '0', 'x', 0x03, 'A', 'B'}), ReplyData},
        {"sum AB in lower case", Bytes({0x02, '0', 'x', 0x03, 'a', 'b'}), ReplyInvalid},
        {"sum wraps", ControllerFixture::DataReply(QByteArray(8, 'F')), ReplyData},
        {"control bytes among the data", Bytes({0x02, 0x03, 0x02, 0x03, '0', '8'}), ReplyData},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckReply(c.reply, c.reply.size()), c.expected) << c.name;
}

TEST(HexDigitValue, IsTolerantOfEveryByte)
{
    struct Case
    {
        // An int, so that bytes from 0x80 up can be listed without a narrowing error where char is
        // signed; the call casts to quint8.
        int c;
        int value;
    };
    const Case cases[] = {
        {'0', 0}, {'9', 9}, {':', 10}, {'?', 15}, {'/', 0}, {0x00, 0}, {'@', 0}, {'A', 10}, {'F', 15},
        {'a', 10}, {'f', 15}, {'G', 0}, {'g', 0}, {0x7F, 8}, {0x80, 0}, {0xC1, 0}, {0xFF, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexDigitValue(quint8(c.c)), c.value) << "byte " << c.c;
    // A value above 15 would spill into the other half of the byte that two digits form. The
    // counter is an int because a quint8 would never reach 256.
    for (int c = 0; c < 256; ++c)
        EXPECT_LE(HexDigitValue(quint8(c)), 15) << "byte " << c;
}

// A read of one variable answered by the given data characters.
struct DecodeCase
{
    const char *name;
    const char *regName;
    int address;
    int count;
    QByteArray chars;
    const char *getName;
    int getStart;
    int getCount;
    QByteArray expected;
};

// "G::G" shows the tolerance at work: G counts 0 and ':' counts 10, which gives 0x0A and then
// 0xA0. In the last row the literal is split before "1" because the hex escape would otherwise
// swallow that digit.
const DecodeCase kDecodes[] = {
    {"M8 reads byte 1", "M", 8, 1, "A5", "M", 8, 8, Bytes({1, 0, 1, 0, 0, 1, 0, 1})},
    {"M13 reads byte 1 as well", "M", 13, 1, "A5", "M", 8, 8, Bytes({1, 0, 1, 0, 0, 1, 0, 1})},
    {"D100 low byte first", "D", 100, 1, "0201", "D", 100, 1, Bytes({0x02, 0x01})},
    {"32CV value 1", "32CV", 0, 2, "01000000", "32CV", 0, 2, Bytes({1, 0, 0, 0})},
    {"lower-case digits", "D", 0, 2, "abcdEFef", "D", 0, 2, Bytes({0xAB, 0xCD, 0xEF, 0xEF})},
    {"tolerant digits", "D", 0, 1, "G::G", "D", 0, 1, Bytes({0x0A, 0xA0})},
    {"bytes 0x80 and above", "D", 0, 1, QByteArray("\x80\xC1\xFF" "1", 4), "D", 0, 1, Bytes({0x00, 0x01})},
};

TEST(DecodeReply, StoresTheDataOfAGoodReply)
{
    for (const DecodeCase &c : kDecodes) {
        SCOPED_TRACE(c.name);
        HostSession host;
        const VarInfo read = MakeVar(c.regName, c.address, c.count);
        host.driver.AddListReadVar(&read);
        EXPECT_EQ(host.StepWith(ControllerFixture::DataReply(c.chars)).result, KzmResultGood);
        EXPECT_EQ(host.Get(c.getName, c.getStart, c.getCount), c.expected);
    }
}

// Elements past the end of their area are dropped; the next area keeps its
// contents.
TEST(DecodeReply, StopsAtTheEndOfTheArea)
{
    struct Case
    {
        const char *regName;
        int address;
        int count;
        const char *lastName;
        int last;
        int lastCount;
        char on;    // how GetRegisterData shows an all-ones element
        const char *nextName;
    };
    // Each read starts at the last whole element of its area and asks for more: D 7999 with count
    // 2 also covers a D 8000 that does not exist.
    const Case cases[] = {
        {"M", 7992, 2, "M", 7992, 8, 0x01, "S"},
        {"D", 7999, 2, "D", 7999, 1, char(0xFF), "SD"},
        {"CV", 199, 2, "CV", 199, 1, char(0xFF), "32CV"},
        {"32CV", 55, 4, "32CV", 55, 2, char(0xFF), "D"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.regName);
        HostSession host;
        const VarInfo read = MakeVar(c.regName, c.address, c.count);
        host.driver.AddListReadVar(&read);
        const ComFrame *request = host.driver.ComCommunication();
        ASSERT_NE(request, nullptr);
        // The reply has exactly the length the request promises, so it passes as good, and its
        // all-ones data would show up in the next area if it were stored there.
        const QByteArray reply = ControllerFixture::DataReply(QByteArray(request->replyDataChars, 'F'));
        EXPECT_EQ(host.driver.DataCom(&reply), KzmResultGood);
        const QByteArray last = host.Get(c.lastName, c.last, c.lastCount);
        EXPECT_EQ(last, QByteArray(last.size(), c.on));
        // The line above compares with a string of the same size as the result, so an empty result
        // would pass it; this check closes that gap.
        EXPECT_FALSE(last.isEmpty());
        const QByteArray next = host.Get(c.nextName, 0, 2);
        EXPECT_EQ(next, QByteArray(next.size(), 0));
    }
}

// A reply may carry fewer characters than the request promises when any
// length is accepted: only whole elements inside the reply are stored.
TEST(DecodeReply, SkipsElementsBeyondTheReply)
{
    HostSession host;
    ComFrame request;
    request.replyLen = kAnyReplyLength;
    request.replyDataStart = 1;
    // Three words of four characters each, while the reply below brings only "1234". A second word
    // would start at offset 5 and take the ETX and the sum for data.
    request.replyDataChars = 12;
    request.var = MakeVar("D", 0, 3);
    const RegisterKind *words = FindRegisterKind(QStringLiteral("D"));
    *host.state.SendList.slot() = request;
    host.state.SendList.queue(words, host.info);
    // The 0x55 filling tells an element left alone from one overwritten with zeros.
    host.state.UpdateLocalRegister(MakeVar("D", 0, 3, 0, 0, QByteArray(6, 0x55)));

    const QByteArray reply = ControllerFixture::DataReply("1234");
    EXPECT_EQ(host.driver.DataCom(&reply), KzmResultGood);
    EXPECT_EQ(host.Get("D", 0, 3), Bytes({0x12, 0x34, 0x55, 0x55, 0x55, 0x55}));

    // An ACK is a good reply with nothing to decode.
    *host.state.SendList.slot() = request;
    host.state.SendList.queue(words, host.info);
    const QByteArray ack(1, 0x06);
    EXPECT_EQ(host.driver.DataCom(&ack), KzmResultGood);
    EXPECT_EQ(host.Get("D", 0, 3), Bytes({0x12, 0x34, 0x55, 0x55, 0x55, 0x55}));
}

} // namespace
