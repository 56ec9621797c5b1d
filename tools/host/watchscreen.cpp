/*
 * Turns the link's state at one moment into lines of text, keeping nothing between calls.
 * WatchScreen::lines builds the variables' rows from valueCells and lagNote, takes the counts from
 * statsLines, folds both to the width and lets fitted trim them to the height. summaryLine puts
 * the same counters into key=value pairs for scripts; it shares kKindCounts with the screen, so
 * both list the failure kinds in one order.
 */
#include "watchscreen.h"

#include "values.h"

#include <algorithm>

namespace {

const char kNoValue[] = "--";

// Takes nanoseconds: 1234567 gives "1.2", without a unit.
QString milliseconds(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 1);
}

// Takes milliseconds, unlike the helper above, and adds the unit: 2500 gives "2.5 s".
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

} // namespace

// Both outputs follow this order. The size is declared in the header, so an added row needs
// kKindCountEntries raised with it; too few rows would leave an entry with a null label and key.
const KindCount kKindCounts[kKindCountEntries] = {
    {FailureKind::NoReply, "timeouts", "timeouts"},
    {FailureKind::Nak, "naks", "naks"},
    {FailureKind::BadSum, "bad sums", "bad_sums"},
    {FailureKind::WrongLength, "wrong lengths", "wrong_lengths"},
    {FailureKind::LateReply, "late replies", "late_replies"},
};

QStringList WatchScreen::valueCells(int v, const WatchState &state) const
{
    // The index v is used for m_variables and for the link's tracked variables alike, so both must
    // hold the same variables in the same order.
    const Variable &variable = m_variables[v];
    const QVector<quint32> values = state.link->values(v);
    const qint64 periodMs = readPeriodMs(state.counter->passes(), state.elapsedMs);
    QStringList cells;
    for (int e = 0; e < values.size(); ++e) {
        // A value merely old is shown, its age beside it; one whose latest
        // read was given up, or behind a link that is down, is not.
        const ElementJudgement judged = state.link->judge(v, e, state.elapsedMs, periodMs);
        // lineLost overrides even an Ok judgement. A hidden value still yields a cell, so the row
        // keeps one cell per element.
        cells.append((judged.status == ValueStatus::Ok || judged.onlyOld) && !state.lineLost
                         ? variable.format(values[e], m_style.hex, m_style.signedValues)
                         : QLatin1String(kNoValue));
    }
    return cells;
}

QString WatchScreen::lagNote(int v, const WatchState &state) const
{
    const VariableFreshness freshness = state.link->freshness(v, state.elapsedMs);
    // A negative age means no read yet. That is normal during the first pass, so the note waits
    // until a pass has been counted.
    if (freshness.ageMs < 0)
        return state.counter->passes() > 0 ? QStringLiteral("never read") : QString();
    return isLagging(freshness, state.counter->passes(), state.elapsedMs) ? QStringLiteral("age ") + seconds(freshness.ageMs)
                                                                          : QString();
}

QStringList WatchScreen::lines(const WatchState &state, int width, int height) const
{
    QVector<FoldableRow> rows;
    QStringList lines;
    for (int v = 0; v < m_variables.size(); ++v) {
        const Variable &variable = m_variables[v];
        const QStringList cells = valueCells(v, state);
        const QString note = lagNote(v, state);
        // These lines bypass `rows`, which then stays empty for foldRows below. The variable's
        // note is repeated behind each of its elements, as in "D100=5  (age 2.5 s)".
        if (m_style.onePerLine) {
            for (int e = 0; e < cells.size(); ++e) {
                lines += foldWords(variable.elementAddress(e) + QLatin1Char('=') + cells[e]
                                       + (note.isEmpty() ? QString() : QStringLiteral("  (") + note + QLatin1Char(')')),
                                   width);
            }
            continue;
        }
        FoldableRow row = variableRow(variable, cells);
        if (!note.isEmpty())
            row.cells.append(QLatin1Char('(') + note + QLatin1Char(')'));
        rows.append(row);
    }
    lines += foldRows(rows, width);
    // Kept apart from the rows, because fitted gives up rows before counts. Both are folded first,
    // since it is the folded lines that take up height.
    QStringList counts;
    for (const QString &line : statsLines(*state.stats, *state.counter, state.elapsedMs, state.lineLost))
        counts += foldWords(line, width);
    return fitted(lines, counts, height);
}

QStringList fitted(const QStringList &rows, const QStringList &counts, int height)
{
    if (height <= 0 || rows.size() + counts.size() <= height)
        return rows + counts;
    // One line is set aside for the notice. With 30 rows, 4 counts and a height of 24, 19 rows are
    // kept and the notice says 11 more, which makes 24 lines again.
    const int kept = std::max(0, height - counts.size() - 1);
    const QStringList cut = rows.mid(0, kept)
                            << QStringLiteral("... %1 more rows (a taller terminal shows them)").arg(rows.size() - kept);
    // The notice and the counts can exceed a very small height by themselves; this last cut holds
    // the limit then, taking lines from the bottom.
    return (cut + counts).mid(0, height);
}

QStringList statsLines(const LinkStats &stats, const ScanCounter &counter, qint64 elapsedMs, bool lineLost)
{
    QStringList lines;
    // The rate is whole scans over elapsed time: 50 scans in 20000 ms show as 2.5/s. At zero
    // elapsed it shows 0.0 instead of dividing by zero. A lost line replaces the state in the
    // stats, which is only the one the last exchange left.
    lines.append(QStringLiteral("scans %1 of %2 passes  %3/s  link %4")
                     .arg(counter.scans())
                     .arg(counter.passes())
                     .arg(elapsedMs > 0 ? double(counter.scans()) * 1000.0 / double(elapsedMs) : 0.0, 0, 'f', 1)
                     .arg(lineLost ? QStringLiteral("lost") : QLatin1String(linkStateName(stats.state))));
    const ResponseTimes &response = stats.response;
    // Without a timed reply the three times show "--", as a zero would read like a measurement.
    lines.append(QStringLiteral("exchanges %1  response ms min %2 avg %3 max %4  loss %5%")
                     .arg(stats.framesSent)
                     .arg(response.count ? milliseconds(response.minNs) : QLatin1String(kNoValue))
                     .arg(response.count ? milliseconds(response.averageNs()) : QLatin1String(kNoValue))
                     .arg(response.count ? milliseconds(response.maxNs) : QLatin1String(kNoValue))
                     .arg(100.0 * stats.lossRatio(), 0, 'f', 1));
    QStringList failures;
    for (const KindCount &entry : kKindCounts)
        failures.append(QStringLiteral("%1 %2").arg(QLatin1String(entry.label)).arg(stats.failuresOf(entry.kind)));
    failures.append(QStringLiteral("retries %1  abandoned %2").arg(stats.retries).arg(stats.abandoned));
    lines.append(failures.join(QStringLiteral("  ")));
    // Empty unless no reply was good and all failures are of one kind, so the result has three
    // lines, or four with the hint.
    const QString hint = commonFailureHint(stats);
    if (!hint.isEmpty())
        lines.append(hint);
    return lines;
}

QString summaryLine(const ScanCounter &counter, const LinkStats &stats)
{
    // The seconds come from lineNs, which runs from the first request to the end of the latest
    // exchange, not from the elapsed time the screen uses.
    QString line = QStringLiteral("summary scans=%1 passes=%2 frames=%3 sent_bytes=%4 received_bytes=%5 seconds=%6 "
                                  "retries=%7 abandoned=%8")
                       .arg(counter.scans())
                       .arg(counter.passes())
                       .arg(stats.framesSent)
                       .arg(stats.bytesSent)
                       .arg(stats.bytesReceived)
                       .arg(double(stats.lineNs) / 1e9, 0, 'f', 6)
                       .arg(stats.retries)
                       .arg(stats.abandoned);
    // Kinds with a zero count are written too, so these keys are present in every summary.
    for (const KindCount &entry : kKindCounts)
        line += QStringLiteral(" %1=%2").arg(QLatin1String(entry.key)).arg(stats.failuresOf(entry.kind));
    // A ratio here, a percentage on the screen: 0.0123 is shown there as 1.2%.
    line += QStringLiteral(" loss=%1").arg(stats.lossRatio(), 0, 'f', 4);
    // Without a good reply there is no response time, and 0.0 would be one.
    const ResponseTimes &response = stats.response;
    if (response.count > 0) {
        line += QStringLiteral(" response_ms_min=%1 response_ms_avg=%2 response_ms_max=%3")
                    .arg(milliseconds(response.minNs), milliseconds(response.averageNs()), milliseconds(response.maxNs));
    }
    return line;
}
