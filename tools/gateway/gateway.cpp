#include "gateway.h"

#include "gatewaylog.h"
#include "pieces.h"
#include "publishrule.h"
#include "setpayload.h"
#include "stopsignal.h"
#include "topics.h"
#include "values.h"
#include "writelimit.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

#include <malloc.h>

namespace {

// Writes waiting for the line; far below the driver's own list limit, so
// that a write the gateway accepts is never refused by the driver.
constexpr int kMaxPendingWrites = 256;
// Refusals logged per minute; a flood of bad sets must not fill the journal.
constexpr int kRefusalsLoggedPerMinute = 20;
// Incoming messages of this many bytes in one batch leave the allocator
// holding memory it no longer needs: it is handed back to the system.
constexpr qint64 kTrimAfterBytes = 1 << 20;
// Longest sleep when idle: the stop signal is looked at this often.
constexpr int kIdleWaitMs = 50;
// Values, the link state and the diagnostics expire at the broker after
// this many heartbeats without a refresh: a gateway that died takes its
// retained values with it, and one late heartbeat does not.
constexpr int kExpiryHeartbeats = 2;
// A broker connected but not acknowledging for this long is as good as
// gone: what it has not acknowledged, and what follows, goes into the
// journal.
constexpr qint64 kAckTimeoutMs = 5000;
// Journal entries handed to the broker link at once, and at most not yet
// acknowledged: the broker's pace sets the delivery's.
constexpr int kDeliveryBatch = 200;
constexpr int kDeliveryWindow = 1000;
// Tickets of live messages, apart from the journal's entry ids below it.
constexpr qint64 kLiveTicketBase = qint64(1) << 62;

QString isoTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

qint64 wallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Once the messages are handled: they go, and a large batch's memory with them.
void giveMemoryBack(QVector<IncomingMessage> *messages)
{
    qint64 bytes = 0;
    for (const IncomingMessage &message : *messages)
        bytes += message.payload.size();
    *messages = QVector<IncomingMessage>();
    if (bytes >= kTrimAfterBytes)
        ::malloc_trim(0);
}

// A message as the journal delivers it: marked historical, QoS 1 (its
// acknowledgement takes it out of the journal), not retained (the broker
// keeps the newest value, which goes out live after the journal).
MqttMessage asHistory(const MqttMessage &message)
{
    MqttMessage history = message;
    history.payload = historicalPayload(message.payload);
    history.qos = 1;
    history.retain = false;
    history.expiryS = 0;
    history.ticket = 0;
    return history;
}

MqttMessage mqttMessage(const QByteArray &topicUtf8, QByteArray payload, int qos, bool retain)
{
    MqttMessage message;
    message.topic = topicUtf8;
    message.payload = std::move(payload);
    message.qos = qos;
    message.retain = retain;
    return message;
}

MqttMessage mqttMessage(const QString &topic, QByteArray payload, int qos, bool retain)
{
    return mqttMessage(topic.toUtf8(), std::move(payload), qos, retain);
}

} // namespace

Gateway::Gateway(const GatewaySettings &settings, GatewayModel *model, const DriverApi &api, LinkService *link,
                 MqttLink *mqtt, SparkplugEdge *sparkplug, Journal *journal)
    : m_settings(settings), m_model(model), m_api(api), m_link(link), m_mqtt(mqtt), m_sparkplug(sparkplug),
      m_journal(journal), m_inRound(model->variables.size(), false), m_kept(model->elements.size(), false)
{
    m_clock.start();
    QVector<Variable> variables;
    for (const PublishedVariable &published : m_model->variables)
        variables.append(published.variable);
    m_link->track(variables);
    m_link->setClock([this] { return m_clock.elapsed(); });
    m_diagnostics = LineDiagnostics(m_clock.elapsed());
    m_diagnosticsAtMs = m_clock.elapsed();
    // The figures' names, for the births before the first heartbeat.
    m_figures = LineDiagnostics().take(0);
}

void Gateway::run()
{
    while (!StopSignal::requested()) {
        serveBroker();
        if (m_journal)
            serveJournal();
        const qint64 now = m_clock.elapsed();
        if (!m_roundActive)
            startRound(now);
        bool served = false;
        if (m_roundActive || !m_pendingWrites.isEmpty()) {
            const LinkEvent event = m_link->step();
            served = event.kind != LinkEvent::Kind::Idle;
            if (!served && m_roundActive)
                endRound();
            onExchange(event);
            for (const RequestTracker::Job &job : m_link->takeFinishedWrites())
                onWriteDone(job);
        }
        m_link->reopenWhileDown();
        followLinkState();
        judgeQuality(m_clock.elapsed());
        publishElements(m_clock.elapsed());
        // The line paces the loop while it serves; otherwise the next due
        // read, a message or the stop signal does. A failed port answers at
        // once, so it must not pace anything.
        QString reason;
        const bool portLost = m_link->portLost(&reason);
        if (!served || portLost)
            m_mqtt->waitForActivity(portLost ? kIdleWaitMs : std::min(kIdleWaitMs, msUntilNextDue(m_clock.elapsed())));
    }
}

// ---------------------------------------------------------------- the broker

void Gateway::serveBroker()
{
    if (m_sparkplug) {
        if (m_mqtt->takeConnected())
            m_sparkplug->onConnected();
        const auto queueWrite = [this](int element, double value, QString *reason) {
            return queueElementWrite(element, value, reason);
        };
        const QString nodeCommand = Sparkplug::topic(m_sparkplug->identity(), Sparkplug::MessageType::NCmd);
        const QString deviceCommand = Sparkplug::topic(m_sparkplug->identity(), Sparkplug::MessageType::DCmd);
        QVector<IncomingMessage> messages = m_mqtt->takeMessages();
        for (const IncomingMessage &message : qAsConst(messages)) {
            if ((message.topic == nodeCommand || message.topic == deviceCommand) && !admitCommand()) {
                logRefusal(QStringLiteral("refused a command on %1: more than %2 commands a second (--max-sets)")
                               .arg(message.topic).arg(m_settings.maxSetsPerS));
                continue;
            }
            // At most kMostRefusals lines and a count: bounded per command.
            for (const QString &refusal : m_sparkplug->handle(message, queueWrite))
                logRefusal(QStringLiteral("refused a command on %1: %2").arg(message.topic, refusal));
        }
        giveMemoryBack(&messages);
        return;
    }
    if (m_mqtt->takeConnected()) {
        m_sessionStarted = true;
        m_onlinePublished = false;
        m_metadataPublished = false;
        m_linkPublished.clear();
        m_diagnosticsPublished = false;
        for (Element &element : m_model->elements)
            element.published = false;
    }
    QVector<IncomingMessage> messages = m_mqtt->takeMessages();
    for (const IncomingMessage &message : qAsConst(messages))
        handleSet(message);
    giveMemoryBack(&messages);
}

void Gateway::handleSet(const IncomingMessage &message)
{
    const QString target = setTargetOf(message.topic);
    if (target.isEmpty())
        return;
    if (!admitCommand()) {
        refuse(target, QStringLiteral("more than %1 set messages a second (--max-sets)").arg(m_settings.maxSetsPerS));
        return;
    }
    const int index = m_model->elementByTopic.value(target, -1);
    if (message.retained) {
        refuse(target, QStringLiteral("a retained set message is never applied (it would be applied again at every "
                                      "connect); clear it and send the set without the retain flag"));
        return;
    }
    if (index < 0) {
        refuse(target, QStringLiteral("no published variable on %1").arg(target));
        return;
    }
    const Element &element = m_model->elements[index];
    const PublishedVariable &variable = m_model->variables[element.variable];
    if (!variable.writable) {
        refuse(target, QStringLiteral("%1 is not writable").arg(element.address));
        return;
    }
    double value = 0;
    QString problem;
    if (!parseSetPayload(message.payload, variable.variable.type, &value, &problem)) {
        refuse(target, problem);
        return;
    }
    if (!queueElementWrite(index, value, &problem))
        refuse(target, problem);
}

// At most --max-sets a second, whatever they ask for; the rest are counted
// in the diagnostics.
bool Gateway::admitCommand()
{
    const qint64 now = m_clock.elapsed();
    if (now - m_commandWindowStart >= 1000) {
        m_commandWindowStart = now;
        m_commandsInWindow = 0;
    }
    if (m_commandsInWindow < m_settings.maxSetsPerS) {
        ++m_commandsInWindow;
        return true;
    }
    m_diagnostics.recordOverRate();
    return false;
}

bool Gateway::queueElementWrite(int index, double value, QString *reason)
{
    const Element &element = m_model->elements[index];
    const PublishedVariable &published = m_model->variables[element.variable];
    const Variable &variable = published.variable;
    quint32 bits = 0;
    double held = 0;
    if (!checkWrite(published, value, &bits, &held, reason))
        return false;
    if (!m_link->isOpen()) {
        *reason = QStringLiteral("the serial port is not open");
        return false;
    }
    if (m_pendingWrites.size() >= kMaxPendingWrites) {
        *reason = QStringLiteral("too many writes are waiting for the line");
        return false;
    }
    // A 32-bit value goes in one request, both of its registers.
    const int step = variable.registersPerElement();
    VarInfo write;
    write.writeFlag = 1;
    write.regName = variable.regName();
    write.address = variable.address + element.index * step;
    write.count = driverCount(variable.reg->element, step);
    write.value = variable.encode({bits});
    QString refused;
    const int writeId = m_link->queueWrites({write}, &refused);
    if (writeId == 0) {
        *reason = QStringLiteral("the driver refused the write");
        return false;
    }
    m_pendingWrites.insert(writeId, {index, held});
    return true;
}

void Gateway::refuse(const QString &target, const QString &reason)
{
    logRefusal(QStringLiteral("refused a set on %1/set: %2").arg(target, reason));
    publishResult(target, "refused", reason, nullptr);
}

void Gateway::logRefusal(const QString &line)
{
    const qint64 now = m_clock.elapsed();
    if (now - m_refusalWindowStart >= 60000) {
        if (m_refusalsLogged > kRefusalsLoggedPerMinute)
            logLine(QStringLiteral("%1 more refusals or drops in the last minute, not logged one by one")
                        .arg(m_refusalsLogged - kRefusalsLoggedPerMinute));
        m_refusalWindowStart = now;
        m_refusalsLogged = 0;
    }
    if (++m_refusalsLogged <= kRefusalsLoggedPerMinute)
        logLine(line);
}

void Gateway::publishResult(const QString &target, const char *result, const QString &reason, const double *value)
{
    const QString topic = target + QStringLiteral("/result");
    if (m_journal) {
        const MqttMessage message = mqttMessage(topic, resultPayload(result, reason, value, isoTime(wallMs())), 1, false);
        if (journalling() || !publishHeld({message}))
            keep({message});
        return;
    }
    if (m_mqtt->publish(mqttMessage(topic, resultPayload(result, reason, value, isoTime(wallMs())), 1, false)))
        return;
    // Not connected, or the broker far behind: the result is lost, and said so.
    m_diagnostics.recordDropped(1);
    logRefusal(QStringLiteral("could not publish the %1 result on %2: the broker connection is down or behind")
                   .arg(QLatin1String(result), topic));
}

// ---------------------------------------------------------------- the journal

// History goes before live data: while the journal holds anything, or the
// broker cannot take messages, what changes joins it, so that each topic's
// messages arrive in the order they were made and the value the broker
// keeps (retained) is always the newest.
bool Gateway::journalling() const
{
    return !m_sessionStarted || !m_mqtt->connected() || m_journal->count() > 0;
}

void Gateway::keep(const QVector<MqttMessage> &messages)
{
    QVector<MqttMessage> history;
    for (const MqttMessage &message : messages)
        history.append(asHistory(message));
    m_journal->append(history, wallMs());
}

// Live messages held until acknowledged, so that none is lost between a
// broker's going and the gateway's noticing; false when the link took none.
bool Gateway::publishHeld(QVector<MqttMessage> messages)
{
    for (MqttMessage &message : messages) {
        message.qos = 1;
        message.ticket = kLiveTicketBase + ++m_liveTickets;
    }
    const QVector<MqttMessage> sent = messages;
    if (!m_mqtt->publish(std::move(messages)))
        return false;
    const qint64 now = m_clock.elapsed();
    for (const MqttMessage &message : sent)
        m_unconfirmed.insert(message.ticket, {asHistory(message), now});
    return true;
}

// Live messages the broker has not acknowledged, into the journal in the
// order they were sent: the broker may have them, and then has them twice.
void Gateway::keepUnconfirmed()
{
    QVector<MqttMessage> history;
    for (const Unconfirmed &entry : qAsConst(m_unconfirmed))
        history.append(entry.history);
    m_unconfirmed.clear();
    m_journal->append(history, wallMs());
}

void Gateway::serveJournal()
{
    QVector<qint64> delivered;
    for (qint64 ticket : m_mqtt->takeAcknowledged()) {
        if (ticket >= kLiveTicketBase) {
            m_unconfirmed.remove(ticket);
            continue;
        }
        delivered.append(ticket);
    }
    m_inFlight -= delivered.size();
    m_journal->remove(delivered);
    // Dropped unsent with a connection: delivered again from the first.
    qint64 firstReturned = m_deliveredUpTo + 1;
    int returned = 0;
    for (qint64 ticket : m_mqtt->takeReturned()) {
        if (ticket < kLiveTicketBase) {
            firstReturned = std::min(firstReturned, ticket);
            ++returned;
        }
    }
    if (returned > 0) {
        m_inFlight -= returned;
        m_deliveredUpTo = firstReturned - 1;
    }
    const qint64 now = m_clock.elapsed();
    const bool silent = !m_unconfirmed.isEmpty() && now - m_unconfirmed.first().sentAtMs >= kAckTimeoutMs;
    if (!m_unconfirmed.isEmpty() && (!m_mqtt->connected() || silent)) {
        if (silent)
            logLine(QStringLiteral("the broker has not acknowledged messages for %1 s: keeping them, and what follows, "
                                   "in the journal").arg(kAckTimeoutMs / 1000));
        keepUnconfirmed();
    }
    if (!m_mqtt->connected() || !m_sessionStarted)
        return;
    while (m_inFlight < kDeliveryWindow) {
        const QVector<JournalEntry> entries = m_journal->after(m_deliveredUpTo, kDeliveryBatch);
        if (entries.isEmpty())
            return;
        QVector<MqttMessage> batch;
        for (const JournalEntry &entry : entries) {
            batch.append(entry.message);
            batch.last().ticket = entry.id;
        }
        if (!m_mqtt->publish(std::move(batch)))
            return;
        m_deliveredUpTo = entries.last().id;
        m_inFlight += entries.size();
    }
}

// ---------------------------------------------------------------- the line

// A round reads every variable that is due, merged by the driver into as few
// requests as it can; the list is rebuilt only when the set of due
// variables changes, and emptied when none is due, so that the driver reads
// nothing between rounds.
bool Gateway::startRound(qint64 now)
{
    QVector<int> due;
    for (int i = 0; i < m_model->variables.size(); ++i) {
        if (m_model->variables[i].nextDueMs <= now)
            due.append(i);
    }
    if (due != m_listed) {
        QVector<Variable> variables;
        for (int i : due)
            variables.append(m_model->variables[i].variable);
        m_blocks = m_link->setReadList(readListRecords(variables, m_settings.session.maxFrameCount));
        m_listed = due;
    }
    if (due.isEmpty() || m_blocks == 0)
        return false;
    m_roundActive = true;
    m_roundDone = 0;
    m_roundGood = true;
    m_roundAnyGood = false;
    m_roundStart = now;
    for (int i : m_listed)
        m_inRound[i] = true;
    return true;
}

void Gateway::endRound()
{
    m_roundActive = false;
    m_lineJudged = m_lineJudged || m_roundDone >= m_blocks;
    m_diagnostics.recordRound(m_roundGood && m_roundDone >= m_blocks);
    // The device is live again after a whole pass with good replies in it
    // that began once the link was up: its values are then fresh, and an
    // element that failed in it is born null rather than one bad address
    // keeping the whole device dead.
    if (m_roundDone >= m_blocks && m_roundAnyGood && !m_linkDown && !m_roundSpansLinkUp)
        m_goodPassSinceDown = true;
    m_roundSpansLinkUp = false;
    const qint64 now = m_clock.elapsed();
    for (int i : m_listed) {
        PublishedVariable &variable = m_model->variables[i];
        variable.nextDueMs = m_roundStart + variable.intervalMs;
        variable.lastReadMs = now - m_roundStart;
        m_inRound[i] = false;
    }
}

int Gateway::msUntilNextDue(qint64 now) const
{
    qint64 next = now + kIdleWaitMs;
    for (const PublishedVariable &variable : m_model->variables)
        next = std::min(next, variable.nextDueMs);
    return int(std::max<qint64>(0, next - now));
}

void Gateway::onExchange(const LinkEvent &event)
{
    m_diagnostics.record(event);
    if (!event.done())
        return;
    m_anyGoodReply = m_anyGoodReply || event.outcome == Exchange::Outcome::Good;
    if (event.kind == LinkEvent::Kind::Read) {
        m_roundGood = m_roundGood && event.outcome == Exchange::Outcome::Good;
        onRead(event);
        if (m_roundActive && ++m_roundDone >= m_blocks)
            endRound();
    }
}

void Gateway::onRead(const LinkEvent &event)
{
    const bool good = event.outcome == Exchange::Outcome::Good;
    m_roundAnyGood = m_roundAnyGood || good;
    const qint64 now = wallMs();
    for (int v = 0; v < m_model->variables.size(); ++v) {
        const PublishedVariable &published = m_model->variables[v];
        const Variable &variable = published.variable;
        QVector<quint32> values;
        const int step = variable.registersPerElement();
        for (int i = 0; i < variable.elements; ++i) {
            // A 32-bit value in two registers only when the read brought both.
            const int first = variable.address + i * step;
            if (!LinkService::covers(event, *variable.reg, first) || !LinkService::covers(event, *variable.reg, first + step - 1))
                continue;
            Element &element = m_model->elements[published.firstElement + i];
            if (!good) {
                // The value stays the last good one, its ts that read's
                // (judgeQuality marks it); without one, ts is the first
                // failure's.
                if (!element.attempted)
                    element.readAtMs = now;
                element.attempted = true;
                continue;
            }
            if (values.isEmpty())
                values = m_link->values(v);
            element.attempted = true;
            element.haveValue = true;
            element.value = values[i];
            element.readAtMs = now;
        }
    }
}

void Gateway::onWriteDone(const RequestTracker::Job &job)
{
    const bool done = job.status() == KzmNotifyDone;
    const FailureKind failure = job.pieces.value(0).lastFailure;
    const auto pending = m_pendingWrites.find(job.id);
    if (pending == m_pendingWrites.end())
        return;
    const Element &element = m_model->elements[pending->element];
    const QString target = element.topic;
    // In the value topic's own terms: the value held once written, as a
    // read brings it back (-1 written to an unsigned word is 65535).
    const double value = pending->held;
    const QString valueText = QString::number(value, 'g', QLocale::FloatingPointShortest);
    m_pendingWrites.erase(pending);
    if (m_sparkplug) {
        // The new value comes back in DDATA: the variable is read next.
        if (done)
            m_model->variables[element.variable].nextDueMs = 0;
        else
            logLine(QStringLiteral("the write of %1 to %2 failed: %3")
                        .arg(valueText, element.address, QLatin1String(failureKindName(failure))));
        return;
    }
    if (done) {
        publishResult(target, "acknowledged", QString(), &value);
        return;
    }
    const QString reason = QLatin1String(failureKindName(failure));
    logLine(QStringLiteral("the write of %1 to %2 failed: %3").arg(valueText, element.address, reason));
    publishResult(target, "failed", reason, &value);
}

void Gateway::followLinkState()
{
    // The stop signal cuts the line's wait short, which the line takes for a
    // failed port; that is no news to publish on the way out.
    if (StopSignal::requested())
        return;
    const bool down = m_link->linkDown();
    if (down == m_linkDown)
        return;
    m_linkDown = down;
    QString reason;
    if (!down) {
        m_roundSpansLinkUp = m_roundActive;
        logLine(QStringLiteral("the serial link is up again"));
        return;
    }
    m_goodPassSinceDown = false;
    m_lineJudged = true;
    logLine(m_link->portLost(&reason) ? reason : QStringLiteral("the serial link is down: the controller does not answer"));
    // Every element is published from now on, those never read as failed
    // (judgeQuality marks the rest).
    for (Element &element : m_model->elements) {
        if (!element.attempted)
            element.readAtMs = wallMs();
        element.attempted = true;
    }
}

// ---------------------------------------------------------------- publishing

MqttMessage Gateway::kept(const QByteArray &topicUtf8, QByteArray payload, int qos) const
{
    MqttMessage message = mqttMessage(topicUtf8, std::move(payload), qos, true);
    message.expiryS = kExpiryHeartbeats * m_settings.heartbeatS;
    return message;
}

// PREFIX/gateway/status is the gateway's own: online while it is connected,
// offline from the will or the goodbye. The line's state is apart on
// PREFIX/gateway/link,
// once a reply has told it, at every change and heartbeat.
void Gateway::publishStatus(qint64 now)
{
    if (!m_onlinePublished)
        m_onlinePublished = m_mqtt->publish(mqttMessage(m_model->statusTopic, QByteArrayLiteral("online"), 1, true));
    // What each value is, kept by the broker for every subscriber to come;
    // again at each connect, so that one left from another configuration
    // is replaced.
    if (!m_metadataPublished)
        m_metadataPublished = m_mqtt->publish(mqttMessage(m_model->metadataTopic, m_model->metadataPayload, 1, true));
    if (!m_linkDown && !m_anyGoodReply)
        return;
    const QByteArray link = m_linkDown ? QByteArrayLiteral("down") : QByteArrayLiteral("up");
    if (link == m_linkPublished && now - m_linkPublishedAtMs < qint64(m_settings.heartbeatS) * 1000)
        return;
    if (m_mqtt->publish(kept(m_model->linkTopic.toUtf8(), link, 1))) {
        m_linkPublished = link;
        m_linkPublishedAtMs = now;
    }
}

QVector<DiagnosticFigure> Gateway::takeDiagnostics(qint64 now)
{
    const quint64 dropped = m_mqtt->droppedMessages();
    m_diagnostics.recordDropped(dropped - m_droppedCounted);
    m_droppedCounted = dropped;
    return m_diagnostics.take(now);
}

void Gateway::publishDiagnostics(qint64 now)
{
    if (now - m_diagnosticsAtMs >= qint64(m_settings.heartbeatS) * 1000) {
        m_diagnosticsPayload = diagnosticsJson(takeDiagnostics(now), isoTime(wallMs()));
        m_diagnosticsAtMs = now;
        m_diagnosticsPublished = false;
    }
    if (!m_diagnosticsPublished && !m_diagnosticsPayload.isEmpty())
        m_diagnosticsPublished = m_mqtt->publish(kept(m_model->diagnosticsTopic.toUtf8(), m_diagnosticsPayload, m_settings.qos));
}

// Each element's status as the link service judges it, measured in its
// variable's round period.
void Gateway::judgeQuality(qint64 now)
{
    for (int i = 0; i < m_model->variables.size(); ++i) {
        const PublishedVariable &variable = m_model->variables[i];
        const qint64 periodMs = roundPeriodMs(variable, m_inRound[i] ? now - m_roundStart : 0);
        for (int e = 0; e < variable.variable.elements; ++e) {
            Element &element = m_model->elements[variable.firstElement + e];
            if (element.attempted)
                element.status = m_link->judge(i, e, now, periodMs).status;
        }
    }
}

MqttMessage Gateway::valueMessage(const Element &element, ValueStatus status, QByteArray *ts, qint64 *tsOfMs) const
{
    // The elements of one block share their read's time: formatted once.
    if (element.readAtMs != *tsOfMs) {
        *tsOfMs = element.readAtMs;
        *ts = isoTime(element.readAtMs).toLatin1();
    }
    const PublishedVariable &variable = m_model->variables[element.variable];
    return kept(element.topicUtf8, valuePayload(variable, element.haveValue ? &element.value : nullptr, status, *ts),
                m_settings.qos);
}

QVector<MqttMessage> Gateway::goodbye() const
{
    if (m_sparkplug)
        return {m_sparkplug->goodbye()};
    QVector<MqttMessage> messages;
    QByteArray ts;
    qint64 tsOfMs = -1;
    for (const Element &element : m_model->elements) {
        if (element.published)
            messages.append(valueMessage(element, element.haveValue ? ValueStatus::Stale : ValueStatus::Failed, &ts, &tsOfMs));
    }
    // An empty retained message takes the kept one away.
    messages.append(mqttMessage(m_model->linkTopic, QByteArray(), 1, true));
    messages.append(mqttMessage(m_model->statusTopic, QByteArrayLiteral("offline"), 1, true));
    return messages;
}

// Link/State, and the line's figures of the last heartbeat below
// Diagnostics/: null before the first (and a response time without a good
// reply), so that NBIRTH names every metric NDATA will carry.
QVector<Sparkplug::NodeMetric> Gateway::nodeDiagnostics() const
{
    QString portProblem;
    Sparkplug::NodeMetric linkState;
    linkState.name = QStringLiteral("Link/State");
    linkState.type = Sparkplug::DataType::String;
    linkState.stringValue = m_link->portLost(&portProblem) ? QStringLiteral("port lost")
                            : m_linkDown                   ? QStringLiteral("down")
                                                           : QStringLiteral("up");
    QVector<Sparkplug::NodeMetric> metrics = {linkState};
    for (const DiagnosticFigure &figure : m_figures) {
        Sparkplug::NodeMetric metric;
        metric.name = QStringLiteral("Diagnostics/") + QLatin1String(figure.name);
        // Counts as the whole numbers they are; rates, ratios and times as Double.
        metric.type = figure.isCount ? Sparkplug::DataType::UInt64 : Sparkplug::DataType::Double;
        metric.doubleValue = figure.value;
        metric.unsignedValue = figure.isCount ? quint64(figure.value) : 0;
        metric.isNull = !m_haveFigures || std::isnan(figure.value);
        metric.unit = QLatin1String(figure.unit);
        metrics.append(metric);
    }
    return metrics;
}

SparkplugEdge::Device Gateway::deviceState() const
{
    if (m_goodPassSinceDown && !m_linkDown)
        return SparkplugEdge::Device::Live;
    return m_lineJudged ? SparkplugEdge::Device::Dead : SparkplugEdge::Device::Unknown;
}

void Gateway::publishElements(qint64 now)
{
    if (m_sparkplug) {
        if (now - m_diagnosticsAtMs >= qint64(m_settings.heartbeatS) * 1000) {
            m_figures = takeDiagnostics(now);
            m_diagnosticsAtMs = now;
            m_haveFigures = true;
        }
        m_sparkplug->publish(deviceState(), nodeDiagnostics());
        return;
    }
    // Only once this connection's start is seen, so that nothing goes out
    // twice: before it and again as part of publishing everything.
    if (!m_mqtt->connected())
        m_sessionStarted = false;
    // With a journal, changes made while nothing can be sent are kept: only
    // changes, not what a new connection or the heartbeat publishes again.
    const bool keeping = m_journal && journalling();
    if (!m_sessionStarted && !keeping)
        return;
    if (m_sessionStarted) {
        publishStatus(now);
        publishDiagnostics(now);
    }
    const qint64 heartbeatMs = qint64(m_settings.heartbeatS) * 1000;
    QVector<MqttMessage> batch;
    QVector<Element *> sent;
    QByteArray ts;
    qint64 tsOfMs = -1;
    for (int i = 0; i < m_model->elements.size(); ++i) {
        Element &element = m_model->elements[i];
        const PublishedVariable &variable = m_model->variables[element.variable];
        if (keeping ? !keepDue(variable, element, m_kept[i], now) : !publishDue(variable, element, now, heartbeatMs))
            continue;
        batch.append(valueMessage(element, element.status, &ts, &tsOfMs));
        sent.append(&element);
    }
    if (batch.isEmpty())
        return;
    if (keeping) {
        keep(batch);
    } else if (m_journal ? !publishHeld(std::move(batch)) : !m_mqtt->publish(std::move(batch))) {
        return;
    }
    for (Element *element : sent) {
        // Journalled is not published: the newest value goes out live,
        // retained, once the journal has been delivered.
        element->published = element->published || !keeping;
        element->publishedStatus = element->status;
        element->publishedValue = element->value;
        element->publishedAtMs = now;
        m_kept[element - m_model->elements.data()] = true;
    }
}
