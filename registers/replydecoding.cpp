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

// Composes `bytes` little-endian bytes from the characters at `pos`, each
// byte written as two digits, high nibble first.
quint32 valueAt(const char *chars, qint64 pos, int bytes)
{
    quint32 value = 0;
    for (int b = 0; b < bytes; ++b) {
        const quint8 high = HexDigitValue(quint8(chars[pos + 2 * b]));
        const quint8 low = HexDigitValue(quint8(chars[pos + 2 * b + 1]));
        value |= quint32(quint8(high * 16 + low)) << (8 * b);
    }
    return value;
}

template <typename T>
void decodeInto(const ReplyDigits &data, AreaSpan<T> area, qint64 first, int bytesPerElement)
{
    const int width = 2 * bytesPerElement;
    const CharRun run = charRun(data, width);
    const char *chars = data.reply.constData();
    for (qint64 j = run.first; j < run.end; ++j) {
        const qint64 target = first + j;
        if (target < 0 || target >= area.size)
            continue;
        area.data[target] = T(valueAt(chars, data.dataStart + width * j, bytesPerElement));
    }
}

} // namespace

quint8 HexDigitValue(quint8 c) { return kDigits.values[c]; }

void DecodeBytes(const ReplyDigits &data, AreaSpan<quint8> area, qint64 first) { decodeInto(data, area, first, 1); }

void DecodeWords(const ReplyDigits &data, AreaSpan<quint16> area, qint64 first) { decodeInto(data, area, first, 2); }

void DecodeDWords(const ReplyDigits &data, AreaSpan<quint32> area, qint64 first) { decodeInto(data, area, first, 4); }

// Bit registers travel as whole bytes: the first data byte is the image byte
// that holds bit `address`, and every bit of every byte read is replaced.
void DecodeReply(LocalRegister &image, const ComFrame &request, const QByteArray &reply)
{
    const RegisterKind *kind = FindRegisterKind(request.var.regName);
    if (!kind)
        return;
    const ReplyDigits data{reply, request.replyDataStart, request.replyDataChars};
    const qint64 address = request.var.address;
    switch (kind->element) {
    case Element::Bit:
        DecodeBytes(data, image.bitArea(kind->area), address / 8);
        break;
    case Element::Word:
        DecodeWords(data, image.wordArea(kind->area), address);
        break;
    case Element::DWord:
        DecodeDWords(data, image.dwordArea(kind->area), address);
        break;
    }
}
