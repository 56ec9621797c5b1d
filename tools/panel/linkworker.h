#ifndef KZM_PANEL_LINKWORKER_H
#define KZM_PANEL_LINKWORKER_H

#include "commloop.h"
#include "driverlibrary.h"
#include "linkservice.h"
#include "variables.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <memory>

class EmbeddedSimulator;
class ScanCounter;
class QTimer;

// The panel's only contact with the host's link and loop code: it owns the
// session and steps its loop on the thread it lives on, so that the window
// never waits for the line. Everything it learns reaches the window through
// its signals, as copies.

struct PanelConnection
{
    // The longest pause between two passes over the read list, as kzm-host's
    // --interval takes it.

    bool builtInSimulator = true;
    SessionSettings session;
    // The pause after each pass over the read list; 0: as fast as the line goes.
    int pollIntervalMs = 0;
};

struct VariableReading
{
    QVector<quint32> values;  // as the image holds them, one per element
    QVector<bool> fresh;      // per element: its last read was good and the link is up
    QVector<ValueStatus> statuses;  // per element, as LinkService::judge gives it
    QStringList reasons;      // per element: why it is not ok (LinkService::judge); empty when ok
    qint64 ageMs = -1;        // since its oldest element's last good read; -1: some never had one
};

struct LinkSnapshot
{
    quint64 generation = 0;  // of the variable list the readings follow
    QVector<VariableReading> readings;
    LinkStats stats;
    quint64 scans = 0;   // passes over the read list in which every request completed
    quint64 passes = 0;
    double scansPerSecond = 0;
    qint64 lagMs = 0;    // a value older than this is behind
    QStringList trace;   // lines since the last snapshot
};

class LinkWorker : public QObject
{
    Q_OBJECT
public:
    explicit LinkWorker(const DriverApi &api);
    ~LinkWorker() override;

    // Call these on the worker's thread (queued from the window).
    void open(const PanelConnection &connection);
    // Serves the writes already queued to their end, then lets go of the
    // line: a write the driver still holds would otherwise go out on the
    // next connection, long after the panel called it failed.
    void close();
    void setVariables(quint64 generation, const QVector<Variable> &variables);
    void write(int writeId, const WriteItem &item);

signals:
    void opened(bool ok, const QString &error);
    void closed(const QString &reason);  // empty when asked to close
    void snapshot(const LinkSnapshot &snapshot);
    void writeDone(int writeId, bool acknowledged);

private:
    void stepOnce();
    void rebuildReadList();
    void finishWrites(const QVector<RequestTracker::Job> &jobs);
    void countScans(const Exchange &exchange);
    void publish();
    void shutDown(const QString &reason);

    const DriverApi &m_api;
    std::unique_ptr<EmbeddedSimulator> m_simulator;
    std::unique_ptr<LinkService> m_service;
    QTimer *m_stepTimer = nullptr;

    int m_pollIntervalMs = 0;
    qint64 m_pausedUntil = 0;  // no read is sent before this, on m_clock
    quint64 m_generation = 0;
    QVector<Variable> m_variables;
    std::unique_ptr<ScanCounter> m_scans;
    QQueue<qint64> m_recentScansMs;  // when the scans of the last few seconds ended
    QElapsedTimer m_clock;
    qint64 m_lastPublish = 0;
    QStringList m_trace;

    QHash<int, int> m_writeIdOfJob;  // the service's write job -> panel write
};

Q_DECLARE_METATYPE(LinkSnapshot)

#endif
