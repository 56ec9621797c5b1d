#include "gatewaylog.h"

#include <QtCore/QDateTime>

#include <cstdio>

void logLine(const QString &message)
{
    // One write per line, so that lines from two threads do not interleave.
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1()
                            + QByteArrayLiteral(" kzm-gateway: ") + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
