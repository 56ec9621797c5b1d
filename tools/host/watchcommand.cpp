// watch: the variables on the driver's cyclic read list, shown live.

#include "commands.h"
#include "exitstatus.h"
#include "output.h"
#include "pieces.h"
#include "stopsignal.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <unistd.h>

namespace {

// Redraws per second: smooth on a terminal, sparing in a log.
constexpr qint64 kTerminalRedrawMs = 100;
constexpr qint64 kLogRedrawMs = 1000;

// The read list's records, one per piece, so that no "32CV" run is left for
// the driver to cut (see readPieces).
QList<AddrInfo> addressRecords(const QVector<Variable> &variables, int maxFrameCount)
{
    QList<AddrInfo> records;
    for (const Variable &variable : variables) {
        for (const Piece &piece : readPieces(variable, maxFrameCount)) {
            AddrInfo record;
            record.text = variable.text;
            record.regName = variable.regName();
            record.address = piece.address;
            record.count = piece.count;
            records.append(record);
        }
    }
    return records;
}

class WatchScreen
{
public:
    WatchScreen(const HostSession &session, const QVector<Variable> &variables, bool hex, bool terminal)
        : m_api(session.api()), m_variables(variables), m_hex(hex), m_block(stdout, terminal)
    {
    }

    // `scanFrames`: the frames the completed scans took.
    void show(quint64 scans, quint64 scanFrames, const LinkStats &stats, double seconds)
    {
        QVector<Row> rows;
        for (const Variable &variable : m_variables)
            rows.append({variable.text, scans == 0 ? QStringLiteral("waiting") : values(variable)});
        QStringList lines = alignedRows(rows);
        lines.append(QStringLiteral("scans %1  %2/s  frames/scan %3  retries %4  abandoned %5  link %6")
                         .arg(scans)
                         .arg(seconds > 0 ? double(scans) / seconds : 0.0, 0, 'f', 1)
                         .arg(scans > 0 ? double(scanFrames) / double(scans) : 0.0, 0, 'f', 2)
                         .arg(stats.retries)
                         .arg(stats.abandoned)
                         .arg(QLatin1String(linkStateName(stats.state))));
        m_block.show(lines);
    }

private:
    QString values(const Variable &variable) const
    {
        QString regName = variable.regName();
        QByteArray bytes;
        m_api.GetRegisterData(&regName, variable.address, 0, &bytes, variable.count());
        return formatValues(variable.reg->element, bytes, variable.elements, m_hex);
    }

    const DriverApi &m_api;
    const QVector<Variable> &m_variables;
    const bool m_hex;
    LiveBlock m_block;
};

// One line for scripts, over the completed scans: `scanned` is the link's
// counts when the last of them ended.
QString summaryLine(quint64 scans, const LinkStats &scanned)
{
    return QStringLiteral("summary scans=%1 frames=%2 sent_bytes=%3 received_bytes=%4 seconds=%5 retries=%6")
        .arg(scans)
        .arg(scanned.framesSent)
        .arg(scanned.bytesSent)
        .arg(scanned.bytesReceived)
        .arg(double(scanned.lineNs) / 1e9, 0, 'f', 6)
        .arg(scanned.retries);
}

bool finished(const HostOptions &options, quint64 scans, const QElapsedTimer &clock)
{
    return StopSignal::requested() || (options.scans > 0 && scans >= quint64(options.scans))
           || (options.seconds > 0 && clock.elapsed() >= qint64(options.seconds * 1000));
}

} // namespace

int runWatch(const HostOptions &options, CommandContext &context)
{
    QVector<Variable> variables;
    if (!parseVariables(context, options, &variables))
        return kExitUsage;
    if (!context.connectOrReport(options))
        return kExitFailure;
    HostSession &session = context.session();
    QList<AddrInfo> records = addressRecords(variables, session.maxFrameCount());
    const quint64 blocks = quint64(context.api().ReCreatReadVarList(&records));
    if (blocks == 0) {
        printError(QStringLiteral("the driver built no read list"));
        return kExitFailure;
    }

    const bool terminal = isatty(STDOUT_FILENO);
    WatchScreen screen(session, variables, options.hex, terminal);
    const qint64 redrawMs = terminal ? kTerminalRedrawMs : kLogRedrawMs;
    const LinkStats &stats = session.loop().stats();
    QElapsedTimer clock;
    clock.start();
    qint64 lastRedraw = 0;
    quint64 framesShown = 0;
    quint64 scans = 0;
    LinkStats scanned;  // the counts when the last completed scan ended
    QString lostReason;
    if (terminal)
        screen.show(scans, scanned.framesSent, stats, 0);
    while (!finished(options, scans, clock)) {
        if (session.loop().step().outcome == Exchange::Outcome::Idle)
            QThread::msleep(1);
        // A scan is one pass over the read list: as many requests done,
        // completed or abandoned, as it has entries.
        if (stats.requestsDone() / blocks > scans) {
            scans = stats.requestsDone() / blocks;
            scanned = stats;
        }
        if (session.line().isLost(&lostReason))
            break;
        if (clock.elapsed() - lastRedraw >= redrawMs) {
            lastRedraw = clock.elapsed();
            framesShown = stats.framesSent;
            screen.show(scans, scanned.framesSent, stats, clock.elapsed() / 1000.0);
        }
    }
    if (terminal || framesShown != stats.framesSent)
        screen.show(scans, scanned.framesSent, stats, clock.elapsed() / 1000.0);
    if (options.summary)
        printLine(stdout, summaryLine(scans, scanned));

    if (!lostReason.isEmpty()) {
        printError(lostReason);
        return kExitFailure;
    }
    if (stats.state == LinkState::Failed) {
        printError(QStringLiteral("the link failed: no good reply since the last request was given up"));
        return kExitFailure;
    }
    return kExitOk;
}
