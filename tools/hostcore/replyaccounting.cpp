#include "replyaccounting.h"

#include "replyframing.h"

#include <algorithm>

namespace {

bool startsReply(char byte)
{
    return byte == kStx || byte == kAck || byte == kNak;
}

} // namespace

bool ReplyAccounting::inStepFor(const QByteArray &frame, bool resend) const
{
    if (m_doubt || syncOwed())
        return false;
    return m_owed.empty()
           || (resend && std::all_of(m_owed.begin(), m_owed.end(), [&](const Owed &owed) { return owed.frame == frame; }));
}

void ReplyAccounting::trySent(const QByteArray &frame, int replyLength, qint64 atNs)
{
    m_owed.push_back({frame, int(frame.size()), replyLength, atNs, 0});
    trim();
}

void ReplyAccounting::received(const QByteArray &bytes, qint64 atNs)
{
    if (bytes.isEmpty())
        return;
    m_pending += bytes;
    m_arrivals.emplace_back(int(m_pending.size()), atNs);
}

qint64 ReplyAccounting::arrivalOf(int end) const
{
    for (const auto &chunk : m_arrivals) {
        if (chunk.first >= end)
            return chunk.second;
    }
    return m_arrivals.empty() ? 0 : m_arrivals.back().second;
}

void ReplyAccounting::dropBytes(int count)
{
    m_pending.remove(0, count);
    while (!m_arrivals.empty() && m_arrivals.front().first <= count)
        m_arrivals.pop_front();
    for (auto &chunk : m_arrivals)
        chunk.first -= count;
}

bool ReplyAccounting::syncOwed() const
{
    return std::any_of(m_owed.begin(), m_owed.end(), [](const Owed &owed) { return owed.syncBytes != 0; });
}

// The reply of the entry at `index`: everything owed before it is over (its
// reply lost, since replies come in order).
ReplyAccounting::Reply ReplyAccounting::answer(std::size_t index, const QByteArray &bytes, qint64 arrivalNs)
{
    const Owed tried = m_owed[index];
    m_owed.erase(m_owed.begin(), m_owed.begin() + std::ptrdiff_t(index) + 1);
    Reply reply;
    reply.bytes = bytes;
    reply.requestLength = tried.requestLength;
    reply.replyLength = tried.replyLength;
    reply.sentNs = tried.sentNs;
    reply.turnNs = std::max(tried.sentNs, m_lastReplyNs);
    reply.arrivalNs = arrivalNs;
    reply.sync = tried.syncBytes != 0;
    reply.late = !reply.sync
                 && std::any_of(m_owed.begin(), m_owed.end(), [&](const Owed &owed) { return owed.frame == tried.frame; });
    m_lastReplyNs = arrivalNs;
    return reply;
}

bool ReplyAccounting::awaits(const QByteArray &frame) const
{
    return !m_owed.empty() && !m_doubt && !syncOwed() && m_owed.front().frame == frame;
}

bool ReplyAccounting::takeReply(const QByteArray &frame, Reply *reply)
{
    if (!awaits(frame))
        return false;
    const int span = replySpan(m_pending, m_owed.front().replyLength);
    if (span == 0)
        return false;
    const qint64 previousReplyNs = m_lastReplyNs;
    m_taken = m_owed.front();
    // The last try owed takes what follows its reply up to the next one's
    // STX: an over-long reply reaches the driver's length check whole.
    const int nextReply = m_pending.indexOf(kStx, span);
    const int taken = m_owed.size() > 1 ? span : nextReply < 0 ? int(m_pending.size()) : nextReply;
    *reply = answer(0, m_pending.left(taken), arrivalOf(span));
    // The verdict decides whether it counts as the reply before the next.
    m_lastReplyNs = previousReplyNs;
    m_takenArrivalNs = reply->arrivalNs;
    dropBytes(taken);
    m_took = true;
    return true;
}

void ReplyAccounting::judged(bool answer)
{
    if (!m_took)
        return;
    m_took = false;
    if (answer) {
        m_lastReplyNs = m_takenArrivalNs;
        return;
    }
    m_owed.push_front(m_taken);
    m_doubt = true;
}

QByteArray ReplyAccounting::takeStray()
{
    if (!m_owed.empty() || m_pending.isEmpty())
        return QByteArray();
    const QByteArray stray = m_pending;
    dropBytes(int(m_pending.size()));
    m_doubt = true;
    return stray;
}

int ReplyAccounting::nextSyncBytes() const
{
    const auto taken = [&](int bytes) {
        return std::any_of(m_owed.begin(), m_owed.end(), [&](const Owed &owed) {
            return owed.replyLength == syncReplyLength(bytes) || owed.syncBytes == bytes;
        });
    };
    for (int bytes = 1; bytes <= kSyncMaxBytes; ++bytes) {
        if (!taken(bytes))
            return bytes;
    }
    // Every length is owed: the oldest sync request's again. Its reply, if it
    // comes, is taken for the older one first, so this one's is never
    // mistaken for it; the worst is one more sync request.
    return std::find_if(m_owed.begin(), m_owed.end(), [](const Owed &owed) { return owed.syncBytes != 0; })->syncBytes;
}

void ReplyAccounting::syncSent(int byteCount, qint64 atNs)
{
    m_owed.push_back({QByteArray(), int(syncRequest(byteCount).size()), syncReplyLength(byteCount), atNs, byteCount});
    m_doubt = true;
    trim();
}

void ReplyAccounting::trim()
{
    // Far more than any controller or serial server holds: a line that
    // has answered nothing for that long is not holding them.
    while (m_owed.size() > kMostOwed)
        m_owed.pop_front();
}

// A data reply starting at `at`, of a length something owed asked for:
// taken as the answer of the first such entry.
bool ReplyAccounting::scanDataReply(int at, QVector<Reply> *items, int *used, bool *caughtUp)
{
    const char *start = m_pending.constData() + at;
    const int left = int(m_pending.size()) - at;
    for (std::size_t i = 0; i < m_owed.size(); ++i) {
        const int length = m_owed[i].replyLength;
        if (length < kShortestDataReply || length > left || !isWholeDataReply(start, length))
            continue;
        items->append(answer(i, m_pending.mid(at, length), arrivalOf(at + length)));
        *used = length;
        // In step when what is still owed are tries of one request, sent
        // behind it: replies of several would be told apart by length alone.
        *caughtUp = items->last().sync && !syncOwed()
                    && std::all_of(m_owed.begin(), m_owed.end(), [&](const Owed &owed) { return owed.frame == m_owed.front().frame; });
        return true;
    }
    return false;
}

// Whether the STX at `at` may begin a reply still on its way: some owed
// length reaches past what came, and nothing that came after it breaks the
// frame.
bool ReplyAccounting::couldStillComplete(int at) const
{
    const int left = int(m_pending.size()) - at;
    return std::any_of(m_owed.begin(), m_owed.end(), [&](const Owed &owed) {
        const int length = owed.replyLength;
        if (length < kShortestDataReply || length <= left)
            return false;
        for (int i = 1; i < left; ++i) {
            const char byte = m_pending.at(at + i);
            if (byte < ' ' && !(byte == kEtx && i == length - 3))
                return false;
        }
        return true;
    });
}

// Runs of discarded bytes, a new one at each STX: a broken reply each.
void ReplyAccounting::discardByte(int at, QVector<Reply> *items)
{
    if (items->isEmpty() || !items->last().discarded || m_pending.at(at) == kStx) {
        Reply run;
        run.discarded = true;
        items->append(run);
    }
    items->last().bytes += m_pending.at(at);
    items->last().arrivalNs = arrivalOf(at + 1);
}

bool ReplyAccounting::scan(QVector<Reply> *items)
{
    int at = 0;
    bool caughtUp = false;
    while (at < m_pending.size() && !caughtUp) {
        const char byte = m_pending.at(at);
        int used = 1;
        bool placed = false;
        if ((byte == kAck || byte == kNak) && !m_owed.empty() && m_owed.front().syncBytes == 0) {
            // One byte tells no length: the oldest owed try's, if a try is
            // oldest; never a sync request's answer.
            items->append(answer(0, m_pending.mid(at, 1), arrivalOf(at + 1)));
            placed = true;
        } else if (byte == kStx) {
            placed = scanDataReply(at, items, &used, &caughtUp);
            if (!placed && couldStillComplete(at))
                break;
        }
        // Otherwise noise, a reply broken on the way, or something nobody is
        // owed.
        if (!placed)
            discardByte(at, items);
        at += used;
    }
    // What trails the sync request's reply ahead of the next reply's first
    // byte (the rest of an over-long one) answers nothing.
    while (caughtUp && at < m_pending.size() && !startsReply(m_pending.at(at)))
        discardByte(at++, items);
    dropBytes(at);
    if (!caughtUp)
        return false;
    m_doubt = false;
    return true;
}
