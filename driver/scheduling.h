#ifndef TARVELLO_KZM_SCHEDULING_H
#define TARVELLO_KZM_SCHEDULING_H

#include <tarvello_kzm/records.h>

#include <QtCore/QVector>

// Where the request in flight came from.
enum RequestSource : qint32 {
    SourceReadList = 0,
    SourceWriteList = 1,
    SourceOnceReadList = 2,
    SourceNone = 100,
};

// The built requests not yet answered (SendList). It holds at most one: a
// new one is queued only when it is empty. Its reserved slot is reused, so
// the address handed to the host stays put and the request cycle allocates
// nothing for the queue itself. Emptied with remove(), never clear(): Qt 4's
// clear() frees the slot.
class RequestQueue
{
public:
    RequestQueue() { m_requests.reserve(1); }

    bool isEmpty() const { return m_requests.isEmpty(); }
    int size() const { return m_requests.size(); }
    const ComFrame &first() const { return m_requests.first(); }
    const ComFrame &at(int i) const { return m_requests.at(i); }
    // The request to hand to the host.
    ComFrame *head() { return &m_requests.first(); }

    // Appends a request and prepares the reply counters: one good reply
    // completes it.
    void queue(ComFrame &&request, ComInfo &info)
    {
        m_requests.append(std::move(request));
        info.repliesDone = 0;
        info.repliesNeeded = 1;
    }
    void dropHead() { m_requests.remove(0); }
    void dropAll() { m_requests.remove(0, m_requests.size()); }

private:
    QVector<ComFrame> m_requests;
};

// The scheduling state: the list the request in flight came from and the
// consecutive turns given to the write and one-time read lists.
struct Turns
{
    qint32 currentSource = SourceNone;
    qint32 writeTurns = 0;
    qint32 onceReadTurns = 0;
};

// Most consecutive turns of the write or one-time read list.
constexpr int kMaxTurns = 5;

// Chooses the list the next turn serves and counts the turn: writes first,
// then one-time reads, each for at most kMaxTurns turns in a row, so that
// neither can starve the cyclic reads; a cyclic read turn, or a turn with
// nothing to serve (SourceNone), starts the count again.
RequestSource TakeTurn(Turns &turns, bool writesWaiting, bool onceReadsWaiting, bool readsWaiting);

#endif
