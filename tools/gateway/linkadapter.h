#ifndef KZM_GATEWAY_LINKADAPTER_H
#define KZM_GATEWAY_LINKADAPTER_H

// The gateway's one door to the host core's communication loop: which
// request each exchange served and how it ended, the read list, the queued
// writes and the link's state.

#include "failurekind.h"
#include "hostsession.h"
#include "linkrules.h"
#include "registernames.h"
#include "requesttracker.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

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
    int writeId = 0;         // writes: as queueWrite gave it
    int writeStatus = 0;     // writes: the driver's callback status once done (KzmNotifyDone, KzmNotifyAbandoned)
    qint64 responseNs = -1;  // -1: nothing came
    // Earlier failed replies that this exchange showed to be late replies
    // (the loop moves them from "no reply" when their answer comes).
    int lateReplies = 0;

    bool done() const { return outcome == Exchange::Outcome::Good || outcome == Exchange::Outcome::Abandoned; }
};

class LinkAdapter
{
public:
    LinkAdapter(const DriverApi &api, const SessionSettings &settings);

    // Opens the line and hands the driver its settings and callback.
    bool open(QString *error);
    // While the link is down (a device unplugged, a simulator gone, a
    // controller off): the same path closed and opened afresh every few
    // seconds, so that a device that comes back, perhaps under the same
    // name on a new device node, is served again.
    void reopenWhileDown();

    // Replaces the driver's cyclic read list; an empty list stops the reads.
    // Returns the number of blocks (requests per pass).
    int setReadList(QList<AddrInfo> records);

    // Queues a write of `count` driver units at `address`; *writeId
    // identifies it in the LinkEvent that ends it. False when the driver
    // took nothing.
    bool queueWrite(const QString &regName, int address, int count, const QByteArray &value, int *writeId);

    // One exchange, or Idle when the driver has nothing to send.
    LinkEvent step();

    // Down under the host core's rule (LinkHealth): requests given up in a
    // row, or the port failed.
    bool linkDown() const;
    // False while the port could not be opened again: a write queued then
    // would wait in the driver and go out whenever the device comes back.
    bool isOpen() const { return m_open; }
    bool portLost(QString *reason) const;

    // Whether a read event's block held element `number` (the driver's
    // stored number: a bit, a word or a 32-bit value) of register `reg`,
    // by the host core's readSpan.
    static bool covers(const LinkEvent &event, const RegisterName &reg, int number);

private:
    const DriverApi &m_api;
    const SessionSettings m_settings;
    std::unique_ptr<HostSession> m_session;
    bool m_open = false;
    // Handed to the driver while no session is open, so that it never
    // points to a record that is gone.
    ComInfo m_parked = {};
    QElapsedTimer m_sinceReopen;
    bool m_reopenLogged = false;  // that the port cannot be opened
    LinkHealth m_health;
    RequestTracker m_writes;
};

#endif
