// kzm-host: a reference host for the driver. It loads the library by path,
// resolves its entry points by their plain names, and drives a serial port
// (or its built-in simulated controller) the way an operator panel does.

#include "commands.h"
#include "exitstatus.h"
#include "hostoptions.h"
#include "output.h"
#include "stopsignal.h"

#include <QtCore/QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kzm-host"));
#ifdef KZM_VERSION
    QCoreApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));
#endif

    HostOptions options;
    QString error;
    if (!parseHostOptions(app.arguments(), &options, &error)) {
        printError(error);
        return kExitUsage;
    }
    if (options.version) {
        printLine(stdout, QStringLiteral("kzm-host ") + QCoreApplication::applicationVersion());
        return kExitOk;
    }
    if (options.help) {
        printLine(stdout, helpText(options.command));
        return kExitOk;
    }

    StopSignal::install();
    CommandContext context;
    if (!context.loadDriver(options, &error)) {
        printError(error);
        return kExitFailure;
    }
    return findCommand(options.command)->run(options, context);
}
