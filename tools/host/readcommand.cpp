// read: each variable once, through the driver's one-time read list.

#include "commands.h"
#include "exitstatus.h"
#include "imagevalues.h"
#include "output.h"
#include "pieces.h"
#include "scanrecords.h"
#include "terminal.h"
#include "values.h"

namespace {

struct ReadPlan
{
    QVector<VarInfo> requests;
    QVector<int> variableOf;  // the variable each request reads for
};

// Flattens the requests of all variables into one list, since one variable may need several. If
// the first needs two and the second one, variableOf is 0, 0, 1, which leads each status back to
// its variable.
ReadPlan planReads(const QVector<Variable> &variables, int maxFrameCount)
{
    ReadPlan plan;
    for (int v = 0; v < variables.size(); ++v) {
        for (const VarInfo &request : onceReadRequests(variables[v], maxFrameCount)) {
            plan.requests.append(request);
            plan.variableOf.append(v);
        }
    }
    return plan;
}

QStringList textsOf(const Variable &variable, const QVector<quint32> &values, const HostOptions &options)
{
    QStringList texts;
    for (quint32 value : values)
        texts.append(variable.format(value, options.hex, options.signedValues));
    return texts;
}

} // namespace

// The variables and the log file are checked before the connection is made, so that bad usage or a
// bad path ends the run without touching the line. Failed variables are still recorded and shown
// before the run ends with a failure.
int runRead(const HostOptions &options, CommandContext &context)
{
    QVector<Variable> variables;
    if (!parseVariables(context, options, &variables))
        return kExitUsage;
    ScanRecordWriter records;
    QString error;
    if (!records.open(options, &error)) {
        printError(error);
        return kExitFailure;
    }
    if (!context.connectOrReport(options))
        return kExitFailure;
    LinkService &link = context.link();
    const ReadPlan plan = planReads(variables, link.maxFrameCount());
    QVector<int> statuses;
    Transfer transfer(&link.loop(), context.api().AddListOnceReadVar);
    if (!context.transferOrReport(&transfer, plan.requests, &statuses))
        return kExitFailure;

    QVector<FailureKind> failures(variables.size(), FailureKind::None);
    QVector<bool> complete(variables.size(), true);
    // One failed request fails the whole variable, even if its other requests succeeded. With
    // several failures the kind of the last one is kept.
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses[i] == KzmNotifyDone)
            continue;
        complete[plan.variableOf[i]] = false;
        failures[plan.variableOf[i]] = transfer.lastFailure(i);
    }
    QVector<FoldableRow> rows;
    QStringList perElement;  // --one-per-line
    QStringList failedKinds;
    ScanRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    // Points at the loop's own counters, so the record must not be used after the loop is gone.
    record.stats = &link.loop().stats();
    for (int v = 0; v < variables.size(); ++v) {
        // A failed variable is not read back: numbers stays empty, value(e) below yields 0 for
        // each element, and the Failed status makes jsonValue() write null instead of that 0.
        const QVector<quint32> numbers = complete[v] ? readValues(context.api(), variables[v]) : QVector<quint32>();
        const QStringList values = textsOf(variables[v], numbers, options);
        for (int e = 0; e < variables[v].elements; ++e) {
            record.elements.append({variables[v].elementAddress(e), variables[v].shownType(options.signedValues), numbers.value(e),
                                    complete[v] ? ElementRecord::Status::Ok : ElementRecord::Status::Failed,
                                    complete[v] ? QString() : failureReason(failures[v])});
        }
        if (!complete[v])
            failedKinds.append(variables[v].text + QStringLiteral(": ") + QLatin1String(failureKindName(failures[v])));
        // A failed variable gets a single cell with its failure. values[e] below is reached only
        // for a complete one, and needs one text per element.
        rows.append(variableRow(variables[v], complete[v] ? values : QStringList{failedText(failures[v])}));
        for (int e = 0; e < variables[v].elements; ++e)
            perElement.append(variables[v].elementAddress(e) + QLatin1Char('=') + (complete[v] ? values[e] : QStringLiteral("--")));
    }
    // Written with failures too, so that a log also holds the elements that could not be read.
    records.write(record);
    if (!records.replacesTable()) {
        // On a terminal a wide row is folded as watch folds it, never cut mid-value.
        const int width = Terminal::isTerminal(stdout) ? Terminal::columns(stdout) : kUnfoldedWidth;
        for (const QString &line : options.onePerLine ? perElement : foldRows(rows, width))
            printLine(stdout, line);
    }
    // A log that could not be written ends the run here, before failed variables are reported.
    if (!records.ok(&error)) {
        printError(error);
        return kExitFailure;
    }
    if (!failedKinds.isEmpty()) {
        printError(QStringLiteral("%1 of %2 variable(s) could not be read, the driver gave up their requests (%3)")
                       .arg(failedKinds.size()).arg(variables.size()).arg(failedKinds.join(QStringLiteral(", "))));
        reportCommonFailure(link.loop().stats());
        return kExitFailure;
    }
    return kExitOk;
}
