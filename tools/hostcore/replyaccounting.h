#ifndef KZM_HOST_REPLYACCOUNTING_H
#define KZM_HOST_REPLYACCOUNTING_H

#include <QtCore/QByteArray>
#include <QtCore/QVector>
#include <QtCore/qglobal.h>

#include <deque>

// Which reply belongs to which request, with no I/O: the loop reports what
// it sent, what came in and how the driver judged each reply; this says
// what a reply answers and when the loop may send.
//
// Replies carry no address and come in the order of their requests. So:
// - tries of one request may go out while earlier tries of it are owed,
//   and the first reply that comes answers the oldest: every try asked the
//   same;
// - a reply that fails the driver's checks settles nothing (it may be
//   noise, and the real reply still on its way), and puts the line in
//   doubt, as do bytes that come when nothing is owed;
// - a different request goes out only when nothing is owed and nothing is
//   in doubt. Otherwise the loop finds its step again: it sends a sync
//   request whose reply length no owed reply has, tells the replies that
//   come by their lengths, and once the latest sync request's reply has
//   come with nothing behind it, everything sent before is over: the line
//   is in step, whatever the backlog was.
class ReplyAccounting
{
public:
    // A reply told apart: what it answers and when it came.
    struct Reply
    {
        QByteArray bytes;
        int requestLength = 0;
        int replyLength = 0;   // the length its request asked for
        qint64 sentNs = 0;     // when the try it answers went out
        qint64 turnNs = 0;     // when the controller could turn to it: that try out, the reply before it in
        qint64 arrivalNs = 0;  // its last byte in
        bool late = false;     // a later try of its request was sent before it came
        bool sync = false;     // it answers a sync request
        bool discarded = false;  // not a reply: bytes that answer nothing owed
    };

    // True when a try of `frame` may go out now; `resend`: it is the same
    // request tried again (a request of the same frame after one that
    // completed may not take its leftover tries' replies).
    bool maySend(const QByteArray &frame, bool resend) const;
    void trySent(const QByteArray &frame, int replyLength, qint64 atNs);

    // Bytes in, the last of them at `atNs`.
    void received(const QByteArray &bytes, qint64 atNs);

    // The reply of the oldest owed try once it is complete, taken out of
    // what came; with no other try owed, what came after it too, so that an
    // over-long reply reaches the driver's length check.
    bool takeReply(Reply *reply);
    // What came that completes no reply yet.
    const QByteArray &pending() const { return m_pending; }
    // The driver's verdict on the reply taken: an answer (data, an
    // acknowledgement, a NAK) settles its try; a reply that failed its
    // checks settles nothing.
    void judged(bool answer);
    // Bytes that came while nothing is owed: set aside, the line in doubt.
    QByteArray takeStray();

    bool inDoubt() const { return m_doubt; }
    bool owesTries() const { return !m_tries.empty(); }
    int triesOwed() const { return int(m_tries.size()); }

    // The byte count of the next sync request: its reply length differs
    // from that of every request that may still be answered.
    int nextSyncBytes() const;
    void syncSent(int byteCount, qint64 atNs);
    bool syncOwed() const { return !m_syncs.empty(); }

    // Tells what has come while finding the step, in order: replies of owed
    // tries and of sync requests, and runs of bytes that answer nothing
    // owed (noise, broken replies), marked discarded. True once the line is
    // in step.
    bool scan(QVector<Reply> *items);

private:
    struct Try
    {
        int requestLength;
        int replyLength;
        qint64 sentNs;
        int syncBytes;  // 0: a try of the owed frame
    };

    bool scanOne(int at, QVector<Reply> *items, int *used);
    void discardByte(int at, QVector<Reply> *items);
    bool couldStillComplete(int at) const;
    Reply answer(std::deque<Try> *queue, const QByteArray &bytes, qint64 arrivalNs);
    void dropBytes(int count);
    qint64 arrivalOf(int end) const;

    QByteArray m_frame;          // the request whose tries are owed
    std::deque<Try> m_tries;     // its tries, oldest first
    std::deque<Try> m_syncs;     // sync requests since the line was last in step, oldest first
    QByteArray m_pending;
    // Where each chunk that came ends in m_pending, and when it came.
    std::deque<std::pair<int, qint64>> m_arrivals;
    qint64 m_lastReplyNs = -1;
    bool m_doubt = false;
    bool m_took = false;         // a reply was taken and awaits its verdict
    Try m_taken = {};
    qint64 m_takenArrivalNs = 0;
};

#endif
