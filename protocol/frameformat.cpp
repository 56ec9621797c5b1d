#include "frameformat.h"

namespace Frame {

namespace {

void Open(QByteArray *frame, int length, const char *command)
{
    frame->reserve(length);
    frame->append(kStx);
    frame->append(command);
}

// Byte addresses travel most significant nibble first.
void AppendByteAddress(QByteArray *frame, unsigned address)
{
    AppendByteDigits(frame, (address >> 8) & 0xFF);
    AppendByteDigits(frame, address & 0xFF);
}

} // namespace

quint8 Sum(const char *bytes, int first, int last)
{
    unsigned sum = 0;
    for (int i = first; i <= last; ++i)
        sum += uchar(bytes[i]);
    return quint8(sum);
}

void Close(QByteArray *frame)
{
    frame->append(kEtx);
    AppendByteDigits(frame, Sum(frame->constData(), 1, frame->size() - 1));
}

QByteArray ByteRead(unsigned byteAddress, int byteCount)
{
    QByteArray frame;
    Open(&frame, kByteReadLength, "E00");
    AppendByteAddress(&frame, byteAddress);
    AppendByteDigits(&frame, unsigned(byteCount) & 0xFF);
    Close(&frame);
    return frame;
}

QByteArray ByteWrite(unsigned byteAddress, const QByteArray &data, int byteCount)
{
    QByteArray frame;
    Open(&frame, kByteWriteOverhead + 2 * qMax(byteCount, 0), "E10");
    AppendByteAddress(&frame, byteAddress);
    AppendByteDigits(&frame, unsigned(byteCount) & 0xFF);
    for (int i = 0; i < byteCount; ++i)
        AppendByteDigits(&frame, i < data.size() ? uchar(data[i]) : 0u);
    Close(&frame);
    return frame;
}

QByteArray BitWrite(bool set, unsigned bitAddress)
{
    QByteArray frame;
    Open(&frame, kBitWriteLength, set ? "E7" : "E8");
    // Bit addresses travel low byte first.
    AppendByteDigits(&frame, bitAddress & 0xFF);
    AppendByteDigits(&frame, (bitAddress >> 8) & 0xFF);
    Close(&frame);
    return frame;
}

} // namespace Frame
