#ifndef KZM_HOST_SCANRECORDS_H
#define KZM_HOST_SCANRECORDS_H

#include "hostoptions.h"
#include "valuerecords.h"

#include <QtCore/QFile>
#include <QtCore/QJsonObject>

// The records of valuerecords.h as JSON, and the writer of them all.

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
