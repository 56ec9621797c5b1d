/*
 * Builds the exit status section of the help text from one table of statuses and meanings, leaving
 * the layout to hangingText.
 */
#include "exitstatus.h"

#include "optiontable.h"

#include <QtCore/QStringList>

#include <csignal>

namespace {

struct StatusText
{
    int status;
    const char *meaning;
};

// The help lists the rows in this order. SIGINT is 2, so the last row shows as 130.
const StatusText kStatusTexts[] = {
    {kExitOk, "done"},
    {kExitFailure, "failed: a line, port, link, broker, driver or file could not be used or failed, "
                   "a read or write did not complete, a run was cut, an address check said no"},
    {kExitUsage, "bad usage: an unknown command or option, a bad option value, variable, "
                 "address, setting or input file; nothing was started"},
    {kExitSignalBase + SIGINT, "interrupted by Ctrl-C (SIGINT); after SIGTERM 143 (128 + the signal)"},
};

} // namespace

QString exitStatusHelp()
{
    // The meanings start in column 7: "  130" takes five characters, so even a three-digit status
    // keeps its text on the same line.
    QStringList lines{QStringLiteral("Exit status (the same in kzm-host, kzm-sim, kzm-panel and kzm-gateway):")};
    // Each meaning's lines below its first start under its first word.
    for (const StatusText &entry : kStatusTexts)
        lines.append(hangingText(QStringLiteral("  %1").arg(entry.status), 7, QString::fromUtf8(entry.meaning)));
    return lines.join(QLatin1Char('\n'));
}
