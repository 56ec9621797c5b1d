// watch: the variables on the driver's cyclic read list, shown live.

#include "commands.h"
#include "exitstatus.h"
#include "output.h"
#include "pieces.h"
#include "scanrecords.h"
#include "values.h"
#include "stopsignal.h"
#include "terminal.h"
#include "watchscreen.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <algorithm>

namespace {

// Redraws per second: smooth on a terminal, sparing in a log.
constexpr qint64 kTerminalRedrawMs = 100;
constexpr qint64 kLogRedrawMs = 1000;
// Lines of a log are never folded.
constexpr int kUnfoldedWidth = 1 << 20;

bool finished(const HostOptions &options, quint64 passes, const QElapsedTimer &clock)
{
    return StopSignal::requested() || (options.scans > 0 && passes >= quint64(options.scans))
           || (options.seconds > 0 && clock.elapsed() >= qint64(options.seconds * 1000));
}

// The pause between passes, cut short by a stop or the end of the run.
void pause(const HostOptions &options, quint64 passes, const QElapsedTimer &clock)
{
    const qint64 until = clock.elapsed() + options.intervalMs;
    while (clock.elapsed() < until && !finished(options, passes, clock))
        QThread::msleep(std::min<qint64>(10, until - clock.elapsed()));
}

// The pass just ended as a record for --format and --log.
ScanRecord passRecord(const DriverApi &api, const QVector<Variable> &variables, const Freshness &freshness,
                      const LinkStats &stats, const ScanCounter &counter, qint64 elapsedMs)
{
    ScanRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    record.stats = &stats;
    record.counter = &counter;
    for (int v = 0; v < variables.size(); ++v) {
        const Variable &variable = variables[v];
        QString regName = variable.regName();
        QByteArray bytes;
        api.GetRegisterData(&regName, variable.address, 0, &bytes, variable.count());
        const QVector<quint32> values = decodeValues(variable.reg->element, bytes, variable.elements);
        const bool lagging = isLagging(freshness.of(v, elapsedMs), counter.passes(), elapsedMs);
        for (int e = 0; e < variable.elements; ++e) {
            // Stale: a value is there, but not a current one (read long ago,
            // or its last read was given up and the image keeps the old one).
            ElementRecord::Status status = ElementRecord::Status::Failed;
            QString reason = QStringLiteral("never read");
            if (freshness.elementState(v, e) == ElementState::Fresh) {
                status = lagging ? ElementRecord::Status::Stale : ElementRecord::Status::Ok;
                reason = lagging ? QStringLiteral("not read for a few scans") : QString();
            } else if (freshness.hasBeenRead(v, e)) {
                status = ElementRecord::Status::Stale;
                reason = QStringLiteral("last read given up");
            }
            record.elements.append({variable.elementAddress(e), variable.reg->element, values.value(e), status, reason});
        }
    }
    return record;
}

int exitStatus(const LinkStats &stats, const Freshness &freshness, const QString &lostReason)
{
    if (!lostReason.isEmpty()) {
        printError(lostReason);
        return kExitFailure;
    }
    if (stats.state == LinkState::Failed) {
        printError(QStringLiteral("the link failed: no good reply since the last request was given up"));
        return kExitFailure;
    }
    if (freshness.anyNeverRead()) {
        printError(QStringLiteral("some values were never read"));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

int runWatch(const HostOptions &options, CommandContext &context)
{
    QVector<Variable> variables;
    if (!parseVariables(context, options, &variables))
        return kExitUsage;
    ScanRecordWriter scanRecords;
    QString error;
    if (!scanRecords.open(options, &error)) {
        printError(error);
        return kExitFailure;
    }
    // With records on standard output there is no table to draw.
    const bool table = !scanRecords.replacesTable();
    // A console that cannot redraw gets the table printed afresh, as a file.
    const bool terminal = table && Terminal::redrawsInPlace(stdout);
    LiveBlock block(stdout, terminal);
    // On a terminal the trace scrolls above the live table, unless it has a
    // file of its own or stderr goes elsewhere.
    const bool traceAbove = options.connection.trace && options.traceFile.isEmpty() && terminal && Terminal::isTerminal(stderr);
    if (!context.connectOrReport(options, traceAbove ? FrameTrace::Sink([&block](const QByteArray &line) {
                                     block.addAbove(QString::fromUtf8(line));
                                 })
                                                     : FrameTrace::Sink()))
        return kExitFailure;
    HostSession &session = context.session();
    QList<AddrInfo> records = readListRecords(variables, session.maxFrameCount());
    const int blocks = context.api().ReCreatReadVarList(&records);
    if (blocks == 0) {
        printError(QStringLiteral("the driver built no read list"));
        return kExitFailure;
    }

    if (terminal)
        Terminal::watchResizes();
    const ValueStyle style{options.hex, options.signedValues, options.onePerLine};
    WatchScreen screen(context.api(), variables, style);
    Freshness freshness(variables);
    ScanCounter counter(blocks);
    const LinkStats &stats = session.loop().stats();
    int width = terminal ? Terminal::columns(stdout) : kUnfoldedWidth;
    // One row is left for the cursor below the block, so that the block
    // never scrolls and its top stays where the redraw goes back to.
    int height = terminal ? std::max(0, Terminal::rows(stdout) - 1) : 0;
    QElapsedTimer clock;
    clock.start();
    QString lostReason;  // set once the port has gone away
    // The last table is shown whole: it stays on the screen.
    auto show = [&](bool last) {
        if (!table)
            return;
        if (terminal && Terminal::takeResized()) {
            width = Terminal::columns(stdout);
            height = std::max(0, Terminal::rows(stdout) - 1);
            block.restartScreen();
        }
        block.show(screen.lines({&stats, &counter, &freshness, clock.elapsed(), !lostReason.isEmpty()}, width,
                                last ? 0 : height));
    };
    const qint64 redrawMs = terminal ? kTerminalRedrawMs : kLogRedrawMs;
    qint64 lastRedraw = 0;
    quint64 framesShown = 0;
    if (terminal)
        show(false);
    while (!finished(options, counter.passes(), clock)) {
        const Exchange exchange = session.loop().step();
        if (exchange.outcome == Exchange::Outcome::Idle)
            QThread::msleep(1);
        freshness.record(exchange, clock.elapsed());
        const quint64 passes = counter.passes();
        counter.record(exchange);
        if (counter.passes() > passes) {
            scanRecords.write(passRecord(context.api(), variables, freshness, stats, counter, clock.elapsed()));
        }
        if (session.line().isLost(&lostReason))
            break;
        if (clock.elapsed() - lastRedraw >= redrawMs) {
            lastRedraw = clock.elapsed();
            framesShown = stats.framesSent;
            show(false);
        }
        if (counter.passes() > passes && options.intervalMs > 0)
            pause(options, counter.passes(), clock);
    }
    if (terminal || framesShown != stats.framesSent)
        show(true);
    // Records on standard output stay parseable: the summary goes beside them.
    if (options.summary || StopSignal::requested())
        printLine(table ? stdout : stderr, summaryLine(counter, stats));
    if (!scanRecords.ok(&error)) {
        printError(error);
        return kExitFailure;
    }
    return exitStatus(stats, freshness, lostReason);
}
