/*
 * Turns scan records into JSON or CSV text and writes them to standard output and the log. open()
 * comes first: it sets both formats and the hex flag that later writes use. Both outputs pass
 * through text(), which calls jsonRecord() or csvRows(). A log failure is kept in m_error, which
 * ends logging but not standard output, and the caller learns of it from ok().
 */
#include "scanrecords.h"

#include "filesafety.h"
#include "values.h"
#include "watchscreen.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cstdio>

namespace {

// 2,500,000 ns becomes 2.5.
double milliseconds(qint64 ns)
{
    return double(ns) / 1e6;
}

QJsonValue jsonValue(const ElementRecord &element, bool hex)
{
    // A default QJsonValue is null, which keeps a failed read apart from a true 0.
    if (element.status == ElementRecord::Status::Failed || !isFiniteValue(element.type, element.value))
        return QJsonValue();
    // Through the text, so that a value means the same as in the table.
    const QString text = formatTypedValue(element.type, element.value, hex);
    return hex ? QJsonValue(text) : QJsonValue(text.toDouble());
}

// Why a value is not ok, or for a float with no JSON number, which one it is.
QString reasonOf(const ElementRecord &element)
{
    // A reason already given wins. The text is made without hex even under --hex, so that it still
    // reads as nan or inf.
    if (element.status != ElementRecord::Status::Failed && !isFiniteValue(element.type, element.value) && element.reason.isEmpty())
        return formatTypedValue(element.type, element.value, false);
    return element.reason;
}

QJsonObject statsObject(const LinkStats &stats, const ScanCounter *counter)
{
    QJsonObject object;
    // Without a counter the object has no scans and passes. Counts go in as double, which is exact
    // up to 2 to the power of 53.
    if (counter) {
        object.insert(QStringLiteral("scans"), double(counter->scans()));
        object.insert(QStringLiteral("passes"), double(counter->passes()));
    }
    object.insert(QStringLiteral("frames"), double(stats.framesSent));
    object.insert(QStringLiteral("retries"), double(stats.retries));
    object.insert(QStringLiteral("abandoned"), double(stats.abandoned));
    for (const KindCount &entry : kKindCounts)
        object.insert(QLatin1String(entry.key), double(stats.failuresOf(entry.kind)));
    object.insert(QStringLiteral("loss"), stats.lossRatio());
    object.insert(QStringLiteral("timeout_ms"), milliseconds(stats.replyTimeoutNs));
    object.insert(QStringLiteral("link"), QLatin1String(linkStateName(stats.state)));
    const ResponseTimes &response = stats.response;
    // Before the first reply there is no time to report: null, where 0 would read as an instant
    // answer.
    object.insert(QStringLiteral("response_ms_min"), response.count ? QJsonValue(milliseconds(response.minNs)) : QJsonValue());
    object.insert(QStringLiteral("response_ms_avg"), response.count ? QJsonValue(milliseconds(response.averageNs())) : QJsonValue());
    object.insert(QStringLiteral("response_ms_max"), response.count ? QJsonValue(milliseconds(response.maxNs)) : QJsonValue());
    return object;
}

} // namespace

QJsonObject jsonRecord(const ScanRecord &record, bool hex)
{
    QJsonArray values;
    for (const ElementRecord &element : record.elements) {
        // QJsonObject sorts its keys, so the text has them by name, not in the order of insertion.
        QJsonObject value;
        value.insert(QStringLiteral("address"), element.address);
        value.insert(QStringLiteral("value"), jsonValue(element, hex));
        value.insert(QStringLiteral("status"), QLatin1String(valueStatusName(element.status)));
        const QString reason = reasonOf(element);
        if (!reason.isEmpty())
            value.insert(QStringLiteral("reason"), reason);
        values.append(value);
    }
    QJsonObject object;
    object.insert(QStringLiteral("time"), recordTimeText(record.time));
    object.insert(QStringLiteral("values"), values);
    if (record.stats)
        object.insert(QStringLiteral("stats"), statsObject(*record.stats, record.counter));
    return object;
}

bool ScanRecordWriter::open(const HostOptions &options, QString *error)
{
    // Set before the early return, as standard output needs them without a log too.
    m_stdoutFormat = options.format;
    m_hex = options.hex;
    if (options.logFile.isEmpty())
        return true;
    // run.CSV gives CSV; a name with another ending, such as run.txt, gives JSON Lines.
    m_logFormat = options.logFile.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? OutputFormat::Csv
                                                                                        : OutputFormat::Json;
    m_log.setFileName(options.logFile);
    QString problem;
    if (!openForWriting(&m_log, WriteMode::Append, &problem)) {
        *error = QStringLiteral("cannot open the log %1").arg(problem);
        return false;
    }
    // Appending to a CSV log keeps its one header line.
    if (m_logFormat == OutputFormat::Csv && m_log.size() == 0)
        m_log.write(csvHeader().toUtf8() + '\n');
    return true;
}

QByteArray ScanRecordWriter::text(OutputFormat format, const ScanRecord &record) const
{
    if (format == OutputFormat::Json)
        return QJsonDocument(jsonRecord(record, m_hex)).toJson(QJsonDocument::Compact) + '\n';
    QByteArray rows;
    for (const QString &row : csvRows(record, m_hex))
        rows += row.toUtf8() + '\n';
    return rows;
}

void ScanRecordWriter::writeOutput(const ScanRecord &record)
{
    if (replacesTable()) {
        // The header waits for the first record, so a run that ends before it puts no lone header
        // on standard output.
        if (m_stdoutFormat == OutputFormat::Csv && !m_stdoutHeaderDone) {
            std::fputs(qPrintable(csvHeader() + QLatin1Char('\n')), stdout);
            m_stdoutHeaderDone = true;
        }
        const QByteArray out = text(m_stdoutFormat, record);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        // Flushed each time, so that a reader on a pipe gets the record at once.
        std::fflush(stdout);
    }
}

void ScanRecordWriter::writeLog(const ScanRecord &record)
{
    // Without --log the file is not open. After one failure nothing more is written, so m_error
    // keeps the first cause.
    if (m_log.isOpen() && m_error.isEmpty()) {
        const QByteArray line = text(m_logFormat, record);
        // QFile buffers what it is given, so a full disk may show only at the flush.
        if (m_log.write(line) != line.size() || !m_log.flush())
            m_error = QStringLiteral("writing the log %1 failed: %2").arg(m_log.fileName(), m_log.errorString());
    }
}

bool ScanRecordWriter::ok(QString *error) const
{
    if (m_error.isEmpty())
        return true;
    *error = m_error;
    return false;
}
