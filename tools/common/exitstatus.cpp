/*
 * Builds the exit status section of the help text from one table, giving each status its number
 * and indenting the further lines of its meaning beneath the first.
 */
#include "exitstatus.h"

#include <QtCore/QStringList>

#include <csignal>

namespace {

struct StatusText
{
    int status;
    const char *meaning;
};

// A line break inside a meaning starts a new help line, so each piece must fit the width by
// itself.
const StatusText kStatusTexts[] = {
    {kExitOk, "done"},
    {kExitFailure, "failed: a line, port, link, broker, driver or file could not be used or failed,\n"
                   "a read or write did not complete, a run was cut, an address check said no"},
    {kExitUsage, "bad usage: an unknown command or option, a bad option value, variable,\n"
                 "address, setting or input file; nothing was started"},
    {kExitSignalBase + SIGINT, "interrupted by Ctrl-C (SIGINT); after SIGTERM 143 (128 + the signal)"},
};

} // namespace

QString exitStatusHelp()
{
    QStringList lines{QStringLiteral("Exit status (the same in kzm-host, kzm-sim, kzm-panel and kzm-gateway):")};
    for (const StatusText &entry : kStatusTexts) {
        const QStringList parts = QString::fromUtf8(entry.meaning).split(QLatin1Char('\n'));
        // Width -5 pads on the right: two spaces and "130  " fill 7 columns, matching the 7 spaces
        // before continuation lines.
        lines.append(QStringLiteral("  %1").arg(entry.status, -5) + parts.first());
        for (int i = 1; i < parts.size(); ++i)
            lines.append(QStringLiteral("       ") + parts.at(i));
    }
    return lines.join(QLatin1Char('\n'));
}
