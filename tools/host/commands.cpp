#include "commands.h"

#include "driverlocation.h"
#include "output.h"

#include <iterator>

namespace {

const Command kCommands[] = {
    {"watch", "watch VAR... [--scans N] [--seconds S] [--summary]",
     "Reads the variables over and over through the driver's cyclic read list and shows\n"
     "their values with scans per second, frames per scan, retries and the link state.\n"
     "A scan is one pass over the read list. Runs until Ctrl-C unless --scans or --seconds ends it.\n"
     "--summary ends it with one line over the completed scans, timed from the first request\n"
     "out to their last reply in: summary scans= frames= sent_bytes= received_bytes= seconds= retries=",
     LineOptions | ValueOptions | WatchOptions, 1, -1, &runWatch},
    {"read", "read VAR...",
     "Reads each variable once (one-time reads) and prints its values.",
     LineOptions | ValueOptions, 1, -1, &runRead},
    {"write", "write VAR=VALUE[,VALUE...]...",
     "Writes the values and reports each write as acknowledged or failed: D200=4660, M5=1,\n"
     "D10=1,2,3, M0:8=1 (all eight), 32CV200=70000. Values are decimal or 0x hex.",
     LineOptions, 1, -1, &runWrite},
    {"check", "check REG ADDR [--count N] [--type bit|word]",
     "Validates an address as the configuration editor does, e.g. check X 377.",
     CheckOptions, 2, 2, &runCheck},
    {"copy", "copy REG START COPIES STEP",
     "Generates the addresses of COPIES copies of START, STEP apart, as the configuration\n"
     "editor does. START is in the register's notation (octal for X and Y); put a\n"
     "negative STEP after --.",
     0, 4, 4, &runCopy},
};

} // namespace

const Command *commands()
{
    return kCommands;
}

int commandCount()
{
    return int(std::size(kCommands));
}

const Command *findCommand(const QString &name)
{
    for (const Command &command : kCommands) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

bool CommandContext::loadDriver(const HostOptions &options, QString *error)
{
    const QString path = options.driverPath.isEmpty() ? defaultDriverPath() : options.driverPath;
    return m_driver.load(path, error);
}

bool CommandContext::connect(const HostOptions &options, QString *error)
{
    SessionSettings settings = options.session();
    if (settings.line.port.isEmpty()) {
        m_simulator.reset(new EmbeddedSimulator);
        if (!m_simulator->start(settings.line, options.simFaultRate, options.simSeed, &settings.line.port, error))
            return false;
    }
    m_session.reset(new HostSession(m_driver.api()));
    return m_session->start(settings, error);
}

bool CommandContext::connectOrReport(const HostOptions &options)
{
    QString error;
    if (connect(options, &error))
        return true;
    printError(error);
    return false;
}

bool CommandContext::transferOrReport(Transfer::Enqueue enqueue, const QVector<VarInfo> &vars, QVector<int> *statuses)
{
    QString error;
    Transfer transfer(&m_session->loop(), enqueue);
    if (transfer.run(vars, statuses, &error))
        return true;
    printError(error);
    return false;
}

bool parseVariables(const CommandContext &context, const HostOptions &options, QVector<Variable> *variables)
{
    for (const QString &text : options.arguments) {
        Variable variable;
        QString error;
        if (!parseVariable(context.api(), text, options.language, &variable, &error)) {
            printError(error);
            return false;
        }
        variables->append(variable);
    }
    return true;
}
