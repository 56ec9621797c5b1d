#ifndef KZM_HOST_REPLYACCOUNTING_H
#define KZM_HOST_REPLYACCOUNTING_H

#include <QtCore/QByteArray>
#include <QtCore/QVector>
#include <QtCore/qglobal.h>

#include <cstddef>
#include <deque>
#include <utility>

// Which reply belongs to which request, with no I/O: the loop reports what
// it sent, what came in and how the driver judged each reply; this says
// what a reply answers and when one may be taken as a request's answer.
//
// Replies carry no address and come in the order of their requests, each
// once or not at all. What was sent stays owed until its reply, or the
// reply of something sent after it, has come; nothing is ever written off
// by the clock. Then:
// - tries of one request may go out while earlier tries of it are owed, and
//   the first reply that comes answers the oldest: every try asked the same;
// - a reply that fails the driver's checks settles nothing (it may be noise,
//   and the real reply still on its way) and puts the line in doubt, as do
//   bytes that come when nothing is owed, or the tries of another request
//   still owed when a new one goes out;
// - in doubt, the loop sends a sync request whose reply length nothing owed
//   has, and the request right behind it. Replies are told by their length,
//   each taken as the answer of the first thing owed that asked for that
//   length; once the latest sync request's reply has come, everything sent
//   before it is over, and when what is behind it are tries of one request,
//   the line is in step for it, whatever the backlog was.
class ReplyAccounting
{
public:
    // A reply told apart, or a run of bytes that answers nothing owed.
    struct Reply
    {
        QByteArray bytes;
        int requestLength = 0;
        int replyLength = 0;     // the length its request asked for
        qint64 sentNs = 0;       // when the try it answers went out
        qint64 turnNs = 0;       // when the controller could turn to it: that try out, the reply before it in
        qint64 arrivalNs = 0;    // its last byte in
        bool late = false;       // a later try of its request was owed when it came
        bool sync = false;       // it answers a sync request
        bool discarded = false;  // not a reply: bytes that answer nothing owed
    };

    // Whether the line is in step for a try of `frame`; `resend`: it is the
    // same request tried again (a new request of the same frame may not take
    // the replies of the last one's leftover tries).
    bool inStepFor(const QByteArray &frame, bool resend) const;
    void trySent(const QByteArray &frame, int replyLength, qint64 atNs);

    // Bytes in, the last of them at `atNs`.
    void received(const QByteArray &bytes, qint64 atNs);

    // In step: the reply of the oldest owed try, a try of `frame`, once it is
    // complete, taken out of what came; with no other try owed, what came
    // after it too, so that an over-long reply reaches the driver's length
    // check.
    bool takeReply(const QByteArray &frame, Reply *reply);
    // In step with a try of `frame` the oldest owed: what comes next is
    // its reply.
    bool awaits(const QByteArray &frame) const;
    // What came that completes no reply yet.
    const QByteArray &pending() const { return m_pending; }
    // The driver's verdict on the reply taken: an answer (data, an
    // acknowledgement, a NAK) settles its try; a reply that failed its
    // checks settles nothing.
    void judged(bool answer);
    // Bytes that came while nothing is owed: set aside, the line in doubt.
    QByteArray takeStray();

    bool inDoubt() const { return m_doubt; }
    bool syncOwed() const;

    // The byte count of the next sync request: its reply length differs
    // from that of everything owed.
    int nextSyncBytes() const;
    void syncSent(int byteCount, qint64 atNs);

    // Tells what has come, in order, while the line is in doubt: replies of
    // what is owed, and runs of bytes that answer nothing owed (noise,
    // broken replies), marked discarded. True once the latest sync
    // request's reply has come with only tries of one request behind it;
    // what came after it is left for takeReply.
    bool scan(QVector<Reply> *items);

    // The most requests kept owed; the oldest beyond it are let go.
    static constexpr std::size_t kMostOwed = 4096;

private:
    struct Owed
    {
        QByteArray frame;  // empty for a sync request
        int requestLength;
        int replyLength;
        qint64 sentNs;
        int syncBytes;     // 0: a try of a request
    };

    bool scanDataReply(int at, QVector<Reply> *items, int *used, bool *caughtUp);
    bool couldStillComplete(int at) const;
    void discardByte(int at, QVector<Reply> *items);
    Reply answer(std::size_t index, const QByteArray &bytes, qint64 arrivalNs);
    void dropBytes(int count);
    void trim();
    qint64 arrivalOf(int end) const;

    std::deque<Owed> m_owed;  // in the order sent
    QByteArray m_pending;
    // Where each chunk that came ends in m_pending, and when it came.
    std::deque<std::pair<int, qint64>> m_arrivals;
    qint64 m_lastReplyNs = -1;
    bool m_doubt = false;
    bool m_took = false;  // a reply was taken and awaits its verdict
    Owed m_taken = {};
    qint64 m_takenArrivalNs = 0;
};

#endif
