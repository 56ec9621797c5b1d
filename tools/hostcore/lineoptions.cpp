#include "lineoptions.h"

#include "hostsession.h"

#include <QtCore/QStringList>

#include <cstring>

QString lineOptionText(const LineOptionSpec &row, int value)
{
    return row.letters ? QString(QLatin1Char(char(value))) : QString::number(value);
}

QString lineOptionHelp(const LineOptionSpec &row)
{
    QString text = QLatin1String(row.help);
    // Only the places the text has: QString::arg warns of missing ones.
    text.replace(QLatin1String("%1"), lineOptionText(row, row.defaultValue));
    text.replace(QLatin1String("%2"), QString::number(row.lowest));
    text.replace(QLatin1String("%3"), QString::number(row.highest));
    return text;
}

bool lineOptionAccepts(const LineOptionSpec &row, int value)
{
    if (row.letters)
        return value > 0 && value < 128 && std::strchr(row.letters, char(value)) != nullptr;
    return value >= row.lowest && value <= row.highest;
}

int lineOptionValue(const SessionSettings &session, LineOption option)
{
    switch (option) {
    case LineOption::Baud:
        return session.line.baud;
    case LineOption::DataBits:
        return session.line.dataBits;
    case LineOption::Parity:
        return session.line.parity;
    case LineOption::StopBits:
        return session.line.stopBits;
    case LineOption::Retries:
        return session.retryLimit;
    case LineOption::MaxFrame:
        return session.maxFrameCount;
    case LineOption::TimeoutMargin:
        return session.timeoutMarginMs;
    case LineOption::Timeout:
        return session.timeoutMs;
    }
    return 0;
}

void setLineOptionValue(SessionSettings *session, LineOption option, int value)
{
    switch (option) {
    case LineOption::Baud:
        session->line.baud = value;
        break;
    case LineOption::DataBits:
        session->line.dataBits = value;
        break;
    case LineOption::Parity:
        session->line.parity = char(value);
        break;
    case LineOption::StopBits:
        session->line.stopBits = value;
        break;
    case LineOption::Retries:
        session->retryLimit = value;
        break;
    case LineOption::MaxFrame:
        session->maxFrameCount = value;
        break;
    case LineOption::TimeoutMargin:
        session->timeoutMarginMs = value;
        break;
    case LineOption::Timeout:
        session->timeoutMs = value;
        break;
    }
}

bool readLineOption(const LineOptionSpec &row, const QString &text, SessionSettings *session, QString *problem)
{
    int value = 0;
    if (row.letters) {
        const QString upper = text.toUpper();
        if (upper.size() == 1 && upper.at(0).unicode() < 128)
            value = upper.at(0).toLatin1();
        if (!lineOptionAccepts(row, value)) {
            QStringList letters;
            for (const char *letter = row.letters; *letter; ++letter)
                letters.append(QString(QLatin1Char(*letter)));
            *problem = QStringLiteral("must be %1").arg(letters.join(QStringLiteral(" or ")));
            return false;
        }
    } else {
        bool ok = false;
        value = text.toInt(&ok, 10);
        if (!ok || !lineOptionAccepts(row, value)) {
            *problem = QStringLiteral("needs a whole number from %1 to %2").arg(row.lowest).arg(row.highest);
            return false;
        }
    }
    setLineOptionValue(session, row.option, value);
    return true;
}

