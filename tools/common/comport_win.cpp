/*
 * Drives a serial port with synchronous Win32 calls on one handle, which is non-null exactly while
 * the port is open. Received bytes pass from the driver through takeAvailable() into m_pending,
 * which waitForReadyRead() fills and readAll() empties, so bytes found by a wait are kept for the
 * next read. A failed read or write stores its text in m_failure, and that text is also the flag
 * that stops further transfers until close() clears it.
 */
#include "comport.h"

#include <QtCore/QThread>

#include <windows.h>
#include <timeapi.h>

namespace {

QString windowsMessage(DWORD code)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence LocalFree() below. IGNORE_INSERTS leaves placeholders such as %1 in place, as
    // no arguments are passed for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

// The two causes users meet most, with what to do about each.
QString openAdvice(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral(" (no such port; Device Manager lists the ports under \"Ports (COM & LPT)\")");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return QStringLiteral(" (busy: another program holds it, such as a terminal program or another kzm-host;"
                              " close it and try again)");
    default:
        return QString();
    }
}

BYTE parityCode(char parity)
{
    switch (parity) {
    case 'E':
        return EVENPARITY;
    case 'O':
        return ODDPARITY;
    default:
        return NOPARITY;
    }
}

} // namespace

QString comPortDevicePath(const QString &name)
{
    if (name.startsWith(QLatin1String("\\\\.\\")))
        return name;
    return QStringLiteral("\\\\.\\") + name;
}

ComPort::~ComPort()
{
    close();
}

bool ComPort::open(const QString &name, const Framing &framing, QString *error)
{
    // Closing first also clears an old failure; a failed open therefore leaves the object closed,
    // even if it held a working port before.
    close();
    const QString path = comPortDevicePath(name);
    // Share mode 0 makes the port exclusive, and without the overlapped flag each ReadFile or
    // WriteFile finishes before it returns.
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Saved at once, because later calls may overwrite the thread's last error.
        const DWORD code = GetLastError();
        *error = QStringLiteral("cannot open the serial port %1: %2").arg(name, windowsMessage(code))
                 + openAdvice(code);
        return false;
    }
    // GetCommState() fills the block first, so fields not assigned below keep the driver's values.
    DCB settings = {};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(handle, &settings)) {
        *error = QStringLiteral("%1 is not a serial port: %2").arg(name, windowsMessage(GetLastError()));
        CloseHandle(handle);
        return false;
    }
    settings.BaudRate = DWORD(framing.baud);
    settings.ByteSize = BYTE(framing.dataBits);
    settings.Parity = parityCode(framing.parity);
    settings.fParity = framing.parity != 'N';
    settings.StopBits = framing.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    // Reads return at once with what has come; writes wait until handed over.
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 0};
    if (!SetCommState(handle, &settings) || !SetCommTimeouts(handle, &timeouts)) {
        *error = QStringLiteral("cannot set up the serial port %1 (%2 baud, %3%4%5): %6")
                     .arg(name).arg(framing.baud).arg(framing.dataBits).arg(QLatin1Char(framing.parity))
                     .arg(framing.stopBits).arg(windowsMessage(GetLastError()));
        CloseHandle(handle);
        return false;
    }
    // Bytes left over from before the open would otherwise be read as the first reply.
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // A look every millisecond needs the timer at that resolution; the
    // default 15.6 ms would add most of a frame to every reply.
    timeBeginPeriod(1);
    // Set only after every step has succeeded, so that close() pairs its timeEndPeriod(1) with
    // exactly one timeBeginPeriod(1).
    m_handle = handle;
    m_name = name;
    return true;
}

void ComPort::close()
{
    if (m_handle) {
        CloseHandle(m_handle);
        timeEndPeriod(1);
    }
    m_handle = nullptr;
    m_pending.clear();
    m_failure.clear();
}

bool ComPort::isOpen() const
{
    return m_handle != nullptr;
}

// Reads GetLastError() itself, so it must be called straight after the call that failed.
void ComPort::fail(const char *what)
{
    m_failure = QStringLiteral("%1 the serial port %2 failed: %3")
                    .arg(QLatin1String(what), m_name, windowsMessage(GetLastError()));
}

void ComPort::takeAvailable()
{
    if (!m_handle || hasFailed())
        return;
    char buffer[4096];
    // Reads until the driver has nothing left: 5000 waiting bytes come as 4096, then 904, then a
    // count of 0, which ends the loop.
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(m_handle, buffer, sizeof buffer, &count, nullptr)) {
            fail("reading");
            return;
        }
        if (count == 0)
            return;
        m_pending.append(buffer, int(count));
    }
}

bool ComPort::waitForReadyRead(int timeoutMs)
{
    // The 64-bit tick count does not wrap in practice, and a negative timeout counts as 0.
    const qint64 until = qint64(GetTickCount64()) + qMax(timeoutMs, 0);
    for (;;) {
        takeAvailable();
        if (!m_pending.isEmpty())
            return true;
        // Tested after the look, so a timeout of 0 still gets one, and bytes taken just before a
        // failure are still reported.
        if (hasFailed() || qint64(GetTickCount64()) >= until)
            return false;
        QThread::msleep(1);
    }
}

QByteArray ComPort::readAll()
{
    takeAvailable();
    QByteArray bytes;
    // The swap hands over the bytes and leaves m_pending empty, so none is returned twice.
    bytes.swap(m_pending);
    return bytes;
}

bool ComPort::write(const QByteArray &bytes)
{
    if (!m_handle || hasFailed())
        return false;
    int sent = 0;
    // WriteFile may take only a part: if 4 of 10 bytes go, the next pass sends 6 from offset 4.
    while (sent < bytes.size()) {
        DWORD count = 0;
        if (!WriteFile(m_handle, bytes.constData() + sent, DWORD(bytes.size() - sent), &count, nullptr)) {
            fail("writing");
            return false;
        }
        sent += int(count);
    }
    return true;
}

void ComPort::drain()
{
    if (m_handle && !hasFailed())
        FlushFileBuffers(m_handle);
}
