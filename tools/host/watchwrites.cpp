/*
 * Turns keystrokes into queued writes and follows each one to its result. key edits m_typed, and
 * Enter hands the line to submit, which parses each word, queues its requests on the link and adds
 * an entry. collect later replaces the "writing" of that entry with the outcome. m_entryOfJob ties
 * the link's job ids to entry serials, and pending is true while it holds any.
 */
#include "watchwrites.h"

#include "pieces.h"
#include "writeoutcome.h"

namespace {

constexpr char kBackspace = '\x08';
constexpr char kDelete = '\x7f';
constexpr char kEscape = '\x1b';
constexpr char kClearLine = '\x15';  // Ctrl-U

} // namespace

WatchWrites::WatchWrites(const DriverApi &api, LinkService *link, int language, WordOrder wordOrder)
    : m_api(api), m_link(link), m_language(language), m_wordOrder(wordOrder)
{
}

bool WatchWrites::key(char c)
{
    // ESC [ ... final byte, or ESC O x: an arrow or function key. A bare
    // Escape is ignored, the key after it taken as it is.
    if (m_escape == 1) {
        m_escape = (c == '[' || c == 'O') ? 2 : 0;
        if (m_escape == 2)
            return false;
    }
    // For ESC [ 1 5 ~ the digits lie below 0x40 and keep the state at 2, and '~' ends it, so
    // nothing of the sequence reaches m_typed.
    if (m_escape == 2) {
        if (c >= 0x40 && c <= 0x7E)
            m_escape = 0;
        return false;
    }
    if (c == '\r' || c == '\n') {
        const QString text = m_typed.trimmed();
        m_typed.clear();
        if (!text.isEmpty())
            submit(text);
        return true;
    }
    // Terminals send one code or the other for the Backspace key. On an empty line chop does
    // nothing.
    if (c == kBackspace || c == kDelete) {
        m_typed.chop(1);
        return true;
    }
    if (c == kEscape) {
        m_escape = 1;
        return false;
    }
    if (c == kClearLine) {
        m_typed.clear();
        return true;
    }
    // Bytes above 0x7E fail one of the two comparisons whether char is signed or not, so only
    // printable ASCII is added.
    if (c < 0x20 || c > 0x7E || m_typed.size() >= kLongestLine)
        return false;
    m_typed.append(QLatin1Char(c));
    return true;
}

void WatchWrites::submit(const QString &text)
{
    // Each word stands alone: one that cannot be parsed or queued gets its own entry and does not
    // stop those after it.
    for (const QString &one : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        WriteItem item;
        QString error;
        if (!parseWrite(m_api, one, m_language, &item, &error, m_wordOrder)) {
            addEntry(error, QString());  // the error names the text
            continue;
        }
        QString reason;
        if (m_link->portLost(&reason) || !m_link->isOpen() || m_link->linkDown()) {
            addEntry(item.text, QStringLiteral("not written: the link is down"));
            continue;
        }
        // One job covers all the requests a write is cut into; 0 means it was not queued.
        const int job = m_link->queueWrites(writeRequests(item, m_link->maxFrameCount()), &error);
        if (job == 0)
            addEntry(item.text, QStringLiteral("not written: ") + error);
        else
            addEntry(item.text, QStringLiteral("writing"), job);
    }
}

bool WatchWrites::collect()
{
    const QVector<RequestTracker::Job> ended = m_link->takeFinishedWrites();
    for (const RequestTracker::Job &job : ended) {
        // take also removes the job, which is what lets pending turn false. The entry may have
        // left the screen by now; then no serial matches and the outcome is dropped.
        const int serial = m_entryOfJob.take(job.id);
        WriteOutcome outcome;
        for (const RequestTracker::PieceOutcome &piece : job.pieces)
            outcome.add(piece.status, piece.sent, piece.lastFailure);
        for (Entry &entry : m_entries) {
            if (entry.serial == serial)
                entry.result = outcomeText(outcome);
        }
    }
    return !ended.isEmpty();
}

void WatchWrites::addEntry(const QString &text, const QString &result, int job)
{
    // Jobs refer to serials because removeFirst shifts positions. A fourth entry pushes out the
    // first, but its job stays in m_entryOfJob and still counts as pending.
    const Entry entry{text, result, m_nextSerial++};
    if (job != 0)
        m_entryOfJob.insert(job, entry.serial);
    m_entries.append(entry);
    if (m_entries.size() > kShownResults)
        m_entries.removeFirst();
}

QStringList WatchWrites::lines(bool prompt) const
{
    QStringList lines;
    for (const Entry &entry : m_entries)
        lines.append(QStringLiteral("write ") + entry.text + (entry.result.isEmpty() ? QString() : QStringLiteral("  ") + entry.result));
    if (prompt) {
        lines.append(m_typed.isEmpty() ? QStringLiteral("write> (type D10=5 and Enter)")
                                       : QStringLiteral("write> ") + m_typed + QLatin1Char('_'));
    }
    return lines;
}
