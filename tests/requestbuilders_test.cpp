/*
 * Pins the request frames byte for byte, along with what queueing a request does to the send
 * queue, the reply counters and the register image. The tests go through queueRead and queueWrite
 * of a test access to the driver, then inspect the ComFrame at the head of SendList. One test also
 * calls BuildReadRequest and BuildWriteRequest directly, to compare a reused queue slot with a
 * fresh frame. The queue, the counters and the image outlive a single table row, so loops over
 * several cases empty or reset what they check before each build.
 */
#include "driver/testaccess.h"
#include "protocol/requests.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray hex(const char *spaced) { return QByteArray::fromHex(QByteArray(spaced)); }
// The size is passed along because many values contain zero bytes, where a plain C string would
// end.
QByteArray bytes(const char *raw, int size) { return QByteArray(raw, size); }

// A variable whose host fields all differ from their defaults, so that a
// queued copy that loses one of them shows; reads carry their value too.
VarInfo variable(const char *name, int address, int count, const QByteArray &value = QByteArray("\x5A\xA5", 2))
{
    VarInfo var;
    var.typeCode = 5;
    var.varId = 77;
    var.writeFlag = 1;
    var.comParamA = 11;
    var.comParamB = 12;
    var.hostSpare1 = 13;
    var.regName = QLatin1String(name);
    var.auxText = QStringLiteral("aux");
    var.hostSpare2 = 14;
    var.address = address;
    var.station = 3;
    var.count = count;
    var.hostSpare3 = 15;
    var.hostSpare4 = 16;
    var.value = value;
    return var;
}

// Compares field by field without stopping at the first difference. A field added to VarInfo has
// to be added here and given a value of its own in variable(), or its loss in the queue goes
// unnoticed.
void expectSameVar(const VarInfo &actual, const VarInfo &expected)
{
    EXPECT_EQ(actual.typeCode, expected.typeCode);
    EXPECT_EQ(actual.varId, expected.varId);
    EXPECT_EQ(actual.writeFlag, expected.writeFlag);
    EXPECT_EQ(actual.comParamA, expected.comParamA);
    EXPECT_EQ(actual.comParamB, expected.comParamB);
    EXPECT_EQ(actual.hostSpare1, expected.hostSpare1);
    EXPECT_EQ(actual.regName, expected.regName);
    EXPECT_EQ(actual.auxText, expected.auxText);
    EXPECT_EQ(actual.hostSpare2, expected.hostSpare2);
    EXPECT_EQ(actual.address, expected.address);
    EXPECT_EQ(actual.station, expected.station);
    EXPECT_EQ(actual.count, expected.count);
    EXPECT_EQ(actual.hostSpare3, expected.hostSpare3);
    EXPECT_EQ(actual.hostSpare4, expected.hostSpare4);
    EXPECT_EQ(actual.value, expected.value);
}

// Both sides of a frame comparison pass through this, so a mismatch prints as readable hex, and
// the spacing and case used in the table do not matter.
std::string spaced(const QByteArray &frame) { return frame.toHex(' ').toUpper().toStdString(); }

enum Builder { Read, Write };

// A driver with a zeroed ComInfo whose reply counters hold values no
// builder sets, so that both the reset and its absence show.
class RequestBuilders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver->SetComInfo(&info);
        // Set after the driver has been given the struct, so these are the values a builder finds.
        info.repliesDone = 7;
        info.repliesNeeded = 7;
    }

    bool build(Builder builder, const VarInfo &var)
    {
        // The false says the value has not been stored in the image yet, so a write built here
        // stores it as well.
        return builder == Read ? access.queueRead(var) : access.queueWrite(var, false);
    }

    // The order of these members matters: the driver is given the address of info, and access
    // refers to the driver. Members are destroyed in reverse order, so each one outlives those
    // that depend on it.
    ComInfo info{};
    std::unique_ptr<Tarvello_Kzm> driver{new Tarvello_Kzm};
    KzmTestAccess access{*driver};
};

struct FrameCase
{
    const char *what;
    Builder builder;
    VarInfo var;
    const char *frame;
    int frameLen;
    // For a read this is four more than the data characters: STX, ETX and two sum digits. For a
    // write it is 1, the single acknowledgement byte.
    int replyLen;
    // Offset of the first data character in the reply: 1, just behind the STX, for a read, and 0
    // for a write, whose reply has no data.
    int replyDataStart;
    int replyDataChars;
};

TEST_F(RequestBuilders, QueueOneFrameByteForByte)
{
    // Values hold their low byte first, and the frame keeps that order: 0x1234 goes out as "3412".
    const QByteArray word1234 = bytes("\x34\x12", 2);
    // A read is STX, "E00", four address digits, two digits for the byte count, ETX and the sum. D
    // 100 lies at 4000 + 2 * 100 = 40C8 hex and one word is 2 bytes, which gives "E0040C802"; with
    // the ETX its bytes add up to 1E9, sent as "E9". Word writes use "E10" and put the data behind
    // the count. Bit writes use "E7" to set or "E8" to reset, with the low address byte first: M
    // 100 is 0064 hex, sent as "6400". Bit areas are read in whole bytes, so M 13 asks for byte 1.
    const FrameCase cases[] = {
        {"read D 100 one word", Read, variable("D", 100, 1), "02 45 30 30 34 30 43 38 30 32 03 45 39", 13, 8, 1, 4},
        {"read D 100 ten words", Read, variable("D", 100, 10), "02 45 30 30 34 30 43 38 31 34 03 45 43", 13, 44, 1, 40},
        {"read M 8 two bytes", Read, variable("M", 8, 2), "02 45 30 30 30 30 30 31 30 32 03 43 42", 13, 8, 1, 4},
        {"read M 13: the byte holding it", Read, variable("M", 13, 1), "02 45 30 30 30 30 30 31 30 31 03 43 41", 13, 6, 1, 2},
        {"read X 16", Read, variable("X", 16, 1), "02 45 30 30 30 32 34 32 30 31 03 44 31", 13, 6, 1, 2},
        {"read Y 8", Read, variable("Y", 8, 1), "02 45 30 30 30 31 38 31 30 31 03 44 33", 13, 6, 1, 2},
        {"read SM 0", Read, variable("SM", 0, 4), "02 45 30 30 30 31 43 30 30 34 03 45 30", 13, 12, 1, 8},
        {"read S 999", Read, variable("S", 999, 1), "02 45 30 30 30 32 46 43 30 31 03 46 34", 13, 6, 1, 2},
        {"read T 16", Read, variable("T", 16, 2), "02 45 30 30 30 32 30 32 30 32 03 43 45", 13, 8, 1, 4},
        {"read C 255", Read, variable("C", 255, 1), "02 45 30 30 30 31 46 46 30 31 03 46 36", 13, 6, 1, 2},
        {"read SD 255", Read, variable("SD", 255, 1), "02 45 30 30 30 46 46 45 30 32 03 30 42", 13, 8, 1, 4},
        {"read TV 1 three words", Read, variable("TV", 1, 3), "02 45 30 30 31 30 30 32 30 36 03 44 31", 13, 16, 1, 12},
        {"read CV 199", Read, variable("CV", 199, 1), "02 45 30 30 30 42 38 45 30 32 03 46 39", 13, 8, 1, 4},
        {"read D 7999, the highest address", Read, variable("D", 7999, 1), "02 45 30 30 37 45 37 45 30 32 03 30 32", 13, 8, 1, 4},
        {"read 32CV 3 one value", Read, variable("32CV", 3, 2), "02 45 30 30 30 43 30 43 30 34 03 46 32", 13, 12, 1, 8},
        {"read 32CV 0 count 4: three values", Read, variable("32CV", 0, 4), "02 45 30 30 30 43 30 30 30 43 03 45 45", 13, 28, 1, 24},
        {"read 32CV count 1: no bytes", Read, variable("32CV", 5, 1), "02 45 30 30 30 43 31 34 30 30 03 45 30", 13, 4, 1, 0},
        {"read D count 0", Read, variable("D", 0, 0), "02 45 30 30 34 30 30 30 30 30 03 43 43", 13, 4, 1, 0},
        {"read D 400 bytes: count digits wrap", Read, variable("D", 0, 200), "02 45 30 30 34 30 30 30 39 30 03 44 35", 13, 804, 1, 800},
        {"read M 300 bytes: count digits wrap", Read, variable("M", 0, 300), "02 45 30 30 30 30 30 30 32 43 03 44 44", 13, 604, 1, 600},

        {"write D 0", Write, variable("D", 0, 1, word1234), "02 45 31 30 34 30 30 30 30 32 33 34 31 32 03 39 39", 17, 1, 0, 0},
        {"write 32CV 0 one value", Write, variable("32CV", 0, 2, bytes("\x78\x56\x34\x12", 4)),
         "02 45 31 30 30 43 30 30 30 34 37 38 35 36 33 34 31 32 03 38 34", 21, 1, 0, 0},
        {"write 32CV count 3: the odd half left out", Write, variable("32CV", 0, 3, bytes("\x78\x56\x34\x12\x00\x00", 6)),
         "02 45 31 30 30 43 30 30 30 34 37 38 35 36 33 34 31 32 03 38 34", 21, 1, 0, 0},
        {"write 32CV 55", Write, variable("32CV", 55, 2, bytes("\x78\x56\x34\x12", 4)),
         "02 45 31 30 30 43 44 43 30 34 37 38 35 36 33 34 31 32 03 41 42", 21, 1, 0, 0},
        {"write SD 255", Write, variable("SD", 255, 1, bytes("\xCD\xAB", 2)), "02 45 31 30 30 46 46 45 30 32 43 44 41 42 03 31 36", 17, 1, 0, 0},
        {"write TV 0", Write, variable("TV", 0, 1, bytes("\x01\x00", 2)), "02 45 31 30 31 30 30 30 30 32 30 31 30 30 03 38 44", 17, 1, 0, 0},
        {"write CV 199", Write, variable("CV", 199, 1, bytes("\xFF\xEE", 2)), "02 45 31 30 30 42 38 45 30 32 46 46 45 45 03 31 30", 17, 1, 0, 0},
        {"write D count 0", Write, variable("D", 0, 0, word1234), "02 45 31 30 34 30 30 30 30 30 03 43 44", 13, 1, 0, 0},
        {"set M 100", Write, variable("M", 100, 1, bytes("\x01", 1)), "02 45 37 36 34 30 30 03 34 39", 10, 1, 0, 0},
        {"reset Y 8", Write, variable("Y", 8, 1, bytes("\x00", 1)), "02 45 38 30 38 30 43 03 35 42", 10, 1, 0, 0},
        {"set Y 15", Write, variable("Y", 15, 1, bytes("\x01", 1)), "02 45 37 30 46 30 43 03 36 38", 10, 1, 0, 0},
        {"set S 999", Write, variable("S", 999, 1, bytes("\x01", 1)), "02 45 37 45 37 31 37 03 36 33", 10, 1, 0, 0},
        {"reset SM 255", Write, variable("SM", 255, 1, bytes("\x00", 1)), "02 45 38 46 46 30 45 03 38 31", 10, 1, 0, 0},
        {"set T 0", Write, variable("T", 0, 1, bytes("\x01", 1)), "02 45 37 30 30 31 30 03 34 30", 10, 1, 0, 0},
        {"reset C 255", Write, variable("C", 255, 1, bytes("\x00", 1)), "02 45 38 46 46 30 46 03 38 32", 10, 1, 0, 0},
        {"set M 7999", Write, variable("M", 7999, 1, bytes("\x01", 1)), "02 45 37 33 46 31 46 03 36 46", 10, 1, 0, 0},
        {"bit write count 3: still one bit", Write, variable("M", 3, 3, bytes("\x01\x01\x01", 3)), "02 45 37 30 33 30 30 03 34 32", 10, 1, 0, 0},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.what);
        access.SendList.dropAll();
        // The row before left 0 and 1 here, which would hide a builder that no longer sets the
        // counters.
        info.repliesDone = 7;
        info.repliesNeeded = 7;

        EXPECT_TRUE(build(c.builder, c.var));

        ASSERT_EQ(access.SendList.size(), 1);
        const ComFrame &queued = access.SendList.first();
        EXPECT_EQ(spaced(queued.frame), spaced(hex(c.frame)));
        EXPECT_EQ(queued.frameLen, c.frameLen);
        // The length is kept beside the bytes, so the two can drift apart; the line above checks
        // only the stored number.
        EXPECT_EQ(queued.frameLen, queued.frame.size());
        EXPECT_EQ(queued.replyLen, c.replyLen);
        EXPECT_EQ(queued.replyDataStart, c.replyDataStart);
        EXPECT_EQ(queued.replyDataChars, c.replyDataChars);
        EXPECT_EQ(queued.reserved1, 0);
        EXPECT_EQ(queued.reserved2, 0);
        EXPECT_EQ(queued.reserved3, 0);
        // The queued variable stays as the host gave it even where the frame differs: the read of
        // M 13 still says address 13 although it asks for byte 1.
        expectSameVar(queued.var, c.var);
        EXPECT_EQ(info.repliesDone, 0);
        EXPECT_EQ(info.repliesNeeded, 1);
    }
}

TEST_F(RequestBuilders, FirstValueByteAloneChoosesSetOrReset)
{
    struct Case { QByteArray value; char command; };
    // Only a first byte of exactly 0x01 sets the bit. Other nonzero bytes, the character '1'
    // (0x31) and an empty value all reset it, and a second byte changes nothing.
    const Case cases[] = {
        {bytes("\x01", 1), '7'},
        {bytes("\x01\x00", 2), '7'},
        {bytes("\x00", 1), '8'},
        {bytes("\x00\x01", 2), '8'},
        {bytes("\x02", 1), '8'},
        {bytes("\xFF", 1), '8'},
        {bytes("1", 1), '8'},
        {QByteArray(), '8'},
    };
    for (const Case &c : cases) {
        access.SendList.dropAll();
        access.queueWrite(variable("Y", 8, 1, c.value), false);
        ASSERT_EQ(access.SendList.size(), 1);
        // Offset 2 is the command digit, behind the STX and the 'E'.
        EXPECT_EQ(access.SendList.first().frame.at(2), c.command) << spaced(c.value);
    }
}

// More than 255 data bytes: the count digits wrap, the data does not.
TEST_F(RequestBuilders, LongWordWriteCarriesEveryDataByte)
{
    const QByteArray value(300, '\xA5');
    access.queueWrite(variable("D", 0, 150, value), false);
    ASSERT_EQ(access.SendList.size(), 1);
    const ComFrame &queued = access.SendList.first();
    // 13 is the fixed part of a word write: STX, three command characters, four address digits,
    // two count digits, ETX and two sum digits. The 300 data bytes add two characters each.
    EXPECT_EQ(queued.frameLen, 13 + 600);
    EXPECT_EQ(queued.frame.size(), 13 + 600);
    // 300 is 12C hex, and two digits have room only for the low byte, 2C.
    EXPECT_EQ(queued.frame.mid(8, 2), QByteArray("2C"));
    EXPECT_EQ(queued.frame.mid(10, 600), QByteArray("A5").repeated(300));
    EXPECT_EQ(queued.frame.at(610), '\x03');
    EXPECT_EQ(queued.replyLen, 1);
}

// One slot, built again for every request: nothing of the request before
// shows through, whatever the two were.
TEST_F(RequestBuilders, EachBuildReplacesTheWholeRequest)
{
    // The longest request comes first, so that leftovers of its frame, its 40 value bytes or its
    // text would stick out behind the shorter one built next.
    const VarInfo longWrite = variable("D", 0, 20, QByteArray(40, '\x11'));
    VarInfo plainRead = variable("M", 8, 2);
    // With text and value empty, a builder that skips empty fields would leave the old ones in the
    // slot.
    plainRead.auxText.clear();
    plainRead.value.clear();
    for (Builder builder : {Read, Write}) {
        access.SendList.dropAll();
        ASSERT_TRUE(access.queueWrite(longWrite, true));
        ComFrame *slot = access.SendList.head();
        // Dirtied by hand, because the builders themselves leave these fields at zero and a
        // missing reset would not show.
        slot->reserved1 = 1;
        slot->reserved3 = 3;
        access.SendList.dropHead();
        const VarInfo var = builder == Read ? plainRead : variable("M", 8, 1, bytes("\x01", 1));
        ASSERT_TRUE(build(builder, var));
        // The comparison means something only if the second request landed in the dirtied slot, so
        // a queue that hands out another one stops the test here.
        ASSERT_EQ(access.SendList.head(), slot);

        // The slot is still read after this, so the test depends on dropAll leaving the contents
        // of a dropped slot in place.
        access.SendList.dropAll();
        // Built from the same variable in a frame that was never used, so any difference from the
        // slot must stem from the request before.
        ComFrame fresh;
        const RegisterKind *kind = builder == Read ? BuildReadRequest(var, &fresh) : BuildWriteRequest(var, &fresh);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(slot->frame, fresh.frame);
        EXPECT_EQ(slot->frameLen, fresh.frameLen);
        EXPECT_EQ(slot->replyLen, fresh.replyLen);
        EXPECT_EQ(slot->replyDataStart, fresh.replyDataStart);
        EXPECT_EQ(slot->replyDataChars, fresh.replyDataChars);
        EXPECT_EQ(slot->reserved1, 0);
        EXPECT_EQ(slot->reserved3, 0);
        expectSameVar(slot->var, var);
    }
}

TEST_F(RequestBuilders, UnknownNamesQueueNothingAndKeepTheCounters)
{
    // Names must match exactly: wrong case, a blank before or after, a doubled letter or an empty
    // name is no register. The address, count and value passed below would suit a word register,
    // which leaves the name as the only ground for refusal.
    const char *names[] = {"x", "m", "sm", "32cv", "Cv", " D", "D ", "", "DD", "E00"};
    for (Builder builder : {Read, Write}) {
        for (const char *name : names) {
            SCOPED_TRACE(::testing::Message() << (builder == Read ? "read " : "write ") << '"' << name << '"');
            EXPECT_FALSE(build(builder, variable(name, 4, 1, bytes("\x01\x00", 2))));
            EXPECT_TRUE(access.SendList.isEmpty());
            EXPECT_EQ(info.repliesDone, 7);
            EXPECT_EQ(info.repliesNeeded, 7);
        }
    }
}

TEST_F(RequestBuilders, ReadsLeaveTheImageAlone)
{
    // A snapshot of the raw bytes catches a change in any area, not just the one being read. It
    // works only while LocalRegister holds its registers in itself and not behind a pointer.
    const QByteArray before(reinterpret_cast<const char *>(&access.localRegister), sizeof(LocalRegister));
    // The read carries a value, as a host's variable may; a builder that treated it like a write
    // would put it in the image.
    access.queueRead(variable("D", 0, 4, bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));
    access.queueRead(variable("M", 0, 4, QByteArray(32, '\x01')));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(&access.localRegister), sizeof(LocalRegister)), before);
}

// A write is stored into the image once: by the builder unless it was
// stored when it was queued, whatever the link's state.
TEST_F(RequestBuilders, WritesReachTheImageUnlessStoredWhenQueued)
{
    // These spans look into the driver's own image, so they serve both to clear the registers and
    // to see what a write stored.
    const AreaSpan<quint16> d = access.localRegister.wordArea(Area::D);
    const AreaSpan<quint8> m = access.localRegister.bitArea(Area::M);
    for (bool linkFailed : {false, true}) {
        for (bool storedWhenQueued : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "linkFailed " << linkFailed << " storedWhenQueued " << storedWhenQueued);
            // An earlier pass may have stored its value here, and it would pass for one stored by
            // this pass.
            d.data[10] = 0;
            m.data[1] = 0;
            access.SendList.dropAll();
            access.linkFailed = linkFailed;
            access.queueWrite(variable("D", 10, 1, bytes("\x34\x12", 2)), storedWhenQueued);
            // The request is queued in all four combinations; storedWhenQueued decides only about
            // the image.
            EXPECT_EQ(access.SendList.size(), 1);
            access.SendList.dropHead();
            access.queueWrite(variable("M", 9, 1, bytes("\x01", 1)), storedWhenQueued);
            EXPECT_EQ(access.SendList.size(), 1);
            EXPECT_EQ(d.data[10], storedWhenQueued ? 0 : 0x1234);
            // M 9 is bit 1 of byte 1 (9 = 8 + 1), hence 0x02 in m.data[1].
            EXPECT_EQ(m.data[1], storedWhenQueued ? 0 : 0x02);
        }
    }
}

// A "32CV" write carries whole values only; less than one value builds no
// frame.
TEST_F(RequestBuilders, ThirtyTwoBitWriteOfLessThanOneValueQueuesNothing)
{
    // A value takes a count of 2, so 1 is only half of one. Negative counts are listed because
    // integer division rounds toward zero: -1 / 2 is 0 but -2 / 2 is -1, so a test for zero values
    // alone would let -2 through. A "D" write with count 0 differs: it does build a frame, with no
    // data.
    for (int count : {1, 0, -1, -2}) {
        EXPECT_FALSE(access.queueWrite(variable("32CV", 0, count, bytes("\x78\x56", 2)), false)) << count;
        EXPECT_TRUE(access.SendList.isEmpty());
        EXPECT_EQ(info.repliesNeeded, 7);
    }
}

// Inputs are never written to the controller, but the image takes the value.
TEST_F(RequestBuilders, InputWritesReachOnlyTheImage)
{
    const AreaSpan<quint8> x = access.localRegister.bitArea(Area::X);
    // False here means only that no frame was queued; the value has still been stored, as the last
    // check shows.
    EXPECT_FALSE(access.queueWrite(variable("X", 3, 1, bytes("\x01", 1)), false));
    EXPECT_TRUE(access.SendList.isEmpty());
    EXPECT_EQ(info.repliesDone, 7);
    EXPECT_EQ(info.repliesNeeded, 7);
    // X 3 is bit 3 of byte 0, hence 0x08.
    EXPECT_EQ(x.data[0], 0x08);
}

} // namespace
