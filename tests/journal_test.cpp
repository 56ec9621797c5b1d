// The journal's file on its own: what it keeps across a reopen, its age
// limit, and the order of delivery once entries have gone.

#include "journal.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

// The appends below pass times counted from this fixed one, so the age limit is tested with exact
// numbers and no waiting.
constexpr qint64 kStartMs = 1800000000000;
const QString kLine = QStringLiteral("plant/line1");

// Topic and payload both follow from n, so a test can build message(4) again and compare it with
// what came out of the file.
MqttMessage message(int n)
{
    MqttMessage m;
    m.topic = "plant/line1/D" + QByteArray::number(n);
    m.payload = "{\"value\":" + QByteArray::number(n) + "}";
    m.qos = 1;
    return m;
}

class JournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file takes the running test's name, so no two tests of this fixture share a journal.
        m_path = QDir(QStringLiteral(KZM_JOURNAL_TEST_DIR)).filePath(
            QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()) + QStringLiteral(".db"));
        QDir().mkpath(QStringLiteral(KZM_JOURNAL_TEST_DIR));
        // SQLite keeps "-wal" and "-shm" files beside the database. All three go, or entries from
        // an earlier run would upset the counts.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_path + QLatin1String(suffix));
        // 64 MiB is far more than these few short messages need, which leaves the age limit as the
        // only reason for a drop.
        m_limits.maxBytes = qint64(64) << 20;
        m_limits.maxAgeS = 3600;
    }

    // A null journal and an error text must come together, neither without the other. The text
    // stays in m_error for tests that expect a refusal.
    std::unique_ptr<Journal> open(const QString &line = kLine)
    {
        QString error;
        std::unique_ptr<Journal> journal = Journal::open(m_path, line, m_limits, &error);
        EXPECT_EQ(journal == nullptr, !error.isEmpty()) << qPrintable(error);
        m_error = error;
        return journal;
    }

    QString m_path;
    QString m_error;
    JournalLimits m_limits;
};

} // namespace

TEST_F(JournalTest, KeepsItsEntriesAcrossAReopenAndNeverReusesAnId)
{
    qint64 lastId = 0;
    {
        std::unique_ptr<Journal> journal = open();
        ASSERT_TRUE(journal);
        ASSERT_TRUE(journal->append({message(1), message(2), message(3)}, kStartMs));
        const QVector<JournalEntry> entries = journal->after(0, 10);
        ASSERT_EQ(entries.size(), 3);
        // All of them acknowledged: the ids after them stay after them.
        journal->remove({entries[0].id, entries[1].id, entries[2].id});
        EXPECT_EQ(journal->count(), 0);
        // The journal is empty at this point. If ids started again from here, after(lastId, 10)
        // below would miss messages 4 and 5.
        lastId = entries[2].id;
        ASSERT_TRUE(journal->append({message(4), message(5)}, kStartMs + 1));
    }
    // The inner block has closed the first journal, which has to happen first because a file in
    // use is refused.
    std::unique_ptr<Journal> reopened = open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->count(), 2);
    const QVector<JournalEntry> entries = reopened->after(lastId, 10);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].message.topic, QByteArray("plant/line1/D4"));
    EXPECT_EQ(entries[0].message.payload, message(4).payload);
    EXPECT_EQ(entries[0].atMs, kStartMs + 1);
    EXPECT_EQ(entries[1].message.topic, QByteArray("plant/line1/D5"));
    // Asked for one at a time, in order.
    EXPECT_EQ(reopened->after(entries[0].id, 1).value(0).id, entries[1].id);
}

TEST_F(JournalTest, DropsEntriesOlderThanItsAgeLimitOldestFirst)
{
    std::unique_ptr<Journal> journal = open();
    ASSERT_TRUE(journal);
    ASSERT_TRUE(journal->append({message(1), message(2)}, kStartMs));
    ASSERT_TRUE(journal->append({message(3)}, kStartMs + 1000 * m_limits.maxAgeS));
    EXPECT_EQ(journal->count(), 3) << "an hour old is not older than an hour";
    // Messages 1 and 2 are now 3660001 ms old, over the limit of 3600000, and go. Message 3 is
    // 60001 ms old and stays.
    ASSERT_TRUE(journal->append({message(4)}, kStartMs + 1000 * m_limits.maxAgeS + 60001));
    EXPECT_EQ(journal->count(), 2);
    EXPECT_EQ(journal->dropped(), 2);
    EXPECT_EQ(journal->after(0, 1).value(0).message.topic, QByteArray("plant/line1/D3"));
    journal.reset();
    EXPECT_EQ(open()->dropped(), 2) << "the count is the file's";
}

TEST_F(JournalTest, RefusesAnotherLinesJournalAndASecondUser)
{
    std::unique_ptr<Journal> journal = open();
    ASSERT_TRUE(journal);
    EXPECT_FALSE(open());
    EXPECT_TRUE(m_error.contains(QStringLiteral("is in use by another gateway"))) << qPrintable(m_error);
    // Closing the first journal frees the file, so the next refusal can only be about the line's
    // name.
    journal.reset();
    EXPECT_FALSE(open(QStringLiteral("plant/line2")));
    EXPECT_TRUE(m_error.contains(QStringLiteral("belongs to another line (plant/line1)"))) << qPrintable(m_error);
}

TEST(HistoricalPayload, AddsTheFlagToAJsonObject)
{
    EXPECT_EQ(historicalPayload("{\"value\":5,\"status\":\"ok\",\"ts\":\"T\"}"),
              QByteArray("{\"value\":5,\"status\":\"ok\",\"ts\":\"T\",\"historical\":true}"));
}
