#ifndef KZM_COMMON_COMPORT_H
#define KZM_COMMON_COMPORT_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A Windows serial port (COM3, \\.\COM10) for the tools, in raw 8-bit mode
// with no flow control and no use of the modem lines, which a virtual port
// may not have. Reads never block: a wait looks again every millisecond,
// because Wine's timed reads and comm events on a pseudo-terminal return
// late or early, and the tools' own tests run there. Windows only.
class ComPort
{
public:
    struct Framing
    {
        int baud = 115200;
        int dataBits = 8;
        char parity = 'N';  // 'N', 'E' or 'O'
        int stopBits = 1;
    };

    ComPort() = default;
    ~ComPort();
    ComPort(const ComPort &) = delete;
    ComPort &operator=(const ComPort &) = delete;

    // *error names the port, the cause and, for a missing or busy port,
    // what to do about it.
    bool open(const QString &name, const Framing &framing, QString *error);
    void close();
    bool isOpen() const;
    QString name() const { return m_name; }

    // True once bytes wait to be read, looking until `timeoutMs` has passed
    // (0: one look). False also once the port has failed.
    bool waitForReadyRead(int timeoutMs);
    // The bytes waiting, without waiting.
    QByteArray readAll();
    // Hands all of `bytes` to the port, waiting until it has taken them;
    // false when the port failed.
    bool write(const QByteArray &bytes);
    // Nothing is left to wait for after write(): true unless it failed.
    bool waitForBytesWritten(int) const { return !hasFailed(); }
    // Waits until the bytes written have left the port's buffer.
    void drain();

    // Set once a read or write failed (the adapter unplugged): every later
    // call fails at once.
    bool hasFailed() const { return !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

private:
    void takeAvailable();
    void fail(const char *what);

    void *m_handle = nullptr;
    QString m_name;
    QByteArray m_pending;
    QString m_failure;
};

// "COM3" as CreateFile takes every port, COM10 and up included: \\.\COM3.
QString comPortDevicePath(const QString &name);

#endif
