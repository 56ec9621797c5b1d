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
#include "stopsignal.h"
#include "writeoutcome.h"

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
        for (const VarInfo &request : writeRequests(items[w], maxFrameCount)) {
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
        if (!parseWrite(context.api(), text, options.language, &item, &error, options.wordOrder)) {
            printError(error);
            return false;
        }
        items->append(item);
    }
    return true;
}

} // namespace

int runWrite(const HostOptions &options, CommandContext &context)
{
    QVector<WriteItem> items;
    if (!parseWrites(context, options, &items))
        return kExitUsage;
    if (!context.connectOrReport(options))
        return kExitFailure;
    LinkService &link = context.link();
    const WritePlan plan = planWrites(items, link.maxFrameCount());
    QVector<int> statuses;
    Transfer transfer(&link.loop(), context.api().AddListWriteVar);
    QString error;
    const bool transferred = transfer.run(plan.requests, &statuses, &error);
    // An interrupted write still says where each write got to.
    if (!transferred && !StopSignal::requested()) {
        printError(error);
        return kExitFailure;
    }

    QVector<WriteOutcome> outcomes(items.size());
    for (int i = 0; i < statuses.size(); ++i)
        outcomes[plan.itemOf[i]].add(statuses[i], transfer.wasSent(i), transfer.lastFailure(i));
    QVector<Row> rows;
    int acknowledged = 0;
    int unsent = 0;
    for (int w = 0; w < items.size(); ++w) {
        acknowledged += outcomes[w].allAcknowledged() ? 1 : 0;
        unsent += outcomes[w].noneSent() ? 1 : 0;
        rows.append({items[w].text, outcomeText(outcomes[w])});
    }
    for (const QString &line : alignedRows(rows))
        printLine(stdout, line);
    if (!transferred) {
        printError(QStringLiteral("interrupted: %1 of %2 write(s) acknowledged, %3 never sent, the rest failed or unconfirmed")
                       .arg(acknowledged).arg(items.size()).arg(unsent));
        return kExitFailure;
    }
    if (acknowledged < items.size()) {
        printError(QStringLiteral("%1 of %2 write(s) failed: the driver gave up their requests")
                       .arg(items.size() - acknowledged).arg(items.size()));
        reportCommonFailure(link.loop().stats());
        return kExitFailure;
    }
    return kExitOk;
}
