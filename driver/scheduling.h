#ifndef TARVELLO_KZM_SCHEDULING_H
#define TARVELLO_KZM_SCHEDULING_H

#include <tarvello_kzm/records.h>

struct RegisterKind;

// Where the request in flight came from.
enum RequestSource : qint32 {
    SourceReadList = 0,
    SourceWriteList = 1,
    SourceOnceReadList = 2,
    SourceNone = 100,
};

// The built requests not yet answered (SendList). It holds at most one: a
// new one is queued only when it is empty. The request lives in one slot
// that every build fills again, so the address handed to the host stays put
// and the request cycle allocates nothing, and the slot is never erased.
// Beside the request it keeps the register kind its builder found, for the
// reply's decoding.
//
// A slot may also hold a prepared request: one built ahead for the next turn
// (see Tarvello_Kzm::prepareNextRead), not queued until ComCommunication
// hands it out.
class RequestQueue
{
public:
    bool isEmpty() const { return m_state != State::Queued; }
    int size() const { return m_state == State::Queued ? 1 : 0; }
    const ComFrame &first() const { return m_request; }
    // The request to hand to the host.
    ComFrame *head() { return &m_request; }
    const RegisterKind &headKind() const { return *m_kind; }

    // Where the next request is built, while nothing is queued.
    ComFrame *slot() { return &m_request; }
    // The kind of the request built last when `regName` is its variable's
    // very name (shared, not only equal): the same list entry built again
    // needs no lookup. Null otherwise.
    const RegisterKind *kindOfSameName(const QString &regName) const
    {
        return m_kind && m_request.var.regName.isSharedWith(regName) ? m_kind : nullptr;
    }

    // Queues the request built in the slot and prepares the reply counters:
    // one good reply completes it.
    void queue(const RegisterKind *kind, ComInfo &info)
    {
        m_kind = kind;
        m_state = State::Queued;
        info.repliesDone = 0;
        info.repliesNeeded = 1;
    }
    void dropHead() { m_state = State::Empty; }
    void dropAll() { m_state = State::Empty; }

    // The request built in the slot, kept for the next turn.
    void prepare(const RegisterKind *kind)
    {
        m_kind = kind;
        m_state = State::Prepared;
    }
    bool isPrepared() const { return m_state == State::Prepared; }
    void queuePrepared(ComInfo &info) { queue(m_kind, info); }
    void dropPrepared() { m_state = State::Empty; }

private:
    enum class State { Empty, Prepared, Queued };

    ComFrame m_request;
    const RegisterKind *m_kind = nullptr;
    State m_state = State::Empty;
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
