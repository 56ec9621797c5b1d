/*
 * Turns bytes from the line into replies, working on one memory image that the accessors share.
 * feedExchanges does the work: bytes go through the framer, and an ended frame is parsed, then
 * served or refused; feed and feedRequests only reduce its result. Methods ending in Locked expect
 * m_mutex to be held already, while the public ones take it themselves or through another public
 * method. The mutex is not recursive, so code holding it must call only the Locked helpers.
 */
#include "simcontroller.h"

namespace {

int wrapAddress(int address)
{
    // Keeps an index inside the memory: 0x10000 becomes 0 and -1 becomes 0xFFFF.
    return address & 0xFFFF;
}

} // namespace

SimController::SimController()
    : m_memory(kMemorySize, '\0')
    , m_framer(SimFrame::kLongestRequest)
{
}

QByteArray SimController::feed(const QByteArray &bytes)
{
    QByteArray replies;
    for (const QByteArray &reply : feedRequests(bytes))
        replies.append(reply);
    return replies;
}

QList<QByteArray> SimController::feedRequests(const QByteArray &bytes)
{
    QList<QByteArray> replies;
    for (const SimExchange &exchange : feedExchanges(bytes)) {
        // Only a cut frame has an empty reply; even a read of zero bytes is answered with STX, ETX
        // and the sum.
        if (!exchange.reply.isEmpty())
            replies.append(exchange.reply);
    }
    return replies;
}

QList<SimExchange> SimController::feedExchanges(const QByteArray &bytes)
{
    // Held for the whole chunk, so another thread sees memory before or after all of its requests,
    // not between two of them.
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<SimExchange> exchanges;
    for (char byte : bytes) {
        const SimFramer::Event event = m_framer.push(byte);
        if (event == SimFramer::Event::None)
            continue;
        SimExchange exchange;
        // Copied before the next push, since the next STX clears the framer's buffer.
        exchange.frame = m_framer.frame();
        if (event == SimFramer::Event::Frame && SimFrame::parseRequest(exchange.frame, &exchange.request)) {
            ++m_requestsServed;
            exchange.reply = serve(exchange.request);
        } else if (event == SimFramer::Event::Abandoned) {
            ++m_requestsRejected;
            exchange.kind = SimExchange::Kind::CutShort;
            exchange.frame.clear();  // the framer keeps only the new frame's STX
        } else {
            // Reached by a complete frame that fails parsing and by an overflow, where the frame
            // holds the bytes collected up to the limit.
            ++m_requestsRejected;
            exchange.kind = SimExchange::Kind::Rejected;
            exchange.reply = QByteArray(1, SimFrame::kNak);
        }
        exchanges.append(exchange);
    }
    return exchanges;
}

QByteArray SimController::serve(const SimFrame::Request &request)
{
    const QByteArray ack(1, SimFrame::kAck);
    switch (request.command) {
    case SimFrame::Command::ReadBytes:
        return SimFrame::dataReply(readLocked(request.address, request.byteCount));
    case SimFrame::Command::WriteBytes:
        writeLocked(request.address, request.data);
        return ack;
    case SimFrame::Command::SetBit:
    case SimFrame::Command::ResetBit:
        setBitLocked(request.address, request.command == SimFrame::Command::SetBit);
        return ack;
    }
    return QByteArray(1, SimFrame::kNak);
}

QByteArray SimController::readLocked(int byteAddress, int count) const
{
    QByteArray result;
    // Each index wraps by itself, so two bytes read at 0xFFFF come from 0xFFFF and 0x0000.
    for (int i = 0; i < count; ++i)
        result.append(m_memory.at(wrapAddress(byteAddress + i)));
    return result;
}

void SimController::writeLocked(int byteAddress, const QByteArray &values)
{
    for (int i = 0; i < values.size(); ++i)
        m_memory[wrapAddress(byteAddress + i)] = values.at(i);
}

void SimController::setBitLocked(int bitAddress, bool on)
{
    const int bit = wrapAddress(bitAddress);
    // Bit 0x000D lands in byte 1 with mask 0x20; the byte's other bits are written back unchanged.
    const quint8 mask = quint8(1u << (bit & 7));
    const quint8 byte = quint8(m_memory.at(bit >> 3));
    m_memory[bit >> 3] = char(on ? (byte | mask) : (byte & ~mask));
}

quint8 SimController::byteAt(int byteAddress) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return quint8(m_memory.at(wrapAddress(byteAddress)));
}

void SimController::setByte(int byteAddress, quint8 value)
{
    setBytes(byteAddress, QByteArray(1, char(value)));
}

QByteArray SimController::bytes(int byteAddress, int count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return readLocked(byteAddress, count);
}

void SimController::setBytes(int byteAddress, const QByteArray &values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    writeLocked(byteAddress, values);
}

quint16 SimController::wordAt(int byteAddress) const
{
    // Both bytes are fetched under one lock, so a concurrent setWord cannot leave half of an old
    // value here.
    const QByteArray word = bytes(byteAddress, 2);
    // The quint8 casts stop a low byte of 0x80 or more from sign-extending over the high byte
    // where char is signed.
    return quint16(quint8(word.at(0)) | (quint8(word.at(1)) << 8));
}

void SimController::setWord(int byteAddress, quint16 value)
{
    QByteArray word;
    word.append(char(value & 0xFF));
    word.append(char(value >> 8));
    setBytes(byteAddress, word);
}

bool SimController::bitAt(int bitAddress) const
{
    // Wrapping before the shift keeps the byte index at or below 0x1FFF. byteAt takes the lock, so
    // none is taken here.
    const int bit = wrapAddress(bitAddress);
    return (byteAt(bit >> 3) >> (bit & 7)) & 1;
}

void SimController::setBit(int bitAddress, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setBitLocked(bitAddress, on);
}

quint64 SimController::requestsServed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestsServed;
}

quint64 SimController::requestsRejected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestsRejected;
}

quint64 SimController::bytesDiscarded() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_framer.bytesDiscarded();
}
