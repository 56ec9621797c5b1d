#include "frameformat.h"

namespace Frame {

namespace {

// Fills a frame of known length in place, no appends, and sums the bytes
// after STX as it writes them. The buffer is reused when it is the frame's
// alone and large enough; a copy the host kept of the previous frame makes
// it take a fresh one.
class FrameWriter
{
public:
    FrameWriter(QByteArray *frame, int length, const char *command) : m_frame(*frame)
    {
        if (m_frame.size() != length)
            m_frame.resize(length);
        m_out = m_frame.data();
        *m_out++ = kStx;
        while (*command)
            put(*command++);
    }

    void putByte(unsigned byte)
    {
        put(HexDigit(byte >> 4));
        put(HexDigit(byte));
    }

    // Byte addresses travel most significant nibble first.
    void putByteAddress(unsigned address)
    {
        putByte(address >> 8);
        putByte(address);
    }

    // ETX, then the sum of everything after STX.
    void close()
    {
        put(kEtx);
        putByte(m_sum);
    }

private:
    void put(char c)
    {
        *m_out++ = c;
        m_sum += uchar(c);
    }

    QByteArray &m_frame;
    char *m_out = nullptr;
    unsigned m_sum = 0;
};

} // namespace

void ByteRead(QByteArray *out, unsigned byteAddress, int byteCount)
{
    FrameWriter frame(out, kByteReadLength, "E00");
    frame.putByteAddress(byteAddress);
    frame.putByte(unsigned(byteCount));
    frame.close();
}

void ByteWrite(QByteArray *out, unsigned byteAddress, const QByteArray &data, int byteCount)
{
    const int dataBytes = qMax(byteCount, 0);
    FrameWriter frame(out, kByteWriteOverhead + 2 * dataBytes, "E10");
    frame.putByteAddress(byteAddress);
    frame.putByte(unsigned(byteCount));
    for (int i = 0; i < dataBytes; ++i)
        frame.putByte(i < data.size() ? uchar(data[i]) : 0u);
    frame.close();
}

void BitWrite(QByteArray *out, bool set, unsigned bitAddress)
{
    FrameWriter frame(out, kBitWriteLength, set ? "E7" : "E8");
    // Bit addresses travel low byte first.
    frame.putByte(bitAddress);
    frame.putByte(bitAddress >> 8);
    frame.close();
}

} // namespace Frame
