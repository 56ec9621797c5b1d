#include "driver/testaccess.h"
#include <tarvello_kzm/records.h>

#include <gtest/gtest.h>

namespace {

// The layouts the 32-bit host is built against are held by the
// static_asserts of records.h: a 32-bit build that changed one would not
// compile, so no run-time test restates them.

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
