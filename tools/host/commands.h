#ifndef KZM_HOST_COMMANDS_H
#define KZM_HOST_COMMANDS_H

#include "driverlibrary.h"
#include "embeddedsim.h"
#include "exchangerecorder.h"
#include "hostoptions.h"
#include "linkservice.h"
#include "transfer.h"
#include "variables.h"

#include <QtCore/QFile>
#include <QtCore/QVector>

#include <memory>

// What every command needs: the driver, and for the commands on the line
// the link service, on the given port or on the embedded simulator. Members
// are destroyed in reverse order: the service lets go of the line before
// the simulator stops serving it.
class CommandContext
{
public:
    bool loadDriver(const HostOptions &options, QString *error);
    // The trace goes to --trace-file, else to `traceSink`, else to stderr.
    bool connect(const HostOptions &options, const FrameTrace::Sink &traceSink, QString *error);
    // connect(), printing why when it fails.
    bool connectOrReport(const HostOptions &options, const FrameTrace::Sink &traceSink = FrameTrace::Sink());
    // Hands the variables to the driver through `enqueue` and waits for each
    // one's callback; prints why when that fails. The transfer tells, after
    // a failure too, which requests went out and how they failed.
    bool transferOrReport(Transfer *transfer, const QVector<VarInfo> &vars, QVector<int> *statuses);

    // False, printing why, when --record could not write every exchange.
    bool recordingOkOrReport() const;

    const DriverApi &api() const { return m_driver.api(); }
    QString driverPath() const { return m_driver.path(); }
    LinkService &link() { return *m_link; }

private:
    DriverLibrary m_driver;
    QFile m_traceFile;
    // Before the session, which feeds it until the session's end.
    std::unique_ptr<ExchangeRecorder> m_recorder;
    std::unique_ptr<EmbeddedSimulator> m_simulator;
    std::unique_ptr<LinkService> m_link;
};

// Option groups a command accepts beyond --driver, --lang and --help.
enum OptionGroup {
    LineOptions = 1,    // port, framing, retries, frame limit, timeout, trace, simulator
    ValueOptions = 2,   // --hex, --signed, --one-per-line
    WatchOptions = 4,   // --scans, --seconds, --interval, --summary
    CheckOptions = 8,   // --count, --type
    OutputOptions = 16, // --format, --log
    CopyOptions = 32,   // --at-end
    WordOptions = 64,   // --word-order
};

struct Command
{
    const char *name;
    const char *synopsis;
    const char *description;
    int optionGroups;
    int minArguments;
    int maxArguments;   // -1: any number
    int (*run)(const HostOptions &options, CommandContext &context);
    bool needsDriver = true;
};

const Command *findCommand(const QString &name);
const Command *commands();
int commandCount();

// "failed (no reply)", or "failed" when no reply was judged.
QString failedText(FailureKind kind);
// "no reply", or "given up" when no reply was judged: a record's reason.
QString failureReason(FailureKind kind);

// Prints commonFailureHint on stderr when there is one.
void reportCommonFailure(const LinkStats &stats);

// Parses every text as a variable; on the first bad one prints its error and
// returns false, before anything is sent.
bool parseVariables(const CommandContext &context, const HostOptions &options, QVector<Variable> *variables);

int runWatch(const HostOptions &options, CommandContext &context);
int runRead(const HostOptions &options, CommandContext &context);
int runWrite(const HostOptions &options, CommandContext &context);
int runCheck(const HostOptions &options, CommandContext &context);
int runCopy(const HostOptions &options, CommandContext &context);
int runPorts(const HostOptions &options, CommandContext &context);

#endif
