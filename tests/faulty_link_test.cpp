// The host's communication loop in-process, with the driver loaded by path,
// on an in-memory line in virtual time whose replies are dropped, corrupted
// or cut at moderate rates from a fixed seed.

#include "virtualrig.h"

#include "commloop.h"
#include "driverlibrary.h"
#include "transfer.h"

#include <tarvello_kzm/records.h>

#include <gtest/gtest.h>

using namespace E2e;

namespace {

// With 2, a request goes out at most three times: once at first and twice again.
constexpr int kRetryLimit = 2;
// Given to the session and also used to size the one-time reads: 8 words, or 8 * 8 = 64 bits.
constexpr int kMaxFrameCount = 8;

SimOptions faultyLine()
{
    SimOptions options;
    // A fixed seed repeats the same faults on every run. The tests count on it, since they demand
    // that at least one retry occurs, and two of them an abandoned request too.
    options.seed = 20240611;
    // High enough that some requests fail three times in a row.
    options.dropRate = 0.15;
    options.badSumRate = 0.15;
    options.wrongLengthRate = 0.15;
    return options;
}

// Each test gets a new fixture, hence its own rig, statistics and failure count. The sink
// installed in SetUp checks the retry rule during all traffic, alongside what the test itself
// compares.
class FaultyLink : public ::testing::Test
{
protected:
    const DriverApi &api() const { return driver.api(); }
    const LinkStats &stats() { return session->loop().stats(); }

    void SetUp() override
    {
        // The driver's retry rule, exchange by exchange: a request is sent
        // again after each of up to kRetryLimit failed replies in a row, the
        // failure after them gives it up, and a good reply starts afresh.
        session->loop().setExchangeSink([this](const Exchange &exchange, const QByteArray &, const QByteArray &) {
            if (exchange.sync)
                return;  // the loop's own, no request of the driver's
            // A single counter is enough only because the repeats of one request follow each other
            // with no other driver request in between.
            switch (exchange.outcome) {
            case Exchange::Outcome::Retry:
                // Compares the count before this failure: the first two retries see 0 and 1 and
                // pass, a third would see 2 and fail.
                EXPECT_LT(failuresInARow++, kRetryLimit);
                break;
            case Exchange::Outcome::Abandoned:
                // The failure that gives up is the third in a row, so the two retries before it
                // have brought the count to exactly 2.
                EXPECT_EQ(failuresInARow, kRetryLimit);
                failuresInARow = 0;
                break;
            default:
                failuresInARow = 0;
                break;
            }
        });
    }

    // Call it after the traffic. Without it a run in which no fault occurred would pass and prove
    // nothing about retries.
    void expectRetriesWithinTheLimit()
    {
        EXPECT_GT(stats().retries, 0u) << "the fault rates should have caused retries";
        EXPECT_GT(stats().abandoned, 0u) << "the fault rates should have caused abandoned requests";
    }

    QVector<quint32> imageValues(const Register &reg, int n, int elements)
    {
        // The qualification is needed: the member of the same name hides the namespace's function.
        return E2e::imageValues(api(), reg, n, elements);
    }

    QVector<quint32> controllerValues(const Register &reg, int n, int elements)
    {
        return E2e::controllerValues(rig.controller, reg, n, elements);
    }

    // Static because it is called while the fixture's members are still being initialised.
    static SessionSettings settings()
    {
        SessionSettings settings;
        settings.retryLimit = kRetryLimit;
        settings.timeoutMarginMs = 50;
        settings.maxFrameCount = kMaxFrameCount;
        return settings;
    }

    // Must stay declared before driver and session, which are references to its members and are
    // bound in order of declaration.
    VirtualRig rig{faultyLine(), settings()};
    DriverLibrary &driver = rig.driver;
    std::unique_ptr<HostSession> &session = rig.session;
    int failuresInARow = 0;
};

// A request with a value is a write, one without is a read; the flag follows from that alone.
VarInfo request(const Register &reg, int address, int count, const QByteArray &value = QByteArray())
{
    VarInfo var;
    var.regName = QLatin1String(reg.name);
    var.address = address;
    var.count = count;
    var.value = value;
    var.writeFlag = value.isEmpty() ? 0 : 1;
    return var;
}

// Low byte first: 0x1234 gives 0x34, 0x12. Bits above the lowest 16 are dropped.
QByteArray wordBytes(quint32 value)
{
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

TEST_F(FaultyLink, EveryWriteEndsAcknowledgedOrAbandonedAndAcknowledgedOnesAreInTheController)
{
    QVector<VarInfo> writes;
    QVector<quint32> written;
    QVector<const Register *> registers;
    for (int i = 0; i < 40; ++i) {
        // The complement differs from the present word in every bit, so a write that was
        // acknowledged but never stored cannot pass. The mask clears the upper half that ~ sets in
        // the 32-bit value: 0x00FF gives 0xFF00.
        const quint32 word = ~valueAt(rig.controller, kD, 1000 + 3 * i) & 0xFFFF;
        writes.append(request(kD, 1000 + 3 * i, 1, wordBytes(word)));
        written.append(word);
        // Kept in step with writes and written, because VarInfo holds only the register's name and
        // valueAt() needs the Register.
        registers.append(&kD);
        const quint32 bit = valueAt(rig.controller, kM, 3000 + i) ? 0 : 1;
        writes.append(request(kM, 3000 + i, 1, QByteArray(1, char(bit))));
        written.append(bit);
        registers.append(&kM);
    }

    QVector<int> statuses;
    QString error;
    ASSERT_TRUE(Transfer(&session->loop(), api().AddListWriteVar).run(writes, &statuses, &error)) << qPrintable(error);

    int acknowledged = 0;
    int abandoned = 0;
    for (int i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(statuses[i] == KzmNotifyDone || statuses[i] == KzmNotifyAbandoned) << statuses[i];
        // Only acknowledged writes are compared. An abandoned one may still have reached the
        // controller with just its replies lost, so its value says nothing either way.
        if (statuses[i] == KzmNotifyDone) {
            ++acknowledged;
            EXPECT_EQ(valueAt(rig.controller, *registers[i], writes[i].address), written[i]);
        } else {
            ++abandoned;
        }
    }
    // Ties the statuses to the loop's counters: one good reply for each acknowledged write, one
    // abandoned request for each of the others.
    EXPECT_EQ(quint64(acknowledged), stats().goodReplies);
    EXPECT_EQ(quint64(abandoned), stats().abandoned);
    expectRetriesWithinTheLimit();
}

TEST_F(FaultyLink, OneTimeReadsThatCompleteHoldTheControllersValues)
{
    struct Read
    {
        const Register *reg;
        int address;
        int elements;
    };
    QVector<Read> reads;
    // The ranges never overlap: D advances by 10 for 8 words, M by 64 for 64 bits, 32CV by 2 for 2
    // elements. So no read fills in the image for another that was abandoned.
    for (int i = 0; i < 20; ++i) {
        reads.append({&kD, 500 + 10 * i, kMaxFrameCount});
        reads.append({&kM, 4000 + 64 * i, 8 * kMaxFrameCount});
        reads.append({&kCV32, 2 * i, 2});
    }
    QVector<VarInfo> requests;
    // The driver counts a 32-bit register in words, so 2 elements of 32CV are requested as a count
    // of 4.
    for (const Read &read : reads)
        requests.append(request(*read.reg, read.address, read.reg->width == Width::DWord ? 2 * read.elements : read.elements));

    QVector<int> statuses;
    QString error;
    ASSERT_TRUE(Transfer(&session->loop(), api().AddListOnceReadVar).run(requests, &statuses, &error)) << qPrintable(error);

    for (int i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(statuses[i] == KzmNotifyDone || statuses[i] == KzmNotifyAbandoned) << statuses[i];
        if (statuses[i] == KzmNotifyDone) {
            const Read &read = reads[i];
            EXPECT_EQ(imageValues(*read.reg, read.address, read.elements),
                      controllerValues(*read.reg, read.address, read.elements));
        }
    }
    expectRetriesWithinTheLimit();
}

// Registers the list as the driver's cyclic reads, steps the loop by hand, then compares the
// driver's image with the simulated memory.
TEST_F(FaultyLink, CyclicReadsKeepTheImageEqualToTheController)
{
    QList<AddrInfo> records;
    const struct
    {
        const Register *reg;
        int address;
        int count;
    } watched[] = {{&kD, 0, 20}, {&kY, 0, 64}, {&kSD, 100, 5}, {&kTV, 250, 6}, {&kCV32, 50, 6}};
    for (const auto &variable : watched) {
        AddrInfo record;
        record.regName = QLatin1String(variable.reg->name);
        record.address = variable.address;
        record.count = variable.count;
        records.append(record);
    }
    const int blocks = api().ReCreatReadVarList(&records);
    // Also guards the loop below, which would take no step at all with 0 blocks.
    ASSERT_GT(blocks, 0);

    // Enough passes that every block has had good replies whatever the
    // faults did to the others.
    for (int i = 0; i < 15 * blocks; ++i)
        session->loop().step();

    for (const auto &variable : watched) {
        SCOPED_TRACE(variable.reg->name);
        // The counts in watched are in words for 32CV, so its 6 stands for 3 elements, from 50 to
        // 52.
        const int elements = variable.reg->width == Width::DWord ? variable.count / 2 : variable.count;
        EXPECT_EQ(imageValues(*variable.reg, variable.address, elements),
                  controllerValues(*variable.reg, variable.address, elements));
    }
    EXPECT_GT(stats().retries, 0u);
    // An empty list replaces the watched one, so the driver is not left with cyclic reads when the
    // test ends.
    QList<AddrInfo> none;
    api().ReCreatReadVarList(&none);
}

} // namespace
