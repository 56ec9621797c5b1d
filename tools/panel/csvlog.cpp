/*
 * Appends scan records to a CSV file. The header and the rows both go through append(), which
 * flushes each batch and stops the log when a write fails, so isRunning() then turns false as
 * well.
 */
#include "csvlog.h"

#include "filesafety.h"

#include <QtCore/QCoreApplication>

namespace {

struct Text
{
    Q_DECLARE_TR_FUNCTIONS(CsvLog)
};

} // namespace

bool CsvLog::start(const QString &path, QString *error)
{
    stop();
    m_file.setFileName(path);
    QString problem;
    if (!openForWriting(&m_file, WriteMode::Append, &problem)) {
        *error = Text::tr("cannot open the log %1").arg(problem);
        return false;
    }
    // Appending to a log keeps its one header line.
    return m_file.size() > 0 || append(csvHeader().toUtf8() + '\n', error);
}

void CsvLog::stop()
{
    if (m_file.isOpen())
        m_file.close();
}

bool CsvLog::write(const ScanRecord &record, bool hex, QString *error)
{
    QByteArray rows;
    for (const QString &row : csvRows(record, hex))
        rows += row.toUtf8() + '\n';
    return append(rows, error);
}

bool CsvLog::append(const QByteArray &text, QString *error)
{
    if (m_file.write(text) == text.size() && m_file.flush())
        return true;
    *error = Text::tr("writing the log %1 failed: %2").arg(m_file.fileName(), m_file.errorString());
    // Comes after the message is built, because closing the file resets its error text.
    stop();
    return false;
}
