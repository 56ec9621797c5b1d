// write: queued writes, each reported as acknowledged or failed.
//
// The host builds the write variables itself and queues them with
// AddListWriteVar rather than going through SetRegisterData, because
// SetRegisterData gives every variable it queues the same identity: the
// driver would then call back only once, for the last of them, and an
// earlier write that was given up would go unreported. The cutting is the
// one SetRegisterData applies (one bit per request, words in runs of
// maxFrameCount), with "32CV" in runs of whole values.

#include "commands.h"
#include "exitstatus.h"
#include "output.h"
#include "pieces.h"

namespace {

struct WritePlan
{
    QVector<VarInfo> requests;
    QVector<int> itemOf;  // the write each request belongs to
};

WritePlan planWrites(const QVector<WriteItem> &items, int maxFrameCount)
{
    WritePlan plan;
    for (int w = 0; w < items.size(); ++w) {
        const Variable &variable = items[w].variable;
        const int width = bytesPerElement(variable.reg->element);
        for (const Piece &piece : writePieces(variable, maxFrameCount)) {
            VarInfo request;
            request.writeFlag = 1;
            request.regName = variable.regName();
            request.address = piece.address;
            request.count = piece.count;
            request.value = items[w].valueBytes.mid(piece.firstElement * width, piece.elements * width);
            plan.requests.append(request);
            plan.itemOf.append(w);
        }
    }
    return plan;
}

bool parseWrites(const CommandContext &context, const HostOptions &options, QVector<WriteItem> *items)
{
    for (const QString &text : options.arguments) {
        WriteItem item;
        QString error;
        if (!parseWrite(context.api(), text, options.language, &item, &error)) {
            printError(error);
            return false;
        }
        items->append(item);
    }
    return true;
}

QString outcomeText(int acknowledged, int requests)
{
    if (acknowledged == requests)
        return QStringLiteral("acknowledged");
    if (acknowledged == 0)
        return QStringLiteral("failed");
    return QStringLiteral("failed (%1 of %2 requests acknowledged)").arg(acknowledged).arg(requests);
}

} // namespace

int runWrite(const HostOptions &options, CommandContext &context)
{
    QVector<WriteItem> items;
    if (!parseWrites(context, options, &items))
        return kExitUsage;
    if (!context.connectOrReport(options))
        return kExitFailure;
    HostSession &session = context.session();
    const WritePlan plan = planWrites(items, session.maxFrameCount());
    QVector<int> statuses;
    if (!context.transferOrReport(context.api().AddListWriteVar, plan.requests, &statuses))
        return kExitFailure;

    QVector<int> requests(items.size(), 0);
    QVector<int> acknowledged(items.size(), 0);
    for (int i = 0; i < statuses.size(); ++i) {
        ++requests[plan.itemOf[i]];
        acknowledged[plan.itemOf[i]] += statuses[i] == 1 ? 1 : 0;
    }
    QVector<Row> rows;
    int failed = 0;
    for (int w = 0; w < items.size(); ++w) {
        failed += acknowledged[w] == requests[w] ? 0 : 1;
        rows.append({items[w].text, outcomeText(acknowledged[w], requests[w])});
    }
    for (const QString &line : alignedRows(rows))
        printLine(stdout, line);
    if (failed > 0) {
        printError(QStringLiteral("%1 of %2 write(s) failed: the driver gave up their requests").arg(failed).arg(items.size()));
        return kExitFailure;
    }
    return kExitOk;
}
