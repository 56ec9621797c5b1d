#ifndef KZM_HOST_SCANRECORDS_H
#define KZM_HOST_SCANRECORDS_H

#include "commloop.h"
#include "hostoptions.h"
#include "linkrules.h"
#include "valuetype.h"
#include "scancounter.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QVector>

// What one scan (a pass of watch, the one read of read) found, for scripts
// and logs: each element's value and status, and the link's counts.
struct ElementRecord
{
    typedef ValueStatus Status;  // as the host core judges it

    QString address;     // "D100"
    ValueType type;      // as shown: --signed and the variable's type applied
    quint32 value = 0;   // its bits; meaningless when Failed
    Status status = Status::Failed;
    QString reason;      // why not ok: "no reply", "never read", ...; empty when ok
};

struct ScanRecord
{
    QDateTime time;
    QVector<ElementRecord> elements;
    const LinkStats *stats = nullptr;
    const ScanCounter *counter = nullptr;  // watch only
};

// "ok"; "stale" (a good read stands behind the value, but its last read was
// given up, the link is down, or it was longer ago than a few read periods);
// "failed" (no good read at all, so no value): valueStatusName.

// CSV: "time,address,value,status,reason", then a row per element. A
// failed element has an empty value; the reason is empty when ok. Hex (0x...) as the options ask.
QString csvHeader();
QStringList csvRows(const ScanRecord &record, bool hex);

// One JSON object a scan:
// {"time":..,"values":[{"address":"D100","value":5,"status":"ok"},..],"stats":{..}}
// A value is a number (a "0x..." text with hex), null when failed; a value
// that is not ok has its "reason". A float that is NaN or an infinity, which
// JSON has no number for, is null too, its reason "nan", "inf" or "-inf".
QJsonObject jsonRecord(const ScanRecord &record, bool hex);

// Where the records go: standard output in the chosen format (nothing for
// the table), and --log's file, appended to.
class ScanRecordWriter
{
public:
    bool open(const HostOptions &options, QString *error);
    // True when standard output carries records instead of the table.
    bool replacesTable() const { return m_stdoutFormat != OutputFormat::Table; }
    void write(const ScanRecord &record)
    {
        writeOutput(record);
        writeLog(record);
    }
    // Standard output's part and the log's part of write().
    void writeOutput(const ScanRecord &record);
    void writeLog(const ScanRecord &record);
    // False, with *error, once the log could not be written.
    bool ok(QString *error) const;

private:
    QByteArray text(OutputFormat format, const ScanRecord &record) const;

    OutputFormat m_stdoutFormat = OutputFormat::Table;
    OutputFormat m_logFormat = OutputFormat::Json;
    bool m_hex = false;
    bool m_stdoutHeaderDone = false;
    QFile m_log;
    QString m_error;
};

#endif
