#ifndef KZM_SIM_SIMPORT_H
#define KZM_SIM_SIMPORT_H

#include "simoptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <chrono>
#include <memory>

// The simulator's end of its line and the wake-up that ends a serving loop,
// over each platform's own calls: simport_posix.cpp (a pseudo-terminal or a
// serial device, poll()), simport_win.cpp (a COM port).

// Set from another thread (or a console handler) to end a loop waiting in
// SimPort::wait().
class SimStop
{
public:
    SimStop();
    ~SimStop();
    SimStop(const SimStop &) = delete;
    SimStop &operator=(const SimStop &) = delete;

    bool open(QString *error);
    void request();
    void close();

    struct Native;
    Native *native() const { return m_native.get(); }

private:
    std::unique_ptr<Native> m_native;
};

class SimPort
{
public:
    using Clock = std::chrono::steady_clock;

    SimPort();
    ~SimPort();
    SimPort(const SimPort &) = delete;
    SimPort &operator=(const SimPort &) = delete;

    // A new pseudo-terminal in raw mode; *slavePath is what clients open.
    // The simulator holds the slave side open meanwhile: the line then never
    // shows a hang-up while no client has it, and the raw settings stay for
    // the next client. Not on Windows.
    bool openPty(QString *slavePath, QString *error);
    // A serial device (COM4 on Windows) set to the options' baud rate and
    // framing.
    bool openDevice(const QString &path, const SimOptions &options, QString *error);
    bool isOpen() const;
    void close();

    // Lets go of the pseudo-terminal's slave, so that the client's close
    // then shows as a hang-up; false when there is none.
    bool releaseSlave();
    // Waits until the bytes written have left.
    void drain();

    // Called on the serving thread before its first wait: its timed waits
    // then end on time, to well under a character at 115200 baud.
    static void prepareServingThread();

    struct Ready
    {
        bool stop = false;      // the stop was requested
        bool readable = false;  // bytes wait, or the line was hung up
        bool writable = false;  // asked for and possible
    };
    // Waits until `stop` is requested, bytes arrive, writing can go on (when
    // `wantWrite`) or `deadline` (none when null) has come. False with
    // *error when the line or the wait failed.
    bool wait(const SimStop &stop, bool wantWrite, const Clock::time_point *deadline, Ready *ready,
              QString *error);

    // What has come, without waiting: empty when nothing has. *hungUp is
    // set when the client closed the line; false with *error on a failure.
    bool read(QByteArray *bytes, bool *hungUp, QString *error);
    // Writes what the line takes now from the front of *bytes, removing it.
    bool write(QByteArray *bytes, QString *error);

    struct Native;

private:
    std::unique_ptr<Native> m_native;
};

#endif
