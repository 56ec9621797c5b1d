/*
 * Runs the simulator's line on a COM port through ComPort, with an event object as the stop.
 * Instead of sleeping on both together, wait() looks at the event and the port in turn, with a
 * short sleep between rounds. When ComPort reports a failure, wait() and read() pass its text on
 * in *error.
 */
#include "simport.h"

#include "comport.h"

#include <QtCore/QThread>

#include <windows.h>


struct SimStop::Native
{
    HANDLE event = nullptr;
};

SimStop::SimStop()
    : m_native(new Native)
{
}

SimStop::~SimStop()
{
    close();
}

bool SimStop::open(QString *error)
{
    close();
    // Manual reset (TRUE) and unset at first (FALSE): once requested, the stop stays set for later
    // looks until open() makes a new event.
    m_native->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_native->event) {
        *error = QStringLiteral("cannot create the stop event");
        return false;
    }
    return true;
}

void SimStop::request()
{
    SetEvent(m_native->event);
}

void SimStop::close()
{
    if (m_native->event)
        CloseHandle(m_native->event);
    m_native->event = nullptr;
}

struct SimPort::Native
{
    ComPort port;
};

SimPort::SimPort()
    : m_native(new Native)
{
}

// Defined here, where Native is complete, as unique_ptr needs that to delete it.
SimPort::~SimPort() = default;

bool SimPort::openPty(QString *, QString *error)
{
    *error = QStringLiteral("Windows has no pseudo-terminals: give the simulator a COM port with --device COM4"
                            " (one end of a virtual null-modem pair, the host on the other end)");
    return false;
}

bool SimPort::openDevice(const QString &path, const SimOptions &options, QString *error)
{
    ComPort::Framing framing;
    framing.baud = options.baud;
    framing.dataBits = options.dataBits;
    framing.parity = options.parity;
    framing.stopBits = options.stopBits;
    return m_native->port.open(path, framing, error);
}

bool SimPort::isOpen() const
{
    return m_native->port.isOpen();
}

void SimPort::close()
{
    m_native->port.close();
}

bool SimPort::releaseSlave()
{
    return false;
}

void SimPort::drain()
{
    m_native->port.drain();
}

void SimPort::prepareServingThread()
{
}

bool SimPort::wait(const SimStop &stop, bool wantWrite, const Clock::time_point *deadline, Ready *ready,
                   QString *error)
{
    *ready = Ready();
    // Writes go out at once, so a wait for writing ends at once; a wait for
    // bytes looks every millisecond (see ComPort).
    for (;;) {
        if (WaitForSingleObject(stop.native()->event, 0) == WAIT_OBJECT_0) {
            ready->stop = true;
            return true;
        }
        if (m_native->port.waitForReadyRead(0))
            ready->readable = true;
        // Asked after the look at the port, so a failure which that look ran into outranks the
        // bytes it found.
        if (m_native->port.hasFailed()) {
            *error = m_native->port.failure();
            return false;
        }
        ready->writable = wantWrite;
        // The deadline is tested after the port, so one already past still gets one look, and a
        // wait that ends by time leaves both flags false.
        if (ready->readable || ready->writable || (deadline && Clock::now() >= *deadline))
            return true;
        QThread::msleep(1);
    }
}

bool SimPort::read(QByteArray *bytes, bool *hungUp, QString *error)
{
    *hungUp = false;
    *bytes = m_native->port.readAll();
    if (m_native->port.hasFailed()) {
        *error = m_native->port.failure();
        return false;
    }
    return true;
}

bool SimPort::write(QByteArray *bytes, QString *error)
{
    if (!m_native->port.write(*bytes)) {
        *error = m_native->port.failure();
        return false;
    }
    // A write that succeeded is taken to have accepted everything, so nothing stays for a next
    // call.
    bytes->clear();
    return true;
}
