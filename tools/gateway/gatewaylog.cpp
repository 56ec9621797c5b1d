#include "gatewaylog.h"

#include <QtCore/QDateTime>

#include <cstdio>

namespace {

// Whether `c` could forge or hide part of a line: a control character (a
// line break starts a line of its own), a line or paragraph separator, or
// a format character (the bidirectional overrides reorder what a reader
// sees, zero-width ones hide text).
bool deceptive(uint c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

} // namespace

QString logText(const QString &message)
{
    QString text;
    text.reserve(message.size());
    for (const uint c : message.toUcs4()) {
        if (!deceptive(c))
            text += QString::fromUcs4(&c, 1);
        else if (c < 0x100)
            text += QStringLiteral("<%1>").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        else
            text += QStringLiteral("<U+%1>").arg(c, 4, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

void logLine(const QString &message)
{
    // One write per line, so that lines from two threads do not interleave.
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1()
                            + QByteArrayLiteral(" kzm-gateway: ") + logText(message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
