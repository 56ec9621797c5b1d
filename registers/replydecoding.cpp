#include "replydecoding.h"

#include "address/registerkinds.h"

#include <algorithm>

namespace {

struct DigitTable
{
    quint8 values[256];

    constexpr DigitTable() : values()
    {
        for (int c = 0x30; c <= 0x3F; ++c)
            values[c] = quint8(c & 0x0F);
        for (int c = 0x41; c <= 0x7F; ++c)
            values[c] = quint8((c - 0x37) & 0x0F);
    }
};

constexpr DigitTable kDigits;

// Elements j of `width` characters each that lie wholly inside the reply:
// dataStart + width * j >= 0 and dataStart + width * j + width - 1 < size.
struct CharRun
{
    qint64 first;
    qint64 end;
};

CharRun charRun(const ReplyDigits &data, int width)
{
    const qint64 elements = std::max<qint64>(data.dataChars / width, 0);
    const qint64 start = data.dataStart;
    const qint64 first = start >= 0 ? 0 : (-start + width - 1) / width;
    const qint64 available = qint64(data.reply.size()) - start;
    const qint64 fit = available >= width ? available / width : 0;
    return {first, std::min(elements, fit)};
}

// One byte written as two digits, high nibble first.
quint32 byteAt(const char *chars)
{
    return quint32(kDigits.values[quint8(chars[0])]) << 4 | kDigits.values[quint8(chars[1])];
}

// Composes `Bytes` little-endian bytes from the characters at `chars`.
template <int Bytes>
quint32 valueAt(const char *chars)
{
    quint32 value = 0;
    for (int b = 0; b < Bytes; ++b)
        value |= byteAt(chars + 2 * b) << (8 * b);
    return value;
}

// The run of elements is cut to the area once, so that the loop itself only
// decodes.
template <typename T, int Bytes>
void decodeInto(const ReplyDigits &data, AreaSpan<T> area, qint64 first)
{
    constexpr int width = 2 * Bytes;
    const CharRun run = charRun(data, width);
    const qint64 from = std::max(run.first, -first);
    const qint64 to = std::min(run.end, qint64(area.size) - first);
    const char *chars = data.reply.constData();
    for (qint64 j = from; j < to; ++j)
        area.data[first + j] = T(valueAt<Bytes>(chars + (data.dataStart + width * j)));
}

} // namespace

quint8 HexDigitValue(quint8 c) { return kDigits.values[c]; }

void DecodeBytes(const ReplyDigits &data, AreaSpan<quint8> area, qint64 first) { decodeInto<quint8, 1>(data, area, first); }

void DecodeWords(const ReplyDigits &data, AreaSpan<quint16> area, qint64 first) { decodeInto<quint16, 2>(data, area, first); }

void DecodeDWords(const ReplyDigits &data, AreaSpan<quint32> area, qint64 first) { decodeInto<quint32, 4>(data, area, first); }

// Bit registers travel as whole bytes: the first data byte is the image byte
// that holds bit `address`, and every bit of every byte read is replaced.
void DecodeReply(LocalRegister &image, const RegisterKind &kind, const ComFrame &request, const QByteArray &reply)
{
    const ReplyDigits data{reply, request.replyDataStart, request.replyDataChars};
    const qint64 address = request.var.address;
    switch (kind.element) {
    case ElementKind::Bit:
        DecodeBytes(data, image.bitArea(kind.area), address / 8);
        break;
    case ElementKind::Word:
        DecodeWords(data, image.wordArea(kind.area), address);
        break;
    case ElementKind::DWord:
        DecodeDWords(data, image.dwordArea(kind.area), address);
        break;
    }
}
