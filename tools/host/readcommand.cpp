// read: each variable once, through the driver's one-time read list.

#include "commands.h"
#include "exitstatus.h"
#include "output.h"
#include "pieces.h"

namespace {

struct ReadPlan
{
    QVector<VarInfo> requests;
    QVector<int> variableOf;  // the variable each request reads for
};

ReadPlan planReads(const QVector<Variable> &variables, int maxFrameCount)
{
    ReadPlan plan;
    for (int v = 0; v < variables.size(); ++v) {
        for (const Piece &piece : readPieces(variables[v], maxFrameCount)) {
            VarInfo request;
            request.regName = variables[v].regName();
            request.address = piece.address;
            request.count = piece.count;
            plan.requests.append(request);
            plan.variableOf.append(v);
        }
    }
    return plan;
}

QString valuesOf(const DriverApi &api, const Variable &variable, bool hex)
{
    QString regName = variable.regName();
    QByteArray bytes;
    api.GetRegisterData(&regName, variable.address, 0, &bytes, variable.count());
    return formatValues(variable.reg->element, bytes, variable.elements, hex);
}

} // namespace

int runRead(const HostOptions &options, CommandContext &context)
{
    QVector<Variable> variables;
    if (!parseVariables(context, options, &variables))
        return kExitUsage;
    if (!context.connectOrReport(options))
        return kExitFailure;
    HostSession &session = context.session();
    const ReadPlan plan = planReads(variables, session.maxFrameCount());
    QVector<int> statuses;
    if (!context.transferOrReport(context.api().AddListOnceReadVar, plan.requests, &statuses))
        return kExitFailure;

    QVector<bool> complete(variables.size(), true);
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses[i] != 1)
            complete[plan.variableOf[i]] = false;
    }
    QVector<Row> rows;
    int failed = 0;
    for (int v = 0; v < variables.size(); ++v) {
        failed += complete[v] ? 0 : 1;
        rows.append({variables[v].text, complete[v] ? valuesOf(context.api(), variables[v], options.hex)
                                                    : QStringLiteral("failed")});
    }
    for (const QString &line : alignedRows(rows))
        printLine(stdout, line);
    if (failed > 0) {
        printError(QStringLiteral("%1 of %2 variable(s) could not be read: the driver gave up their requests")
                       .arg(failed).arg(variables.size()));
        return kExitFailure;
    }
    return kExitOk;
}
