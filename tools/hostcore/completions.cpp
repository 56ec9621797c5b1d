/*
 * Holds the driver's completion statuses in one hash, from the callback that inserts them until
 * the host takes them out.
 */
#include "completions.h"

#include <QtCore/QHash>
#include <QtCore/QPair>

namespace {

QHash<QPair<int, int>, int> &statuses()
{
    static QHash<QPair<int, int>, int> byVariable;
    return byVariable;
}

void KZM_CDECL recordCompletion(int notifyTag, int typeCode, int varId, int status)
{
    // A second status for the same pair replaces one not yet taken.
    if (notifyTag == Completions::kNotifyTag)
        statuses().insert(qMakePair(typeCode, varId), status);
}

} // namespace

namespace Completions {

CallBackFuncIntf callback()
{
    return &recordCompletion;
}

int take(int typeCode, int varId)
{
    return statuses().take(qMakePair(typeCode, varId));
}

} // namespace Completions
