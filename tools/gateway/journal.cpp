/*
 * Keeps MQTT messages that could not be sent in an SQLite file and hands them back in the order
 * they were stored. open() is the way in: it locks the file, checks that it belongs to this
 * gateway's line and loads the counters. After that append() adds entries, after() reads them from
 * a given id without deleting, and remove() or removeUpTo() deletes what was delivered. Every
 * append also applies the age and size limits, which drop from the oldest end. m_count and
 * m_dropped mirror the tables, so they change only once the database change has succeeded.
 */
#include "journal.h"

#include "gatewaylog.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace {

// "KZMJ": the file is this gateway's journal, whatever its name.
constexpr int kApplicationId = 0x4B5A4D4A;
// Stored as user_version. open() refuses a file with another number, so a change of kSchema needs
// a new one here.
constexpr int kFormat = 1;
// A full journal makes room for this share of its limit at once, so that it
// drops (and logs) in steps, not at every append.
constexpr int kRoomShare = 16;
// The age limit is looked at this often, and cut this many entries at a time.
constexpr qint64 kAgeCheckEveryMs = 60000;
constexpr int kAgeCutBatch = 10000;

// meta.value has no declared type, so one column holds both the line's name as text and the
// dropped count as an integer.
const char *const kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value NOT NULL);"
    // AUTOINCREMENT: an id is never used again, even once every entry has
    // gone, so that the delivery's position stays valid.
    "CREATE TABLE entries(id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT NULL, topic BLOB NOT NULL,"
    " payload BLOB NOT NULL, qos INTEGER NOT NULL, retain INTEGER NOT NULL, expiry_s INTEGER NOT NULL);";

// SQLite describes only the latest call on the connection, so take the text before making another
// one, a ROLLBACK included.
QString sqliteText(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Finalizes its statement on every way out of a scope. A handle still null after a failed prepare
// is fine, as sqlite3_finalize ignores null. Do not copy one: both copies would finalize the same
// handle.
struct Statement
{
    sqlite3_stmt *handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

} // namespace

// Adds the mark by text, without parsing: {"value":5} becomes {"value":5,"historical":true}. A
// payload that does not end in a brace, such as a bare number or a binary one, comes back
// unchanged. The comma relies on the object already having a member.
QByteArray historicalPayload(const QByteArray &payload)
{
    if (!payload.endsWith('}'))
        return payload;
    return payload.left(payload.size() - 1) + QByteArrayLiteral(",\"historical\":true}");
}

Journal::Journal(sqlite3 *db, const QString &path, const JournalLimits &limits)
    : m_db(db), m_path(path), m_limits(limits)
{
}

// sqlite3_close refuses while a statement is still open, so each Statement has to end before the
// Journal does. In open() they are declared after the journal pointer and therefore destroyed
// first.
Journal::~Journal()
{
    sqlite3_close(m_db);
}

bool Journal::exec(const char *sql)
{
    // Runs several statements separated by semicolons and stops at the first that fails, which can
    // leave a BEGIN open for the caller to roll back.
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Journal::prepare(const char *sql, sqlite3_stmt **statement)
{
    return sqlite3_prepare_v2(m_db, sql, -1, statement, nullptr) == SQLITE_OK;
}

// The first column of the first row, -1 when the query fails.
qint64 Journal::queryNumber(const char *sql)
{
    Statement query;
    // A query that yields no row counts as failed too, so use this only where -1 cannot be a real
    // answer.
    if (!prepare(sql, &query.handle) || sqlite3_step(query.handle) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(query.handle, 0);
}

std::unique_ptr<Journal> Journal::open(const QString &path, const QString &line, const JournalLimits &limits,
                                       QString *error)
{
    // An empty file counts as new, just like a missing one.
    const bool existed = QFileInfo(path).size() > 0;
    sqlite3 *db = nullptr;
    // SQLite usually hands out a connection even when opening fails; it carries the error text and
    // must still be closed. It is null only when memory ran out.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        *error = QStringLiteral("cannot open the journal %1: %2").arg(path, db ? sqliteText(db) : QStringLiteral("no memory"));
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal(db, path, limits));
    const auto refuse = [&](const QString &why) {
        *error = QStringLiteral("the journal %1 %2; it is left as it is: move it away (or give another --journal) to "
                                "start a new one").arg(path, why);
        return nullptr;
    };
    // One gateway at a time: the lock is taken at once and held.
    if (!journal->exec("PRAGMA locking_mode=EXCLUSIVE") || !journal->exec("BEGIN IMMEDIATE")
        || !journal->exec("COMMIT")) {
        // The file is first really read by the statements above, not by the open call, so
        // something that is no database at all also shows up here. The code tells that apart from
        // a lock held by another process.
        const int code = sqlite3_errcode(db);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return refuse(QStringLiteral("is in use by another gateway"));
        return refuse(QStringLiteral("is not a kzm-gateway journal, or it is damaged (%1)").arg(sqliteText(db)));
    }
    const qint64 applicationId = journal->queryNumber("PRAGMA application_id");
    if (applicationId < 0)
        return refuse(QStringLiteral("is not a kzm-gateway journal, or it is damaged (%1)").arg(sqliteText(db)));
    // Only a new file is set up. A non-empty database whose application_id is 0 falls through to
    // the refusal below, so a foreign file is not written over.
    if (!existed && applicationId == 0) {
        // The journal mode cannot change inside a transaction, so it comes before BEGIN. The
        // transaction stays open past this string until the COMMIT after the insert: tables, both
        // ids and the meta rows appear together or not at all.
        const QByteArray setup = QByteArrayLiteral("PRAGMA journal_mode=WAL;BEGIN;") + kSchema
                                 + QByteArray("PRAGMA application_id=") + QByteArray::number(kApplicationId)
                                 + ";PRAGMA user_version=" + QByteArray::number(kFormat) + ";";
        Statement insert;
        if (!journal->exec(setup.constData())
            || !journal->prepare("INSERT INTO meta(key, value) VALUES ('line', ?), ('dropped', 0)", &insert.handle)
            || sqlite3_bind_text(insert.handle, 1, line.toUtf8().constData(), -1, SQLITE_TRANSIENT) != SQLITE_OK
            || sqlite3_step(insert.handle) != SQLITE_DONE || !journal->exec("COMMIT")) {
            *error = QStringLiteral("cannot create the journal %1: %2").arg(path, sqliteText(db));
            return nullptr;
        }
    } else if (applicationId != kApplicationId) {
        return refuse(QStringLiteral("is not a kzm-gateway journal (an SQLite file of something else)"));
    }
    if (journal->queryNumber("PRAGMA user_version") != kFormat)
        return refuse(QStringLiteral("is of another format than this gateway writes"));
    {
        Statement check;
        // quick_check answers with a single row "ok", or with rows describing the damage, of which
        // the first is reported.
        if (!journal->prepare("PRAGMA quick_check", &check.handle) || sqlite3_step(check.handle) != SQLITE_ROW)
            return refuse(QStringLiteral("is damaged (%1)").arg(sqliteText(db)));
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check.handle, 0)));
        if (verdict != QLatin1String("ok"))
            return refuse(QStringLiteral("is damaged (%1)").arg(verdict.left(200)));
    }
    Statement owner;
    if (!journal->prepare("SELECT value FROM meta WHERE key = 'line'", &owner.handle) || sqlite3_step(owner.handle) != SQLITE_ROW)
        return refuse(QStringLiteral("is damaged (it names no line)"));
    const QString written = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(owner.handle, 0)));
    if (written != line)
        return refuse(QStringLiteral("belongs to another line (%1), not to this gateway's (%2)").arg(written, line));
    // The WAL: appends are synced (FULL) as each is made; removals need not
    // be (see remove()). It is folded into the file and cut back whenever
    // it holds a share of the limit, so that both files together stay
    // within the limit and that share.
    const qint64 walBytes = std::max<qint64>(limits.maxBytes / kRoomShare, 65536);
    const QByteArray walSetup = "PRAGMA journal_mode=WAL;PRAGMA journal_size_limit=" + QByteArray::number(walBytes)
                                + ";PRAGMA wal_autocheckpoint=" + QByteArray::number(walBytes / 4096) + ";";
    if (!journal->exec(walSetup.constData())) {
        *error = QStringLiteral("cannot set up the journal %1: %2").arg(path, sqliteText(db));
        return nullptr;
    }
    journal->m_count = journal->queryNumber("SELECT count(*) FROM entries");
    journal->m_dropped = journal->queryNumber("SELECT value FROM meta WHERE key = 'dropped'");
    if (journal->m_count < 0 || journal->m_dropped < 0)
        return refuse(QStringLiteral("is damaged (%1)").arg(sqliteText(db)));
    return journal;
}

void Journal::logFailure(const char *what)
{
    logLine(QStringLiteral("the journal %1 failed to %2: %3").arg(m_path, QLatin1String(what), sqliteText(m_db)));
}

// Stores all the messages or none, under one time. The limits are applied after the commit, so the
// file can briefly exceed its size, and a failure to drop does not turn the result into false.
bool Journal::append(const QVector<MqttMessage> &messages, qint64 nowMs)
{
    if (messages.isEmpty())
        return true;
    Statement insert;
    // synchronous cannot change inside a transaction, so it is set before BEGIN. It stays in force
    // on the connection, which is why append and the removals each set their own.
    bool ok = exec("PRAGMA synchronous=FULL") && exec("BEGIN")
              && prepare("INSERT INTO entries(at_ms, topic, payload, qos, retain, expiry_s) VALUES (?, ?, ?, ?, ?, ?)",
                         &insert.handle);
    for (int i = 0; ok && i < messages.size(); ++i) {
        const MqttMessage &message = messages[i];
        // SQLITE_STATIC avoids a copy: the messages stay untouched until the step has run.
        // constData() is not null even for an empty payload, so that is stored as a zero-length
        // blob and passes NOT NULL.
        ok = sqlite3_bind_int64(insert.handle, 1, nowMs) == SQLITE_OK
             && sqlite3_bind_blob(insert.handle, 2, message.topic.constData(), message.topic.size(), SQLITE_STATIC) == SQLITE_OK
             && sqlite3_bind_blob(insert.handle, 3, message.payload.constData(), message.payload.size(), SQLITE_STATIC) == SQLITE_OK
             && sqlite3_bind_int(insert.handle, 4, message.qos) == SQLITE_OK
             && sqlite3_bind_int(insert.handle, 5, message.retain ? 1 : 0) == SQLITE_OK
             && sqlite3_bind_int(insert.handle, 6, message.expiryS) == SQLITE_OK
             && sqlite3_step(insert.handle) == SQLITE_DONE && sqlite3_reset(insert.handle) == SQLITE_OK;
    }
    if (!ok || !exec("COMMIT")) {
        // Logged before the ROLLBACK, which would replace the error text.
        logFailure("keep what could not be sent");
        exec("ROLLBACK");
        return false;
    }
    m_count += messages.size();
    enforceLimits(nowMs);
    return true;
}

// Deleting entries leaves free pages in the file instead of shrinking it. They are subtracted
// because new entries reuse them; otherwise a journal once full would go on dropping. 1000 pages
// with 200 free, at 4096 bytes each, count as 3276800 bytes.
qint64 Journal::usedBytes()
{
    return (queryNumber("PRAGMA page_count") - queryNumber("PRAGMA freelist_count")) * queryNumber("PRAGMA page_size");
}

void Journal::enforceLimits(qint64 nowMs)
{
    if (nowMs - m_ageCheckedAtMs >= kAgeCheckEveryMs) {
        m_ageCheckedAtMs = nowMs;
        const qint64 cutoff = nowMs - m_limits.maxAgeS * 1000;
        Statement oldest;
        qint64 expired = 0;
        // Oldest first: ids follow the time they were made in.
        if (prepare("SELECT count(*) FROM (SELECT at_ms FROM entries ORDER BY id LIMIT ?) WHERE at_ms < ?", &oldest.handle)) {
            sqlite3_bind_int(oldest.handle, 1, kAgeCutBatch);
            sqlite3_bind_int64(oldest.handle, 2, cutoff);
            if (sqlite3_step(oldest.handle) == SQLITE_ROW)
                expired = sqlite3_column_int64(oldest.handle, 0);
        }
        if (expired > 0)
            dropOldest(expired, QStringLiteral("older than %1 s (--journal-max-age)").arg(m_limits.maxAgeS));
    }
    // Measured after the age cut, which may already have made enough room. The test of m_count
    // also guards the division below.
    const qint64 used = usedBytes();
    if (used <= m_limits.maxBytes || m_count <= 0)
        return;
    const qint64 target = m_limits.maxBytes - m_limits.maxBytes / kRoomShare;
    // Sizes are estimated from the average entry, rounded up. With maxBytes 1638400 the target is
    // 1536000; 1654784 bytes used by 3232 entries give 512 each, so 118784 bytes too many means
    // dropping 232.
    const qint64 perEntry = std::max<qint64>(1, used / m_count);
    const qint64 entries = std::min(m_count, (used - target + perEntry - 1) / perEntry);
    dropOldest(entries, QStringLiteral("the journal is full (--journal-max-size %1 bytes)").arg(m_limits.maxBytes));
}

void Journal::dropOldest(qint64 entries, const QString &why)
{
    Statement drop;
    Statement counter;
    // The deletion and the stored dropped count share a transaction, so the count stays true
    // across a restart.
    const bool ok = exec("BEGIN")
                    && prepare("DELETE FROM entries WHERE id IN (SELECT id FROM entries ORDER BY id LIMIT ?)", &drop.handle)
                    && sqlite3_bind_int64(drop.handle, 1, entries) == SQLITE_OK && sqlite3_step(drop.handle) == SQLITE_DONE;
    // Read before the UPDATE, which would overwrite it. It can be less than was asked for.
    const int gone = ok ? sqlite3_changes(m_db) : 0;
    if (!ok || !prepare("UPDATE meta SET value = value + ? WHERE key = 'dropped'", &counter.handle)
        || sqlite3_bind_int64(counter.handle, 1, gone) != SQLITE_OK || sqlite3_step(counter.handle) != SQLITE_DONE
        || !exec("COMMIT")) {
        logFailure("drop its oldest entries");
        exec("ROLLBACK");
        return;
    }
    m_count -= gone;
    m_dropped += gone;
    logLine(QStringLiteral("dropped the %1 oldest entries of the journal %2, %3: %4 dropped so far, %5 kept")
                .arg(gone).arg(m_path, why).arg(m_dropped).arg(m_count));
}

// Pass the last id received to get the next batch, or 0 to start, since ids begin at 1. An empty
// result means the end, or a query that could not be prepared, which is logged.
QVector<JournalEntry> Journal::after(qint64 afterId, int limit)
{
    QVector<JournalEntry> entries;
    Statement query;
    if (!prepare("SELECT id, at_ms, topic, payload, qos, retain, expiry_s FROM entries WHERE id > ? ORDER BY id LIMIT ?",
                 &query.handle)
        || sqlite3_bind_int64(query.handle, 1, afterId) != SQLITE_OK || sqlite3_bind_int(query.handle, 2, limit) != SQLITE_OK) {
        logFailure("read its entries");
        return entries;
    }
    // Copies the bytes, as SQLite's pointer is valid only until the next step. A zero-length blob
    // gives a null pointer and so an empty array.
    const auto bytes = [&](int column) {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(query.handle, column)),
                          sqlite3_column_bytes(query.handle, column));
    };
    while (sqlite3_step(query.handle) == SQLITE_ROW) {
        JournalEntry entry;
        entry.id = sqlite3_column_int64(query.handle, 0);
        entry.atMs = sqlite3_column_int64(query.handle, 1);
        entry.message.topic = bytes(2);
        entry.message.payload = bytes(3);
        entry.message.qos = sqlite3_column_int(query.handle, 4);
        entry.message.retain = sqlite3_column_int(query.handle, 5) != 0;
        entry.message.expiryS = sqlite3_column_int(query.handle, 6);
        entries.append(entry);
    }
    return entries;
}

void Journal::remove(const QVector<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    // Not synced: a removal that a power cut takes back only delivers that
    // entry once more, which an unacknowledged one may be anyway.
    Statement erase;
    bool ok = exec("PRAGMA synchronous=NORMAL") && exec("BEGIN") && prepare("DELETE FROM entries WHERE id = ?", &erase.handle);
    qint64 gone = 0;
    for (int i = 0; ok && i < ids.size(); ++i) {
        ok = sqlite3_bind_int64(erase.handle, 1, ids[i]) == SQLITE_OK && sqlite3_step(erase.handle) == SQLITE_DONE
             && sqlite3_reset(erase.handle) == SQLITE_OK;
        // An id that the limits have already dropped changes no row and adds 0, so m_count stays
        // right.
        gone += ok ? sqlite3_changes(m_db) : 0;
    }
    if (!ok || !exec("COMMIT")) {
        logFailure("remove what the broker acknowledged");
        exec("ROLLBACK");
        return;
    }
    m_count -= gone;
}

// Removes every entry up to and including lastId, so all of them must be done with, not just the
// last. A single DELETE is its own transaction and needs no BEGIN or ROLLBACK.
void Journal::removeUpTo(qint64 lastId)
{
    Statement erase;
    if (!exec("PRAGMA synchronous=NORMAL") || !prepare("DELETE FROM entries WHERE id <= ?", &erase.handle)
        || sqlite3_bind_int64(erase.handle, 1, lastId) != SQLITE_OK || sqlite3_step(erase.handle) != SQLITE_DONE) {
        logFailure("remove what the broker acknowledged");
        return;
    }
    m_count -= sqlite3_changes(m_db);
}
