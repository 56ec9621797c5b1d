#ifndef KZM_HOST_EXCHANGERECORDER_H
#define KZM_HOST_EXCHANGERECORDER_H

#include "commloop.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>

// A session's exchanges as JSON Lines, for kzm-sim --replay and for whoever
// studies a problem from the field. The first line names the recording:
//   {"kzm_recording":1,"command":"watch D0:4","started":"2026-...Z"}
// then one line per exchange:
//   {"time":"2026-...Z","request":"02453030...","reply":"0230...",
//    "result":"good","failure":"none","response_ms":2.917}
// Bytes are in hex (a reply may hold anything); `response_ms` is from the
// request's last byte out to the reply's last byte in, null when nothing
// came; `result` is good, retry or abandoned; `failure` is none or the
// failureKindName.
class ExchangeRecorder
{
public:
    static constexpr int kFormatVersion = 1;

    // Creates the file (without following a link) and writes the first
    // line; an existing file is refused unless `overwrite`, which empties it.
    bool open(const QString &path, const QString &command, bool overwrite, QString *error);

    // Records every exchange of `loop` from now on; the recorder must
    // outlive the loop's use.
    void attach(CommLoop *loop);

    void record(const Exchange &exchange, const QByteArray &request, const QByteArray &reply);

    // False once a line could not be written (a full disk); *error says why.
    bool ok(QString *error) const;

    static QJsonObject headerObject(const QString &command, const QDateTime &started);
    static QJsonObject exchangeObject(const Exchange &exchange, const QByteArray &request, const QByteArray &reply,
                                      const QDateTime &time);

private:
    void writeLine(const QJsonObject &object);

    QFile m_file;
    QString m_error;
};

// "good", "retry", "abandoned" ("idle" for a step that sent nothing).
const char *exchangeResultName(Exchange::Outcome outcome);

#endif
