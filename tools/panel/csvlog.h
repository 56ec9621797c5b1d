#ifndef KZM_PANEL_CSVLOG_H
#define KZM_PANEL_CSVLOG_H

#include "valuerecords.h"

#include <QtCore/QFile>

// The panel's log to a file: kzm-host's CSV records (valuerecords.h), one
// row per element for each pass logged, appended to the file, which gets
// the header line when it is new or empty.
class CsvLog
{
public:
    // Ends a log already running first. False, with *error naming the file
    // and the cause, when it cannot be opened.
    bool start(const QString &path, QString *error);
    void stop();
    bool isRunning() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }

    // False, with *error, when the rows could not be written; the log is
    // then stopped, so that a full disk is said once.
    bool write(const ScanRecord &record, bool hex, QString *error);

private:
    bool append(const QByteArray &text, QString *error);

    QFile m_file;
};

#endif
