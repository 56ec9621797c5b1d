#include "replyaccounting.h"

#include "replyframing.h"

#include <algorithm>
#include <cstddef>

bool ReplyAccounting::maySend(const QByteArray &frame, bool resend) const
{
    return !m_doubt && m_syncs.empty() && (m_tries.empty() || (resend && frame == m_frame));
}

void ReplyAccounting::trySent(const QByteArray &frame, int replyLength, qint64 atNs)
{
    if (m_tries.empty())
        m_frame = frame;
    m_tries.push_back({int(frame.size()), replyLength, atNs, 0});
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

ReplyAccounting::Reply ReplyAccounting::answer(std::deque<Try> *queue, const QByteArray &bytes, qint64 arrivalNs)
{
    const Try tried = queue->front();
    queue->pop_front();
    Reply reply;
    reply.bytes = bytes;
    reply.requestLength = tried.requestLength;
    reply.replyLength = tried.replyLength;
    reply.sentNs = tried.sentNs;
    reply.turnNs = std::max(tried.sentNs, m_lastReplyNs);
    reply.arrivalNs = arrivalNs;
    reply.sync = tried.syncBytes != 0;
    reply.late = !reply.sync && !queue->empty();
    m_lastReplyNs = arrivalNs;
    return reply;
}

bool ReplyAccounting::takeReply(Reply *reply)
{
    if (m_tries.empty() || m_doubt)
        return false;
    const int span = replySpan(m_pending, m_tries.front().replyLength);
    if (span == 0)
        return false;
    const qint64 previousReplyNs = m_lastReplyNs;
    m_taken = m_tries.front();
    const bool last = m_tries.size() == 1;
    const int taken = last ? int(m_pending.size()) : span;
    *reply = answer(&m_tries, m_pending.left(taken), arrivalOf(span));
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
    m_tries.push_front(m_taken);
    m_doubt = true;
}

QByteArray ReplyAccounting::takeStray()
{
    if (!m_tries.empty() || !m_syncs.empty() || m_pending.isEmpty())
        return QByteArray();
    const QByteArray stray = m_pending;
    dropBytes(int(m_pending.size()));
    m_doubt = true;
    return stray;
}

int ReplyAccounting::nextSyncBytes() const
{
    const auto taken = [&](int bytes) {
        const int length = syncReplyLength(bytes);
        for (const Try &tried : m_tries) {
            if (tried.replyLength == length)
                return true;
        }
        for (const Try &sync : m_syncs) {
            if (sync.syncBytes == bytes)
                return true;
        }
        return false;
    };
    for (int bytes = 1; bytes <= kSyncMaxBytes; ++bytes) {
        if (!taken(bytes))
            return bytes;
    }
    // Every length is owed: the oldest sync request, unanswered for longest,
    // gives up its own.
    return m_syncs.front().syncBytes;
}

void ReplyAccounting::syncSent(int byteCount, qint64 atNs)
{
    m_syncs.erase(std::remove_if(m_syncs.begin(), m_syncs.end(),
                                 [&](const Try &sync) { return sync.syncBytes == byteCount; }),
                  m_syncs.end());
    m_syncs.push_back({int(syncRequest(byteCount).size()), syncReplyLength(byteCount), atNs, byteCount});
    m_doubt = true;
}

// A data reply starting at `at` of a length something owed asked for:
// appended to *replies, its length in *used. A sync request's reply ends
// everything sent before it.
bool ReplyAccounting::scanOne(int at, QVector<Reply> *items, int *used)
{
    const char *start = m_pending.constData() + at;
    const int left = int(m_pending.size()) - at;
    if (!m_tries.empty()) {
        const int length = m_tries.front().replyLength;
        if (length >= kShortestDataReply && length <= left && isWholeDataReply(start, length)) {
            items->append(answer(&m_tries, m_pending.mid(at, length), arrivalOf(at + length)));
            *used = length;
            return true;
        }
    }
    for (std::size_t i = 0; i < m_syncs.size(); ++i) {
        const int length = m_syncs[i].replyLength;
        if (length > left || !isWholeDataReply(start, length))
            continue;
        m_tries.clear();
        m_syncs.erase(m_syncs.begin(), m_syncs.begin() + std::ptrdiff_t(i));
        items->append(answer(&m_syncs, m_pending.mid(at, length), arrivalOf(at + length)));
        *used = length;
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
    const auto fits = [&](int length) {
        if (length < kShortestDataReply || length <= left)
            return false;
        for (int i = 1; i < left; ++i) {
            const char byte = m_pending.at(at + i);
            if (byte < ' ' && !(byte == kEtx && i == length - 3))
                return false;
        }
        return true;
    };
    if (!m_tries.empty() && fits(m_tries.front().replyLength))
        return true;
    return std::any_of(m_syncs.begin(), m_syncs.end(), [&](const Try &sync) { return fits(sync.replyLength); });
}

void ReplyAccounting::discardByte(int at, QVector<Reply> *items)
{
    if (items->isEmpty() || !items->last().discarded) {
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
    while (at < m_pending.size()) {
        const char byte = m_pending.at(at);
        int used = 0;
        if ((byte == kAck || byte == kNak) && !m_tries.empty()) {
            items->append(answer(&m_tries, m_pending.mid(at, 1), arrivalOf(at + 1)));
            used = 1;
        } else if (byte == kStx && scanOne(at, items, &used)) {
            caughtUp = items->last().sync && m_syncs.empty();
        } else if (byte == kStx && couldStillComplete(at)) {
            break;
        } else {
            // Noise, a reply broken on the way, or something nobody is owed.
            discardByte(at, items);
            caughtUp = false;
            used = 1;
        }
        at += used;
    }
    dropBytes(at);
    if (!caughtUp || !m_pending.isEmpty())
        return false;
    m_doubt = false;
    return true;
}
