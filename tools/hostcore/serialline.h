#ifndef KZM_HOST_SERIALLINE_H
#define KZM_HOST_SERIALLINE_H

#include "line.h"
#include "linesettings.h"

#include <QtCore/QElapsedTimer>

#include <QtCore/QByteArray>
#ifdef Q_OS_WIN
#include "comport.h"
#else
#include <QtSerialPort/QSerialPort>
#endif

// A --port NAME that both ./NAME (a simulator's --link) and /dev/NAME
// answer to: which of them is opened, and how to ask for the other; empty
// for any other port (and on Windows).
QString portChoiceNote(const QString &port);

// The host's end of a serial link, used in blocking mode from one thread.
// Its clock is the monotonic clock.
class SerialLine : public Line
{
public:
    SerialLine() { m_clock.start(); }

    bool open(const LineSettings &line, QString *error);

    qint64 nowNs() override { return m_clock.nsecsElapsed(); }
    void send(const QByteArray &bytes) override;
    QByteArray receive(qint64 deadlineNs) override;
    bool isLost(QString *reason) const override;

private:
#ifdef Q_OS_WIN
    ComPort m_port;
#else
    QSerialPort m_port;
#endif
    QElapsedTimer m_clock;
    bool m_pseudoTerminal = false;  // for the words when it goes away
#ifndef Q_OS_WIN
    bool m_readFailed = false;      // a read of the descriptor failed: the far end is gone
#endif
};

#endif
