/*
 * Writes each exchange that reached the line to a file as one JSON object, after a header line.
 * open() has to succeed first. attach() then makes the loop's sink call record(), which builds the
 * object and passes it to writeLine(). Recording reports nothing back to the loop: the first write
 * error stays in m_error, and the owner learns of it by asking ok().
 */
#include "exchangerecorder.h"

#include "filesafety.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>

const char *exchangeResultName(Exchange::Outcome outcome)
{
    switch (outcome) {
    case Exchange::Outcome::Good:
        return "good";
    case Exchange::Outcome::Retry:
        return "retry";
    case Exchange::Outcome::Abandoned:
        return "abandoned";
    case Exchange::Outcome::Idle:
        // Idle shares the final return with values outside the enum. Without a default label,
        // compilers can warn when a new outcome is not handled here.
        break;
    }
    return "idle";
}

bool ExchangeRecorder::open(const QString &path, const QString &command, bool overwrite, QString *error)
{
    m_file.setFileName(path);
    QString problem;
    // The --overwrite hint appears only when a file exists at the path and replacing it was not
    // requested. Other failures show the problem alone.
    if (!openForWriting(&m_file, overwrite ? WriteMode::Replace : WriteMode::New, &problem)) {
        *error = QStringLiteral("cannot write the recording %1%2")
                     .arg(problem, overwrite || !QFileInfo::exists(path) ? QString()
                                                                         : QStringLiteral(" (--overwrite replaces it)"));
        return false;
    }
    writeLine(headerObject(command, QDateTime::currentDateTimeUtc()));
    // writeLine() returns nothing, so ok() is what turns a failed header write into a failed open.
    return ok(error);
}

void ExchangeRecorder::attach(CommLoop *loop)
{
    // The loop holds a single sink, so attaching replaces the one set before.
    loop->setExchangeSink([this](const Exchange &exchange, const QByteArray &request, const QByteArray &reply) {
        record(exchange, request, reply);
    });
}

void ExchangeRecorder::record(const Exchange &exchange, const QByteArray &request, const QByteArray &reply)
{
    // A request the loop kept back never reached the line: a replay must
    // not expect it.
    if (!exchange.sent)
        return;
    writeLine(exchangeObject(exchange, request, reply, QDateTime::currentDateTimeUtc()));
}

bool ExchangeRecorder::ok(QString *error) const
{
    if (m_error.isEmpty())
        return true;
    *error = m_error;
    return false;
}

QJsonObject ExchangeRecorder::headerObject(const QString &command, const QDateTime &started)
{
    QJsonObject object;
    object.insert(QStringLiteral("kzm_recording"), kFormatVersion);
    object.insert(QStringLiteral("command"), command);
    object.insert(QStringLiteral("started"), started.toString(Qt::ISODateWithMs));
    return object;
}

QJsonObject ExchangeRecorder::exchangeObject(const Exchange &exchange, const QByteArray &request,
                                             const QByteArray &reply, const QDateTime &time)
{
    QJsonObject object;
    object.insert(QStringLiteral("time"), time.toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("request"), QString::fromLatin1(request.toHex()));
    object.insert(QStringLiteral("reply"), QString::fromLatin1(reply.toHex()));
    // What came before the reply and was set aside, so that a replay brings
    // the same bytes in the same order.
    if (!exchange.setAside.isEmpty())
        object.insert(QStringLiteral("before"), QString::fromLatin1(exchange.setAside.toHex()));
    // The sync flag is tested before the outcome, so a sync request is never recorded under an
    // outcome's name.
    object.insert(QStringLiteral("result"),
                  QLatin1String(exchange.sync ? "sync" : exchangeResultName(exchange.outcome)));
    // failureKindName() gives an empty string for None, so "none" is spelled out here.
    object.insert(QStringLiteral("failure"), exchange.failure == FailureKind::None
                                                 ? QStringLiteral("none")
                                                 : QString::fromLatin1(failureKindName(exchange.failure)));
    // A negative time means nothing came and becomes JSON null. Otherwise nanoseconds become
    // milliseconds: 2917000 gives 2.917.
    object.insert(QStringLiteral("response_ms"),
                  exchange.responseNs < 0 ? QJsonValue() : QJsonValue(double(exchange.responseNs) / 1e6));
    return object;
}

void ExchangeRecorder::writeLine(const QJsonObject &object)
{
    // After one failure nothing more is written, so m_error keeps the first cause and no later
    // line follows a gap.
    if (!m_error.isEmpty())
        return;
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    // Flushed line by line: a recording is most wanted from a run that
    // ended badly.
    if (m_file.write(line) != line.size() || !m_file.flush())
        m_error = QStringLiteral("writing the recording %1 failed: %2").arg(m_file.fileName(), m_file.errorString());
}
