/*
 * Links each LineOption to the session field that holds it, for reading and for writing, so that
 * callers can treat all the settings as plain ints. A new option needs a case in both switches:
 * without one it would read as 0, and setting it would do nothing.
 */
#include "lineoptions.h"

#include "hostsession.h"

int lineOptionValue(const SessionSettings &session, LineOption option)
{
    switch (option) {
    case LineOption::Baud:
        return session.line.baud;
    case LineOption::DataBits:
        return session.line.dataBits;
    case LineOption::Parity:
        // Parity travels as its character code: 'E' reads as 69, and setLineOptionValue turns 69
        // back into 'E'.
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

bool readLineOption(const LineOptionRow &row, const QString &text, SessionSettings *session, QString *problem)
{
    int value = 0;
    // The value goes into the session only once the text was accepted, so a refused text leaves
    // the old setting in place.
    if (!readLineOptionValue(row, text, &value, problem))
        return false;
    setLineOptionValue(session, row.option, value);
    return true;
}
