#ifndef KZM_HOST_HOSTOPTIONS_H
#define KZM_HOST_HOSTOPTIONS_H

#include "hostsession.h"
#include "simulatoroptions.h"
#include "valuetype.h"

#include <QtCore/QStringList>

// Everything the command line says, checked for form and range.
enum class OutputFormat { Table, Csv, Json };

struct HostOptions
{
    QString command;
    QStringList commandLine;      // as given, without the program, for a recording's header
    QStringList arguments;        // the command's own arguments
    bool help = false;            // --help: show the command's help and stop
    bool version = false;
    QStringList warnings;         // said before the command runs: a baud rate no adapter names

    QString driverPath;           // empty: the default location
    // The line (no port: the embedded simulator), the loop and --trace.
    SessionSettings connection;
    QString traceFile;            // empty: stderr, or above the watch table
    double simFaultRate = kDefaultSimFaultRate;  // embedded simulator only
    quint32 simSeed = kDefaultSimSeed;
    QString recordFile;           // --record: every exchange as JSON Lines
    bool overwrite = false;       // --overwrite: an existing recording is replaced

    int language = 1;             // 0 Chinese, 1 English, as the driver numbers them
    bool hex = false;
    bool signedValues = false;
    bool onePerLine = false;
    WordOrder wordOrder = WordOrder::LowFirst;  // of 32-bit values in two word registers
    int scans = 0;                // 0: no limit
    double seconds = 0;           // 0: no limit
    int intervalMs = 0;           // pause between passes
    bool summary = false;         // watch: a last machine-readable line of counts
    OutputFormat format = OutputFormat::Table;
    QString logFile;              // --log: the records appended, CSV or JSON Lines by its name
    int count = 1;
    int addrType = -1;            // -1: by the register (bit 0, word 1)
    bool holdAtEnd = false;       // copy: copies past the last address held there

    const SessionSettings &session() const { return connection; }
};

// False with *error set for bad usage. A missing command is bad usage too,
// unless --help or --version was asked for. "help COMMAND" is COMMAND --help.
bool parseHostOptions(const QStringList &arguments, HostOptions *options, QString *error);

// The help of one command, or the overview when `command` is empty.
QString helpText(const QString &command);

#endif
