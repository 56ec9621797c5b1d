#ifndef KZM_SIM_SIMFRAME_H
#define KZM_SIM_SIMFRAME_H

#include <QtCore/QByteArray>
#include <QtCore/qglobal.h>

// The controller's side of the frame rules: recognising the four request
// forms and building the two reply forms. Kept apart from the driver's own
// frame code on purpose, so that the simulator checks the driver against the
// wire format rather than against itself.

namespace SimFrame {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

constexpr int kByteReadLength = 13;     // E00
constexpr int kByteWriteOverhead = 13;  // E10 without its data digits
constexpr int kBitWriteLength = 10;     // E7 / E8
constexpr int kMaxWriteBytes = 255;     // largest count the two count digits hold
constexpr int kLongestRequest = kByteWriteOverhead + 2 * kMaxWriteBytes;

enum class Command { ReadBytes, WriteBytes, SetBit, ResetBit };

struct Request
{
    Command command = Command::ReadBytes;
    quint16 address = 0;  // byte address (E00, E10) or bit address (E7, E8)
    int byteCount = 0;    // E00: bytes to read; E10: data.size()
    QByteArray data;      // E10 only
};

// Upper-case hex digit of the low four bits of v.
char hexDigit(unsigned v);

// Sum of bytes [first, last] inclusive, low 8 bits.
quint8 sum(const QByteArray &bytes, int first, int last);

// Parses one complete frame from STX to its last sum digit. Returns false
// for a wrong sum, an unknown command, a length that does not fit the
// command, or a field that is not upper-case hex.
bool parseRequest(const QByteArray &frame, Request *request);

// STX, two digits per data byte, ETX, sum.
QByteArray dataReply(const QByteArray &data);

} // namespace SimFrame

#endif
