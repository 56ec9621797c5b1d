#ifndef TARVELLO_KZM_CONTROLLER_FIXTURE_H
#define TARVELLO_KZM_CONTROLLER_FIXTURE_H

// Test-only stand-ins for the two parties the driver talks to: the
// controller on the wire and the host that drives the loop.

#include "driver/testaccess.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <ostream>
#include <initializer_list>
#include <vector>

// A controller with 64 KiB of byte-addressed memory that answers E00, E10,
// E7 and E8 requests from that memory. It parses frames on its own, strictly
// (upper-case digits, exact lengths, correct sum), so a fault in the driver's
// frame code shows as an unanswered request or a wrong value in its memory.
class ControllerFixture
{
public:
    // The reply to one request: data for E00, ACK for the writes, nothing
    // for a frame it does not accept.
    QByteArray Answer(const QByteArray &request);

    // A data reply as the controller frames it: STX, chars, ETX, sum.
    static QByteArray DataReply(const QByteArray &chars);

    // Little-endian values of 1, 2 or 4 bytes at a protocol byte address.
    quint32 value(unsigned address, int bytes) const;
    void setValue(unsigned address, int bytes, quint32 value);
    bool bit(unsigned byteAddress, int bit) const { return (m_memory[byteAddress & 0xFFFF] >> bit) & 1; }

    int requestsIgnored = 0;

private:
    QByteArray answerRead(const QByteArray &request);
    QByteArray answerWrite(const QByteArray &request);
    QByteArray answerBit(const QByteArray &request, bool set);

    std::array<quint8, 0x10000> m_memory{};
};

// How the host hands over a reply: as received, or spoiled so that each
// failure family of DataCom shows.
enum class Fault { None, Rejected, NoReply, WrongLength };

// One call of the host's callback; sink tells which registered function took it.
struct CallbackCall
{
    int sink;
    int notifyTag;
    int typeCode;
    int varId;
    int status;
};
bool operator==(const CallbackCall &a, const CallbackCall &b);
std::ostream &operator<<(std::ostream &out, const CallbackCall &call);

// Callbacks are plain functions without context, so they report into one
// process-wide log that any thread may fill.
void RecordCallbackCall(const CallbackCall &call);
std::vector<CallbackCall> TakeCallbacks();

template <int Sink>
void KZM_CDECL RecordCallback(int notifyTag, int typeCode, int varId, int status)
{
    RecordCallbackCall({Sink, notifyTag, typeCode, varId, status});
}

// A byte string written as numbers.
QByteArray Bytes(std::initializer_list<int> bytes);

VarInfo MakeVar(const QString &regName, int address, int count, int typeCode = 0, int varId = 0,
                const QByteArray &value = QByteArray());

// A host with its settings record, a configured driver and a controller.
// Step is one pass of the host's loop: take the frame, have the controller
// answer it, hand the reply to DataCom.
struct HostSession
{
    HostSession();
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    struct Turn
    {
        bool sent = false;   // whether ComCommunication returned a request
        int result = 0;      // DataCom's result
        VarInfo var;         // the variable the request served
    };
    Turn Step(Fault fault = Fault::None);
    Turn StepWith(const QByteArray &reply);
    // Steps until no write or one-time read is pending, at most maxSteps
    // times; returns the steps taken.
    int DrainQueues(int maxSteps = 10000);

    QByteArray Get(const QString &regName, int start, int count);

    Tarvello_Kzm driver;
    KzmTestAccess state{driver};
    ComInfo info{};
    ControllerFixture plc;
};

#endif
