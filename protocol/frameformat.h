#ifndef TARVELLO_KZM_FRAMEFORMAT_H
#define TARVELLO_KZM_FRAMEFORMAT_H

#include <QtCore/QByteArray>
#include <QtCore/qglobal.h>

// The controller's frame rules, written once: STX, 'E' and the command
// digits, hex-digit fields, ETX, and a two-digit sum of every byte after STX
// up to and including ETX.

namespace Frame {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kAck = 0x06;

// Fixed lengths of the request forms.
constexpr int kByteReadLength = 13;         // E00
constexpr int kByteWriteOverhead = 13;      // E10 without its data digits
constexpr int kBitWriteLength = 10;         // E7 / E8

// Upper-case hex digit of the low four bits of v.
inline char HexDigit(unsigned v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

// Sum of bytes [first, last] inclusive, low 8 bits. Inline: every reply
// check runs it.
inline quint8 Sum(const char *bytes, int first, int last)
{
    unsigned sum = 0;
    for (int i = first; i <= last; ++i)
        sum += uchar(bytes[i]);
    return quint8(sum);
}

// The request forms, each written over *frame: its buffer is reused when
// nothing else shares it and it is large enough, so a request slot that is
// filled again and again allocates nothing.

// E00: read byteCount bytes from a byte address (count digits keep the low
// 8 bits).
void ByteRead(QByteArray *frame, unsigned byteAddress, int byteCount);

// E10: write bytes to a byte address; each byte as two digits. Bytes past the
// end of data are sent as zero.
void ByteWrite(QByteArray *frame, unsigned byteAddress, const QByteArray &data, int byteCount);

// E7 (set) or E8 (reset) of one bit, its address low byte first.
void BitWrite(QByteArray *frame, bool set, unsigned bitAddress);

} // namespace Frame

#endif
