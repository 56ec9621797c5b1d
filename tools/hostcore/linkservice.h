#ifndef KZM_HOST_LINKSERVICE_H
#define KZM_HOST_LINKSERVICE_H

#include "failurekind.h"
#include "freshness.h"
#include "hostsession.h"
#include "linkrules.h"
#include "registernames.h"
#include "requesttracker.h"
#include "variables.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

// What one step of the loop served, as a tool sees it.
struct LinkEvent
{
    enum class Kind { Idle, Read, Write };
    Kind kind = Kind::Idle;
    Exchange::Outcome outcome = Exchange::Outcome::Idle;
    FailureKind failure = FailureKind::None;  // of the last failed reply
    // The request as the driver built it: a read-list block or one write.
    QString regName;
    int address = 0;
    int count = 0;
    int dataBytes = 0;       // reads: the register bytes the request asked for
    qint64 responseNs = -1;  // -1: nothing came
    // Earlier failed replies that this exchange showed to be late replies
    // (the loop moves them from "no reply" when their answer comes).
    int lateReplies = 0;

    bool done() const { return outcome == Exchange::Outcome::Good || outcome == Exchange::Outcome::Abandoned; }
};

// The one owner of a line's life for every host tool: the session (settings
// handed to the driver, the line, the loop), the read list, the queued
// writes with the stalled rule and one cap, the reopen policy, the link's
// state under LinkHealth and every tracked element's state under
// judgeElement. Runs on one thread, the loop's.
class LinkService
{
public:
    typedef std::function<void(const QString &line)> Log;
    typedef std::function<void(const Exchange &exchange)> ExchangeHook;
    // The caller's clock in milliseconds, the one it judges elements by.
    typedef std::function<qint64()> Clock;

    // Pieces a tool may have queued and not yet called back; the tracker
    // leaves RequestTracker::kMaxInDriver of them with the driver at once.
    static constexpr int kMaxQueuedPieces = 512;
    // How often a port that is away is tried again.
    static constexpr qint64 kReopenEveryMs = 3000;

    // `log`: where the reopen policy says a port went or came back.
    LinkService(const DriverApi &api, const SessionSettings &settings, Log log = Log());

    // Opens the port of settings.line and hands the driver its settings
    // and callback. A port that cannot be opened leaves the link down, to
    // be tried again by reopenWhileDown as if it had gone away.
    bool open(QString *error);
    // On a line of the caller's (an in-memory one); never reopened.
    bool open(std::unique_ptr<Line> line, QString *error);
    // While the link is down (a device unplugged, a simulator gone, a
    // controller off): the same port closed and opened afresh every few
    // seconds, so that a device that comes back, perhaps under the same
    // name on a new device node, is served again.
    void reopenWhileDown();

    // The variables whose elements are judged; one that stays keeps its
    // history (matched by its text), one that joins starts never read.
    void track(const QVector<Variable> &variables);
    // Replaces the driver's cyclic read list; an empty list stops the reads.
    // Returns the number of blocks (requests per pass).
    int setReadList(QList<AddrInfo> records);
    // track() and the read list of exactly those variables.
    int watch(const QVector<Variable> &variables);

    // Queues the pieces of one job (writes), in order: its id, or 0 with
    // *error set when the cap or the driver refused it.
    int queueWrites(const QVector<VarInfo> &pieces, QString *error);
    // Jobs ended since the last call: every piece called back, or all of
    // them ended at once when the driver stopped serving its write list
    // (RequestTracker::stalled) or the session was closed.
    QVector<RequestTracker::Job> takeFinishedWrites();
    int unfinishedWritePieces() const { return m_writes.unfinishedPieces(); }
    // Ends every unfinished write job as it stands (the line is let go).
    QVector<RequestTracker::Job> abandonWrites();

    // One exchange, or Idle when the driver has nothing to send or no line
    // is open. A read's time is the clock's as it ends.
    LinkEvent step();
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Down under LinkHealth: requests given up in a row, or the port failed.
    bool linkDown() const;
    // False while the port could not be opened again: a write queued then
    // would wait in the driver and go out whenever the device comes back.
    bool isOpen() const { return m_open; }
    bool portLost(QString *reason) const;

    // The tracked variable's values as the image holds them now, and the
    // status of each of its elements under the one rule.
    QVector<quint32> values(int variable) const;
    ElementJudgement judge(int variable, int element, qint64 nowMs, qint64 readPeriodMs) const;
    VariableFreshness freshness(int variable, qint64 nowMs) const;
    bool anyNeverRead() const;

    // Whether a read event's block held element `number` (the driver's
    // stored number: a bit, a word or a 32-bit value) of register `reg`,
    // by the host core's readSpan.
    static bool covers(const LinkEvent &event, const RegisterName &reg, int number);

    const LinkStats &stats() const;
    CommLoop &loop() { return m_session->loop(); }
    int maxFrameCount() const { return m_settings.maxFrameCount; }
    // Called with every exchange, before the service's own bookkeeping.
    void setExchangeHook(ExchangeHook hook) { m_hook = std::move(hook); }

private:
    void park();

    const DriverApi &m_api;
    const SessionSettings m_settings;
    const Log m_log;
    std::unique_ptr<HostSession> m_session;
    bool m_open = false;
    bool m_ownLine = false;  // an in-memory line is never reopened
    // Handed to the driver while no session is open, so that it never
    // points to a record that is gone.
    ComInfo m_parked = {};
    QElapsedTimer m_sinceReopen;
    QElapsedTimer m_sinceStart;  // the clock until the caller sets its own
    bool m_reopenLogged = false;  // that the port cannot be opened
    LinkHealth m_health;
    RequestTracker m_writes;
    QVector<RequestTracker::Job> m_finished;
    QVector<Variable> m_variables;
    QVector<std::shared_ptr<Freshness>> m_freshness;  // by tracked variable, one variable each
    ExchangeHook m_hook;
    Clock m_clock;
};

#endif
