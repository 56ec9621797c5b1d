#ifndef KZM_GATEWAY_JOURNAL_H
#define KZM_GATEWAY_JOURNAL_H

#include "mqttlink.h"

#include <QtCore/QString>
#include <QtCore/QVector>

#include <memory>

struct sqlite3;

// How much the journal keeps at most (the defaults are the settings').
struct JournalLimits
{
    qint64 maxBytes = 0;
    qint64 maxAgeS = 0;
};

struct JournalEntry
{
    qint64 id = 0;           // the order of delivery
    qint64 atMs = 0;         // when it was journalled (ms since the epoch, UTC)
    MqttMessage message;
};

// What could not be sent, in an SQLite file: messages kept in the order
// they were made until the broker has acknowledged them. Every append is one
// transaction, so that a crash or a power cut loses none of it; what was
// delivered but not yet acknowledged is delivered again.
//
// The file names its line: a journal of another gateway (other topics) is
// refused, as is a file that is not a journal or is damaged, and none is
// ever replaced or emptied to make room for a new one.
class Journal
{
public:
    // Opens (or creates) `path` for `line` (the topics it delivers to, as
    // the gateway names them); null with *error for a file it must not use.
    static std::unique_ptr<Journal> open(const QString &path, const QString &line, const JournalLimits &limits,
                                         QString *error);
    ~Journal();

    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Appends in order, then drops the oldest beyond the limits (logged,
    // counted); false with the reason logged when the file cannot take them.
    bool append(const QVector<MqttMessage> &messages, qint64 nowMs);
    // Up to `limit` entries after `afterId`, oldest first.
    QVector<JournalEntry> after(qint64 afterId, int limit);
    // Acknowledged: gone.
    void remove(const QVector<qint64> &ids);
    void removeUpTo(qint64 lastId);

    qint64 count() const { return m_count; }
    // Entries dropped by the limits, over the file's whole life.
    qint64 dropped() const { return m_dropped; }
    // The bytes the entries take in the file (its pages in use).
    qint64 usedBytes();

private:
    Journal(sqlite3 *db, const QString &path, const JournalLimits &limits);
    bool exec(const char *sql);
    bool prepare(const char *sql, struct sqlite3_stmt **statement);
    qint64 queryNumber(const char *sql);
    void enforceLimits(qint64 nowMs);
    void dropOldest(qint64 entries, const QString &why);
    void logFailure(const char *what);

    sqlite3 *m_db;
    QString m_path;
    JournalLimits m_limits;
    qint64 m_count = 0;
    qint64 m_dropped = 0;
    qint64 m_ageCheckedAtMs = 0;
};

// A JSON value or result payload marked as delivered late: consumers tell
// history from live data by "historical": true.
QByteArray historicalPayload(const QByteArray &payload);

#endif
