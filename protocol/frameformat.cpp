#include "frameformat.h"

namespace Frame {

namespace {

// Fills a frame of known length in place: one allocation, no appends.
class FrameWriter
{
public:
    FrameWriter(int length, const char *command) : m_frame(length, '\0'), m_out(m_frame.data())
    {
        *m_out++ = kStx;
        while (*command)
            *m_out++ = *command++;
    }

    void putByte(unsigned byte) { m_out = PutByteDigits(m_out, byte & 0xFF); }

    // Byte addresses travel most significant nibble first.
    void putByteAddress(unsigned address)
    {
        putByte(address >> 8);
        putByte(address);
    }

    // ETX, then the sum of everything after STX.
    QByteArray close()
    {
        *m_out++ = kEtx;
        const int etx = int(m_out - m_frame.constData()) - 1;
        putByte(Sum(m_frame.constData(), 1, etx));
        return m_frame;
    }

private:
    QByteArray m_frame;
    char *m_out;
};

} // namespace

quint8 Sum(const char *bytes, int first, int last)
{
    unsigned sum = 0;
    for (int i = first; i <= last; ++i)
        sum += uchar(bytes[i]);
    return quint8(sum);
}

QByteArray ByteRead(unsigned byteAddress, int byteCount)
{
    FrameWriter frame(kByteReadLength, "E00");
    frame.putByteAddress(byteAddress);
    frame.putByte(unsigned(byteCount));
    return frame.close();
}

QByteArray ByteWrite(unsigned byteAddress, const QByteArray &data, int byteCount)
{
    const int dataBytes = qMax(byteCount, 0);
    FrameWriter frame(kByteWriteOverhead + 2 * dataBytes, "E10");
    frame.putByteAddress(byteAddress);
    frame.putByte(unsigned(byteCount));
    for (int i = 0; i < dataBytes; ++i)
        frame.putByte(i < data.size() ? uchar(data[i]) : 0u);
    return frame.close();
}

QByteArray BitWrite(bool set, unsigned bitAddress)
{
    FrameWriter frame(kBitWriteLength, set ? "E7" : "E8");
    // Bit addresses travel low byte first.
    frame.putByte(bitAddress);
    frame.putByte(bitAddress >> 8);
    return frame.close();
}

} // namespace Frame
