#ifndef KZM_GATEWAY_GATEWAY_H
#define KZM_GATEWAY_GATEWAY_H

#include "diagnostics.h"
#include "gatewaymodel.h"
#include "journal.h"
#include "linkservice.h"
#include "mqttlink.h"
#include "sparkplugedge.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMap>

// The service: reads the variables when due through the driver's read list,
// publishes what changed (and everything at the heartbeat and after each
// connect), and turns set messages into queued writes or refusals. Runs on
// the one thread that drives the serial line; the broker's thread only hands
// messages over.
class Gateway
{
public:
    // `sparkplug`: the Sparkplug B mode's edge node, or null for the JSON
    // topics.
    // `journal`: where what cannot be sent is kept (JSON topics), or null.
    Gateway(const GatewaySettings &settings, GatewayModel *model, const DriverApi &api, LinkService *link,
            MqttLink *mqtt, SparkplugEdge *sparkplug = nullptr, Journal *journal = nullptr);

    // Until SIGTERM or SIGINT.
    void run();

    // The last messages of a clean stop: every value published so far
    // marked stale (nothing reads it any more), the link state withdrawn,
    // and "offline".
    QVector<MqttMessage> goodbye() const;

private:
    struct PendingWrite
    {
        int element;
        double held;  // as the variable shows it once written
    };

    void serveBroker();
    void serveJournal();
    bool journalling() const;
    void keep(const QVector<MqttMessage> &messages);
    bool publishHeld(QVector<MqttMessage> messages);
    void keepUnconfirmed();
    bool admitCommand();
    void handleSet(const IncomingMessage &message);
    void refuse(const QString &target, const QString &reason);
    void logRefusal(const QString &line);
    bool queueElementWrite(int index, double value, QString *reason);
    QVector<Sparkplug::NodeMetric> nodeDiagnostics() const;
    SparkplugEdge::Device deviceState() const;
    void publishResult(const QString &target, const char *result, const QString &reason, const double *value);
    bool startRound(qint64 now);
    void endRound();
    void onExchange(const LinkEvent &event);
    void onRead(const LinkEvent &event);
    void onWriteDone(const RequestTracker::Job &job);
    void followLinkState();
    void judgeQuality(qint64 now);
    void publishElements(qint64 now);
    MqttMessage valueMessage(const Element &element, ValueStatus status, QByteArray *ts, qint64 *tsOfMs) const;
    void publishStatus(qint64 now);
    void publishDiagnostics(qint64 now);
    QVector<DiagnosticFigure> takeDiagnostics(qint64 now);
    MqttMessage kept(const QByteArray &topicUtf8, QByteArray payload, int qos) const;
    int msUntilNextDue(qint64 now) const;

    const GatewaySettings &m_settings;
    GatewayModel *const m_model;
    const DriverApi &m_api;
    LinkService *const m_link;
    MqttLink *const m_mqtt;
    SparkplugEdge *const m_sparkplug;
    Journal *const m_journal;
    QElapsedTimer m_clock;

    QVector<int> m_listed;     // the variables on the driver's read list
    int m_blocks = 0;
    QVector<bool> m_inRound;   // by variable: read in the active round
    bool m_roundActive = false;
    int m_roundDone = 0;
    bool m_roundGood = true;   // every request of the round so far came back good
    qint64 m_roundStart = 0;

    QHash<int, PendingWrite> m_pendingWrites;  // by the link's write id
    bool m_sessionStarted = false;  // the current broker connection's start was seen
    bool m_linkDown = false;
    bool m_roundAnyGood = false;
    bool m_roundSpansLinkUp = false;  // the round began while the link was down
    bool m_goodPassSinceDown = false;  // a whole round with good replies since the link came up
    bool m_lineJudged = false;  // a round has ended, or the link went down, since the start
    QVector<DiagnosticFigure> m_figures;  // Sparkplug: of the last heartbeat
    bool m_haveFigures = false;
    bool m_anyGoodReply = false;
    bool m_onlinePublished = false;
    bool m_metadataPublished = false;
    QByteArray m_linkPublished;
    qint64 m_linkPublishedAtMs = 0;
    LineDiagnostics m_diagnostics;
    QByteArray m_diagnosticsPayload;   // the latest, again after each connect
    qint64 m_diagnosticsAtMs = 0;
    bool m_diagnosticsPublished = false;
    int m_refusalsLogged = 0;
    qint64 m_refusalWindowStart = 0;
    qint64 m_commandWindowStart = 0;   // the current second of admitCommand
    int m_commandsInWindow = 0;
    quint64 m_droppedCounted = 0;      // the broker link's drops already in the diagnostics

    // Store and forward (with a journal). Live value messages go with QoS 1
    // and are held here until the broker acknowledges them, by ticket in
    // the order sent; those it never does go into the journal.
    struct Unconfirmed
    {
        MqttMessage history;   // as the journal would deliver it
        qint64 sentAtMs;       // monotonic
    };
    QMap<qint64, Unconfirmed> m_unconfirmed;
    qint64 m_liveTickets = 0;
    qint64 m_deliveredUpTo = 0;        // the journal's entries handed to the broker link
    int m_inFlight = 0;                // of those, not yet acknowledged
    QVector<bool> m_kept;              // by element: published or journalled since the start
};

#endif
