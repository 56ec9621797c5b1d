/*
 * Pins the byte layout of the records shared with the host and checks that the driver keeps its
 * own copy of a record it is handed. The layout test compares sizeof and offsetof results with
 * literal numbers, and runs only where pointers take four bytes. The copy test queues a record
 * through a member function pointer, edits the original, and then compares the driver's list,
 * reached through KzmTestAccess, with the values first handed over.
 */
#include "driver/testaccess.h"
#include <tarvello_kzm/records.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// One measured number beside the number it must equal. The text names the type or member, so a
// failing row can be told from the others.
struct LayoutRow
{
    const char *what;
    std::size_t actual;
    std::size_t expected;
};

// Both macros expand to an initializer for LayoutRow, so their order must follow its members.
// KZM_FIELD(VarInfo, varId, 4) becomes {"VarInfo::varId", offsetof(VarInfo, varId), 4}.
#define KZM_SIZE(type, bytes) {#type, sizeof(type), bytes}
#define KZM_FIELD(type, field, offset) {#type "::" #field, offsetof(type, field), offset}

// The host is a 32-bit process built against these layouts; on 64-bit
// builds the handles are wider and the layouts are not the host's.
TEST(Records, LayoutsMatchTheHostOn32Bit)
{
    // The skip happens at run time only: the table below is still compiled on 64-bit builds, so a
    // renamed member breaks the build there too.
    if (sizeof(void *) != 4)
        GTEST_SKIP() << "the host's layouts exist only in 32-bit processes";

    // ComFrame embeds a whole VarInfo at offset 20, so reserved1 must start at 20 + 60 = 80. A
    // change in the size of VarInfo therefore moves the tail of ComFrame as well.
    const LayoutRow rows[] = {
        KZM_SIZE(VarInfo, 60),
        KZM_FIELD(VarInfo, typeCode, 0),
        KZM_FIELD(VarInfo, varId, 4),
        KZM_FIELD(VarInfo, writeFlag, 8),
        KZM_FIELD(VarInfo, comParamA, 12),
        KZM_FIELD(VarInfo, comParamB, 16),
        KZM_FIELD(VarInfo, hostSpare1, 20),
        KZM_FIELD(VarInfo, regName, 24),
        KZM_FIELD(VarInfo, auxText, 28),
        KZM_FIELD(VarInfo, hostSpare2, 32),
        KZM_FIELD(VarInfo, address, 36),
        KZM_FIELD(VarInfo, station, 40),
        KZM_FIELD(VarInfo, count, 44),
        KZM_FIELD(VarInfo, hostSpare3, 48),
        KZM_FIELD(VarInfo, hostSpare4, 52),
        KZM_FIELD(VarInfo, value, 56),
        KZM_SIZE(ComFrame, 92),
        KZM_FIELD(ComFrame, frame, 0),
        KZM_FIELD(ComFrame, frameLen, 4),
        KZM_FIELD(ComFrame, replyLen, 8),
        KZM_FIELD(ComFrame, replyDataStart, 12),
        KZM_FIELD(ComFrame, replyDataChars, 16),
        KZM_FIELD(ComFrame, var, 20),
        KZM_FIELD(ComFrame, reserved1, 80),
        KZM_FIELD(ComFrame, reserved2, 84),
        KZM_FIELD(ComFrame, reserved3, 88),
        KZM_SIZE(ComInfo, 76),
        KZM_FIELD(ComInfo, hostHead, 0),
        KZM_FIELD(ComInfo, maxFrameCount, 16),
        KZM_FIELD(ComInfo, hostGap, 20),
        KZM_FIELD(ComInfo, defaultStation, 24),
        KZM_FIELD(ComInfo, retryLimit, 28),
        KZM_FIELD(ComInfo, failCount, 32),
        KZM_FIELD(ComInfo, stationFromCaller, 36),
        KZM_FIELD(ComInfo, resetOnSetA, 40),
        KZM_FIELD(ComInfo, repliesNeeded, 44),
        KZM_FIELD(ComInfo, repliesDone, 48),
        KZM_FIELD(ComInfo, resetOnSetB, 52),
        KZM_FIELD(ComInfo, comParamA, 56),
        KZM_FIELD(ComInfo, comParamB, 60),
        KZM_FIELD(ComInfo, writeMode, 64),
        KZM_FIELD(ComInfo, cycleDone, 68),
        KZM_FIELD(ComInfo, notifyTag, 72),
        KZM_SIZE(AddrInfo, 32),
        KZM_FIELD(AddrInfo, hostName, 0),
        KZM_FIELD(AddrInfo, hostFlags, 4),
        KZM_FIELD(AddrInfo, hostText, 8),
        KZM_FIELD(AddrInfo, text, 12),
        KZM_FIELD(AddrInfo, regName, 16),
        KZM_FIELD(AddrInfo, count, 20),
        KZM_FIELD(AddrInfo, hostValue, 24),
        KZM_FIELD(AddrInfo, address, 28),
        KZM_SIZE(CallBackFuncIntf, 4),
    };
    // EXPECT rather than ASSERT, so that one run lists every row that differs.
    for (const LayoutRow &row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.what;
}

#undef KZM_SIZE
#undef KZM_FIELD

// The values are repeated as literals in expectAsStored; change both together. Count 2 goes with
// four value bytes, two for each D word.
VarInfo hostRecord()
{
    VarInfo var;
    var.typeCode = 3;
    var.varId = 41;
    var.regName = QStringLiteral("D");
    var.auxText = QStringLiteral("speed");
    var.address = 100;
    var.station = 2;
    var.count = 2;
    var.value = QByteArray("\x34\x12\x78\x56", 4);
    return var;
}

// The host reuses its record after handing it over; edits in place and
// replaced members alike must leave the driver's copy as it was stored.
void changeHostRecord(VarInfo *var)
{
    // Non-const access detaches a shared Qt buffer before the write, so a plain member copy in the
    // driver stays intact, while a kept pointer to the host's record would show these edits.
    var->regName[0] = QLatin1Char('M');
    var->auxText.append(QLatin1String("-changed"));
    var->value.data()[0] = '\x7F';
    var->value.append('\x01');
    var->address = 7;
    var->count = 9;
    var->typeCode = 0;
}

// Compares with literals because the host's record has already been changed when this runs.
void expectAsStored(const VarInfo &copy)
{
    EXPECT_EQ(copy.typeCode, 3);
    EXPECT_EQ(copy.varId, 41);
    EXPECT_EQ(copy.regName, QStringLiteral("D"));
    EXPECT_EQ(copy.auxText, QStringLiteral("speed"));
    EXPECT_EQ(copy.address, 100);
    EXPECT_EQ(copy.station, 2);
    EXPECT_EQ(copy.count, 2);
    EXPECT_EQ(copy.value, QByteArray("\x34\x12\x78\x56", 4));
}

// The member function that queues the record and the list it must land in; the two have to name
// the same list.
struct ListCase
{
    const char *name;
    int (Tarvello_Kzm::*add)(const VarInfo *);
    RequestSource list;
};

TEST(Records, StoredCopiesIgnoreLaterChangesOfTheHostRecord)
{
    const ListCase cases[] = {
        {"AddListReadVar", &Tarvello_Kzm::AddListReadVar, SourceReadList},
        {"AddListWriteVar", &Tarvello_Kzm::AddListWriteVar, SourceWriteList},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        Tarvello_Kzm driver;
        VarInfo host = hostRecord();
        ASSERT_EQ((driver.*c.add)(&host), 1);

        changeHostRecord(&host);

        const QList<VarInfo> &stored = KzmTestAccess(driver).list(c.list);
        // first() needs a non-empty list, so a wrong size has to end the test here.
        ASSERT_EQ(stored.size(), 1);
        expectAsStored(stored.first());
    }
}

} // namespace
