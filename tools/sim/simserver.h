#ifndef KZM_SIM_SIMSERVER_H
#define KZM_SIM_SIMSERVER_H

#include "simoptions.h"
#include "simport.h"

#include <QtCore/QString>

#include <QtCore/QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class SimController;

// Serves a SimController on one line (a new pseudo-terminal or a serial
// device, a COM port on Windows) from a background thread, until stop() or destruction.
//
// Pacing (options.pacing): a reply is written no earlier than the end of the
// request that asked for it plus the time the reply's own bytes take on a
// wire at the set baud and framing (bitsPerCharacter); replies never overtake
// each other, so one that follows another starts counting when the previous
// one is due.
//
// Faults: each reply passes through a SimFaultInjector seeded from
// options.seed; faultsInjected() counts the faults played.
//
// Animation (options.animate): every SimAnimation::kPeriodMs the counter in
// "D" 0 (byte address 0x4000) goes up by one and the running light in "M" 8
// to 15 (byte address 0x0001) moves on; see simanimation.h.
class SimServer
{
public:
    SimServer(SimController *controller, const SimOptions &options);
    ~SimServer();

    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Creates a pseudo-terminal; *slavePath is the path clients open.
    bool openPty(QString *slavePath, QString *error);
    // Opens a serial device with the options' baud rate and framing.
    bool openDevice(const QString &path, QString *error);

    // Called on the serving thread with one line per request taken
    // (describeExchange()); set it before start().
    using ExchangeLog = std::function<void(const QByteArray &line)>;
    void setExchangeLog(const ExchangeLog &log);

    // Starts serving the opened line.
    bool start(QString *error);
    // Stops serving and waits for the thread; the line stays open, so
    // start() may be called again.
    void stop();

    // False once the thread has ended, by stop() or because the line failed
    // (lastError() then tells why).
    bool isRunning() const;
    QString lastError() const;

    quint64 faultsInjected() const;

private:
    void run();
    void fail(const QString &error);

    SimController *const m_controller;
    const SimOptions m_options;
    SimPort m_line;
    SimStop m_stop;
    ExchangeLog m_log;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<quint64> m_faultsInjected{0};
    mutable std::mutex m_errorMutex;
    QString m_lastError;
};

#endif
