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
#include "watchwrites.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <algorithm>
#include <functional>

namespace {

// Redraws per second: smooth on a terminal, sparing in a log.
constexpr qint64 kTerminalRedrawMs = 100;
constexpr qint64 kLogRedrawMs = 1000;
// --log takes the first pass, then a pass a second, and the last one: the
// pace of a technician's log, where every pass of a fast line would be
// hundreds of rows a second. Standard output's records take every pass.
constexpr qint64 kLogPeriodMs = 1000;

bool finished(const HostOptions &options, quint64 passes, const QElapsedTimer &clock)
{
    return StopSignal::requested() || (options.scans > 0 && passes >= quint64(options.scans))
           || (options.seconds > 0 && clock.elapsed() >= qint64(options.seconds * 1000));
}

// The pause between passes, cut short by a stop, the end of the run or
// `cut` (a write typed meanwhile, which goes out at once).
void pause(const HostOptions &options, quint64 passes, const QElapsedTimer &clock, const std::function<bool()> &cut)
{
    const qint64 until = clock.elapsed() + options.intervalMs;
    while (clock.elapsed() < until && !finished(options, passes, clock) && !cut())
        QThread::msleep(std::min<qint64>(10, until - clock.elapsed()));
}

// The pass just ended as a record for --format and --log.
ScanRecord passRecord(const LinkService &link, const QVector<Variable> &variables, const ScanCounter &counter,
                      qint64 elapsedMs, bool signedValues)
{
    ScanRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    record.stats = &link.stats();
    record.counter = &counter;
    const qint64 periodMs = readPeriodMs(counter.passes(), elapsedMs);
    for (int v = 0; v < variables.size(); ++v) {
        const Variable &variable = variables[v];
        const QVector<quint32> values = link.values(v);
        for (int e = 0; e < variable.elements; ++e) {
            const ElementJudgement judged = link.judge(v, e, elapsedMs, periodMs);
            record.elements.append({variable.elementAddress(e), variable.shownType(signedValues), values.value(e),
                                    judged.status, judged.reason});
        }
    }
    return record;
}

int exitStatus(const LinkStats &stats, const LinkService &link, const QString &lostReason)
{
    if (!lostReason.isEmpty()) {
        printError(lostReason);
        return kExitFailure;
    }
    if (stats.state == LinkState::Failed) {
        printError(QStringLiteral("the link failed: no good reply since the last request was given up"));
        return kExitFailure;
    }
    if (link.anyNeverRead()) {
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
    LinkService &link = context.link();
    const int blocks = link.watch(variables);
    if (blocks == 0) {
        printError(QStringLiteral("the driver built no read list"));
        return kExitFailure;
    }

    if (terminal)
        Terminal::watchResizes();
    const ValueStyle style{options.hex, options.signedValues, options.onePerLine};
    WatchScreen screen(context.api(), variables, style);
    ScanCounter counter(blocks);
    link.setExchangeHook([&counter](const Exchange &exchange) { counter.record(exchange); });
    const LinkStats &stats = link.stats();
    int width = terminal ? Terminal::columns(stdout) : kUnfoldedWidth;
    // One row is left for the cursor below the block, so that the block
    // never scrolls and its top stays where the redraw goes back to.
    int height = terminal ? std::max(0, Terminal::rows(stdout) - 1) : 0;
    QElapsedTimer clock;
    clock.start();
    // --seconds ends the run on time, even in the middle of a wait.
    link.setClock([&clock] { return clock.elapsed(); });
    link.loop().setInterruption([&] {
        return StopSignal::requested() || (options.seconds > 0 && clock.elapsed() >= qint64(options.seconds * 1000));
    });
    QString lostReason;  // set once the port has gone away
    // Writes typed on the table's own terminal.
    WatchWrites writes(context.api(), &link, options.language, options.wordOrder);
    std::unique_ptr<Terminal::KeyInput> keys;
    if (terminal && Terminal::isTerminal(stdin))
        keys.reset(new Terminal::KeyInput);
    const bool typing = keys && keys->active();
    // The last table is shown whole: it stays on the screen.
    auto show = [&](bool last) {
        if (!table)
            return;
        if (terminal && Terminal::takeResized()) {
            width = Terminal::columns(stdout);
            height = std::max(0, Terminal::rows(stdout) - 1);
            block.restartScreen();
        }
        QStringList below;
        if (typing) {
            for (const QString &line : writes.lines(!last))
                below += foldWords(line, width);
        }
        const int tableHeight = last || height == 0 ? 0 : std::max(1, height - below.size());
        block.show(screen.lines({&stats, &counter, &link, clock.elapsed(), !lostReason.isEmpty()}, width, tableHeight)
                   + below);
    };
    qint64 lastRedraw = 0;
    // Keys typed since the last look, and writes ended: the screen shows
    // them at once.
    auto takeKeys = [&](bool changed) {
        for (int c = typing ? keys->next() : -1; c >= 0; c = keys->next())
            changed = writes.key(char(c)) || changed;
        if (changed) {
            lastRedraw = clock.elapsed();
            show(false);
        }
        return writes.pending();
    };
    const qint64 redrawMs = terminal ? kTerminalRedrawMs : kLogRedrawMs;
    qint64 lastLogged = -kLogPeriodMs;
    ScanRecord unlogged;  // the newest pass, when the log has not taken it
    bool haveUnlogged = false;
    quint64 framesShown = 0;
    if (terminal)
        show(false);
    while (!finished(options, counter.passes(), clock)) {
        const quint64 passes = counter.passes();
        if (link.step().kind == LinkEvent::Kind::Idle)
            QThread::msleep(1);
        takeKeys(writes.collect());
        if (counter.passes() > passes) {
            const ScanRecord record = passRecord(link, variables, counter, clock.elapsed(), options.signedValues);
            scanRecords.writeOutput(record);
            haveUnlogged = clock.elapsed() - lastLogged < kLogPeriodMs;
            if (haveUnlogged) {
                unlogged = record;
            } else {
                lastLogged = clock.elapsed();
                scanRecords.writeLog(record);
            }
        }
        if (link.portLost(&lostReason))
            break;
        if (clock.elapsed() - lastRedraw >= redrawMs) {
            lastRedraw = clock.elapsed();
            framesShown = stats.framesSent;
            show(false);
        }
        if (counter.passes() > passes && options.intervalMs > 0)
            pause(options, counter.passes(), clock, [&] { return takeKeys(false); });
    }
    if (haveUnlogged)
        scanRecords.writeLog(unlogged);
    if (terminal || framesShown != stats.framesSent)
        show(true);
    // Records on standard output stay parseable: the summary goes beside them.
    if (options.summary || StopSignal::requested())
        printLine(table ? stdout : stderr, summaryLine(counter, stats));
    if (!scanRecords.ok(&error)) {
        printError(error);
        return kExitFailure;
    }
    return exitStatus(stats, link, lostReason);
}
