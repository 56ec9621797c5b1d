// Byte streams into the simulated controller: garbage, well-formed requests,
// damaged ones and over-long runs, fed whole, split and glued. Fed one byte
// at a time, the controller answers exactly when the bytes since the last
// STX form a valid request, and then exactly as a model of its memory says;
// anything else gets no reply or one NAK, never data or an ACK, and never
// changes memory. Fed in chunks of any size, it answers the same.

#include "fuzzcheck.h"
#include "replyframes.h"

#include "simcontroller.h"
#include "support/framesum.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QtCore/QByteArray>

#include <cstring>
#include <vector>

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kNak = 0x15;
constexpr int kMemorySize = 0x10000;
constexpr int kMostSegments = 24;
constexpr size_t kLongestGarbage = 64;
constexpr int kChunkSizes = 4;

const char kDigits[] = "0123456789ABCDEF";

// The request rules, written here on their own so that the simulator's
// framer and parser are checked against them rather than against themselves.
struct Request
{
    enum Kind { Invalid, Read, Write, SetBit, ResetBit } kind = Invalid;
    int address = 0;
    int count = 0;      // bytes to read
    QByteArray data;    // bytes to write
};

int hexValue(char c)
{
    const char *digit = std::strchr(kDigits, c);
    return c != '\0' && digit ? int(digit - kDigits) : -1;
}

// The number in `digits` upper-case hex digits at `first`, or -1.
int hexNumber(const QByteArray &bytes, int first, int digits)
{
    int value = 0;
    for (int i = first; i < first + digits; ++i) {
        const int digit = hexValue(bytes.at(i));
        if (digit < 0)
            return -1;
        value = 16 * value + digit;
    }
    return value;
}

Request parse(const QByteArray &frame)
{
    Request request;
    if (!FrameSum::holds(frame))
        return request;
    const QByteArray command = frame.mid(1, 3);
    if (command == "E00" && frame.size() == 13) {
        const int address = hexNumber(frame, 4, 4);
        const int count = hexNumber(frame, 8, 2);
        if (address >= 0 && count >= 0)
            request = {Request::Read, address, count, QByteArray()};
    } else if (command == "E10" && frame.size() >= 13) {
        const int address = hexNumber(frame, 4, 4);
        const int count = hexNumber(frame, 8, 2);
        if (address < 0 || count < 0 || frame.size() != 13 + 2 * count)
            return request;
        QByteArray data(count, '\0');
        for (int i = 0; i < count; ++i) {
            const int byte = hexNumber(frame, 10 + 2 * i, 2);
            if (byte < 0)
                return request;
            data[i] = char(byte);
        }
        request = {Request::Write, address, count, data};
    } else if ((command.startsWith("E7") || command.startsWith("E8")) && frame.size() == 10) {
        const int low = hexNumber(frame, 3, 2);
        const int high = hexNumber(frame, 5, 2);
        if (low >= 0 && high >= 0)
            request = {command.startsWith("E7") ? Request::SetBit : Request::ResetBit, high << 8 | low, 0, QByteArray()};
    }
    return request;
}

QByteArray hex(unsigned value, int digits)
{
    QByteArray text(digits, '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[i] = kDigits[value & 0xF];
    return text;
}

QByteArray validFrame(FuzzedDataProvider &in)
{
    const quint16 address = in.ConsumeIntegral<quint16>();
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return FrameSum::framed("E00" + hex(address, 4) + hex(in.ConsumeIntegral<quint8>(), 2));
    case 1: {
        const std::string data = in.ConsumeRandomLengthString(255);
        QByteArray body = "E10" + hex(address, 4) + hex(unsigned(data.size()), 2);
        for (char byte : data)
            body.append(hex(quint8(byte), 2));
        return FrameSum::framed(body);
    }
    case 2:
        return FrameSum::framed("E7" + hex(address & 0xFF, 2) + hex(address >> 8, 2));
    default:
        return FrameSum::framed("E8" + hex(address & 0xFF, 2) + hex(address >> 8, 2));
    }
}

// A valid frame with one fault: a byte replaced, the end cut off, or a
// digit in lower case.
QByteArray damagedFrame(FuzzedDataProvider &in)
{
    QByteArray frame = validFrame(in);
    const int at = in.ConsumeIntegralInRange(0, frame.size() - 1);
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        frame[at] = char(in.ConsumeIntegral<quint8>());
        break;
    case 1:
        frame.truncate(at);
        break;
    default:
        frame[at] = char(QChar::toLower(uint(uchar(frame.at(at)))));
        break;
    }
    return frame;
}

// An STX and a long run of one byte, past the longest request.
QByteArray longRun(FuzzedDataProvider &in)
{
    QByteArray run(1, kStx);
    run.append(QByteArray(in.ConsumeIntegralInRange(500, 1100), in.PickValueInArray({'0', 'A', kEtx, 'e'})));
    return run;
}

QByteArray drawStream(FuzzedDataProvider &in)
{
    QByteArray stream;
    for (int i = 0; i < kMostSegments && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const std::string garbage = in.ConsumeRandomLengthString(kLongestGarbage);
            stream.append(garbage.data(), int(garbage.size()));
            break;
        }
        case 1:
            stream.append(validFrame(in));
            break;
        case 2:
            stream.append(damagedFrame(in));
            break;
        default:
            stream.append(longRun(in));
            break;
        }
    }
    return stream;
}

// The controller's memory as the requests so far should have left it.
class MemoryModel
{
public:
    MemoryModel() : m_bytes(kMemorySize, '\0') {}

    void clear() { m_bytes.fill('\0'); }

    // The reply the request must get, applying it first.
    QByteArray serve(const Request &request)
    {
        switch (request.kind) {
        case Request::Read: {
            QByteArray digits;
            for (int i = 0; i < request.count; ++i) {
                const quint8 byte = quint8(m_bytes.at((request.address + i) & 0xFFFF));
                digits.append(kDigits[byte >> 4]).append(kDigits[byte & 0xF]);
            }
            return DataReply(digits);
        }
        case Request::Write:
            for (int i = 0; i < request.data.size(); ++i)
                m_bytes[(request.address + i) & 0xFFFF] = request.data.at(i);
            return AckReply();
        case Request::SetBit:
        case Request::ResetBit: {
            const int byte = request.address >> 3;
            const char mask = char(1 << (request.address & 7));
            m_bytes[byte] = request.kind == Request::SetBit ? char(m_bytes.at(byte) | mask) : char(m_bytes.at(byte) & ~mask);
            return AckReply();
        }
        case Request::Invalid:
            break;
        }
        return QByteArray();
    }

    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Feeds the stream a byte at a time and checks each byte's replies against
// the rules; returns all replies in order.
QByteArray feedBytewise(SimController &sim, MemoryModel &model, const QByteArray &stream)
{
    QByteArray replies;
    int frameStart = -1;
    for (int i = 0; i < stream.size(); ++i) {
        if (stream.at(i) == kStx)
            frameStart = i;
        const QList<QByteArray> got = sim.feedRequests(QByteArray::fromRawData(stream.constData() + i, 1));
        const Request request =
            frameStart >= 0 ? parse(QByteArray::fromRawData(stream.constData() + frameStart, i + 1 - frameStart)) : Request();
        if (request.kind != Request::Invalid) {
            Require(got.size() == 1 && got.first() == model.serve(request), "a valid request gets its right reply");
        } else {
            Require(got.isEmpty() || (got.size() == 1 && got.first() == QByteArray(1, kNak)),
                    "bytes that end no valid request get no reply or one NAK");
        }
        for (const QByteArray &reply : got)
            replies.append(reply);
    }
    return replies;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    int chunkSizes[kChunkSizes];
    for (int &chunk : chunkSizes)
        chunk = in.ConsumeIntegralInRange(1, 600);
    QByteArray stream = drawStream(in);
    // Whatever came before, a valid request is answered.
    stream.append(validFrame(in));

    // One set for the whole run: every stream ends with a complete request,
    // which leaves the framers idle, and memory starts from zero each time.
    static SimController bytewise;
    static SimController chunked;
    static MemoryModel model;
    static const QByteArray zeros(kMemorySize, '\0');
    bytewise.setBytes(0, zeros);
    chunked.setBytes(0, zeros);
    model.clear();

    const QByteArray expected = feedBytewise(bytewise, model, stream);
    Require(bytewise.bytes(0, kMemorySize) == model.bytes(), "memory holds what the valid requests wrote, and nothing else");

    QByteArray replies;
    for (int at = 0, turn = 0; at < stream.size(); ++turn) {
        const int chunk = chunkSizes[turn % kChunkSizes];
        replies.append(chunked.feed(stream.mid(at, chunk)));
        at += chunk;
    }
    Require(replies == expected, "split or glued, the stream gets the same replies");
    Require(chunked.bytes(0, kMemorySize) == model.bytes(), "split or glued, memory ends the same");
    return 0;
}
