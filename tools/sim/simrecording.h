#ifndef KZM_SIM_SIMRECORDING_H
#define KZM_SIM_SIMRECORDING_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

// A host's recording (kzm-host --record) as the replay serves it. The file
// comes from elsewhere (a site, a support mail), so every field is checked:
// a first line {"kzm_recording":1,"command":..,"started":..}, then one JSON
// object a line with "time" (ISO 8601), "request" and "reply" (hex),
// "result" (good, retry, abandoned), "failure" (none or its name) and
// "response_ms" (null exactly when the reply is empty). Blank lines are
// skipped; unknown fields are left alone.
struct RecordedExchange
{
    QByteArray request;
    QByteArray reply;       // empty: nothing came (a timeout)
    QByteArray before;      // what came ahead of the reply and the host set aside
    qint64 responseUs = -1; // from the request's end to the reply's last byte
    int line = 0;           // in the file, for messages
};

struct Recording
{
    QString name;           // the file, for messages
    QString command;        // the host command that was recorded
    QVector<RecordedExchange> exchanges;
};

// False with *error = "FILE:LINE: what is wrong" at the first bad line.
// loadRecording reads the file line by line and refuses one over 128 MiB.
bool parseRecording(const QByteArray &text, const QString &name, Recording *recording, QString *error);
bool loadRecording(const QString &path, Recording *recording, QString *error);

#endif
