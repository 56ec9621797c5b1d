#ifndef KZM_PANEL_LINKWORKER_H
#define KZM_PANEL_LINKWORKER_H

#include "commloop.h"
#include "driverlibrary.h"
#include "hostsession.h"
#include "variables.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <cstdio>
#include <memory>

class EmbeddedSimulator;
class FrameTrace;
class QTimer;

// The panel's only contact with the host's link and loop code: it owns the
// session and steps its loop on the thread it lives on, so that the window
// never waits for the line. Everything it learns reaches the window through
// its signals, as copies.

struct PanelConnection
{
    bool builtInSimulator = true;
    SessionSettings session;
};

struct VariableReading
{
    QByteArray bytes;   // as GetRegisterData gives them
    qint64 ageMs = -1;  // since the last good scan that covered it; -1: none yet
};

struct LinkSnapshot
{
    quint64 generation = 0;  // of the variable list the readings follow
    QVector<VariableReading> readings;
    LinkStats stats;
    quint64 scans = 0;
    double scansPerSecond = 0;
    qint64 scanMs = 0;  // the last scan's length
    QMap<QString, quint64> failures;  // failed replies by kind
    QStringList trace;  // lines since the last snapshot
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
    struct PendingWrite
    {
        int remaining = 0;
        bool failed = false;
    };

    void stepOnce();
    void rebuildReadList();
    void collectCompletions();
    void finishWrite(int writeId);
    void countScans(const Exchange &exchange);
    void drainTrace(const Exchange &exchange);
    void publish();
    void shutDown(const QString &reason);

    const DriverApi &m_api;
    std::unique_ptr<EmbeddedSimulator> m_simulator;
    std::unique_ptr<HostSession> m_session;
    std::unique_ptr<FrameTrace> m_frameTrace;
    std::unique_ptr<CommLoop> m_loop;
    std::FILE *m_traceOut = nullptr;
    int m_traceIn = -1;
    QByteArray m_tracePartial;
    QString m_lastFailureKind;
    QTimer *m_stepTimer = nullptr;

    quint64 m_generation = 0;
    QVector<Variable> m_variables;
    QHash<QString, qint64> m_listedAt;  // variable text -> when it joined the read list
    QHash<QString, qint64> m_goodAt;    // variable text -> end of its last good scan
    quint64 m_blocks = 0;
    quint64 m_scans = 0;
    quint64 m_abandonedAtScanStart = 0;
    quint64 m_scanBase = 0;  // requests done when the read list was last built
    qint64 m_scanStartedAt = 0;
    qint64 m_lastScanMs = 0;
    QElapsedTimer m_clock;
    qint64 m_lastPublish = 0;
    QMap<QString, quint64> m_failures;
    QStringList m_trace;

    QHash<int, int> m_writeOfVarId;  // driver identity -> panel write
    QHash<int, PendingWrite> m_writes;
    int m_nextVarId = 1;
    int m_idleTurnsWithWrites = 0;
};

Q_DECLARE_METATYPE(LinkSnapshot)

#endif
