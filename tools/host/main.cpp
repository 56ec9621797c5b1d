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
    QCoreApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));

    // First, so that the console shows the help's texts as UTF-8 too.
    StopSignal::install();
    HostOptions options;
    QString error;
    if (!parseHostOptions(app.arguments(), &options, &error)) {
        printError(error);
        return kExitUsage;
    }
    for (const QString &warning : options.warnings)
        printError(warning);
    if (options.help) {
        printLine(stdout, helpText(options.command));
        return kExitOk;
    }

    CommandContext context;
    const Command *command = findCommand(options.command);
    if (!options.version && command && !command->needsDriver)
        return command->run(options, context);
    const bool loaded = context.loadDriver(options, &error);
    if (options.version) {
        printLine(stdout, QStringLiteral("kzm-host ") + QCoreApplication::applicationVersion());
        printLine(stdout, QStringLiteral("driver ") + (loaded ? context.driverPath() : error));
        return loaded ? kExitOk : kExitFailure;
    }
    if (!loaded) {
        printError(error);
        return kExitFailure;
    }
    int status = command->run(options, context);
    if (!context.recordingOkOrReport() && status == kExitOk)
        status = kExitFailure;
    return StopSignal::requested() ? exitStatusAfterSignal(StopSignal::signalNumber()) : status;
}
