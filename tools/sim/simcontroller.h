#ifndef KZM_SIM_SIMCONTROLLER_H
#define KZM_SIM_SIMCONTROLLER_H

#include "simframe.h"
#include "simframer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/qglobal.h>

#include <mutex>

// The simulated controller: 64 KiB of memory by protocol byte address, zero
// at start, and the request/reply rules of the wire.
//
// Addresses: byte addresses wrap in the 16-bit space. Bit address B is bit
// B mod 8 of byte address B / 8, so the bit and byte numberings of the wire
// meet in one memory ("Y" 0 is bit address 0x0C00 and byte 0x0180); bit
// addresses wrap in their own 16-bit space and therefore reach bytes 0x0000
// to 0x1FFF only.
//
// Replies: E00 gets STX, two digits per byte read, ETX and the sum; E10, E7
// and E8 get ACK. A frame that fails its checks (wrong sum, unknown command,
// a length that does not fit the command, a non-hex field, too long) gets
// one NAK and leaves memory untouched. NAK rather than silence: the host
// waits for a fixed reply length or its timeout either way, but a write's
// one-byte wait ends at once, and a rejection stays visible in a line trace.
// A frame cut short by a new STX gets no reply at all: the line has moved on,
// and a late NAK would be taken for the reply to the next request.
//
// Thread-safe: one mutex guards memory, framing and counters, so a server
// thread can feed while tests inspect and change memory.
// One request taken from the line and what the controller made of it.
struct SimExchange
{
    enum class Kind {
        Served,    // a valid request: `request` decoded, `reply` its answer
        Rejected,  // a complete but invalid frame, or an over-long one: NAK
        CutShort,  // a frame cut by a new STX: no reply
    };
    Kind kind = Kind::Served;
    QByteArray frame;  // the request's bytes as they came (empty for CutShort)
    SimFrame::Request request;
    QByteArray reply;  // empty for CutShort
};

class SimController
{
public:
    static constexpr int kMemorySize = 0x10000;

    SimController();

    // Takes bytes as they arrive from the line; returns the replies of every
    // request completed by them, concatenated (empty while a frame is still
    // incomplete).
    QByteArray feed(const QByteArray &bytes);
    // As feed(), one entry per reply, for callers that treat each reply on
    // its own (pacing, fault injection).
    QList<QByteArray> feedRequests(const QByteArray &bytes);
    // As feed(), one entry per request with the request itself, for logs.
    QList<SimExchange> feedExchanges(const QByteArray &bytes);

    quint8 byteAt(int byteAddress) const;
    void setByte(int byteAddress, quint8 value);
    QByteArray bytes(int byteAddress, int count) const;
    void setBytes(int byteAddress, const QByteArray &values);
    // 16-bit value at byteAddress, low byte first as the wire carries it.
    quint16 wordAt(int byteAddress) const;
    void setWord(int byteAddress, quint16 value);
    bool bitAt(int bitAddress) const;
    void setBit(int bitAddress, bool on);

    quint64 requestsServed() const;
    // NAKed frames and frames cut short by a new STX.
    quint64 requestsRejected() const;
    // Bytes that arrived outside any frame.
    quint64 bytesDiscarded() const;

private:
    QByteArray serve(const SimFrame::Request &request);
    QByteArray readLocked(int byteAddress, int count) const;
    void writeLocked(int byteAddress, const QByteArray &values);
    void setBitLocked(int bitAddress, bool on);

    mutable std::mutex m_mutex;
    QByteArray m_memory;
    SimFramer m_framer;
    quint64 m_requestsServed = 0;
    quint64 m_requestsRejected = 0;
};

#endif
