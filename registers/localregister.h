#ifndef TARVELLO_KZM_LOCALREGISTER_H
#define TARVELLO_KZM_LOCALREGISTER_H

#include "address/registerkinds.h"

#include <QtCore/QByteArray>
#include <QtCore/qglobal.h>

// A run of elements of one area, in place inside the image.
template <typename T>
struct AreaSpan
{
    T *data;
    int size;    // elements; for bit areas this is bytes, eight bits each
};

// The driver's copy of the controller's registers: twelve areas in one fixed
// block, zero when constructed. Bit areas are packed, bit n being bit n % 8 of
// byte n / 8. No operation here locks; callers hold RegisterMutex.
//
// Out-of-area rule: every operation handles only elements that lie inside
// the addressed area. A start that is negative or not below the area's size
// handles nothing; a run that passes the area's end stops at the end. No
// other area and nothing outside the image is ever read or written, and a
// get never grows the caller's buffer beyond the elements it handled.
class LocalRegister
{
public:
    LocalRegister();

    // Bit areas: count bits from bit start; one buffer byte per bit
    // (0x01 sets, any other value clears; gets give 0x00 or 0x01).
    void PutBits(Area area, int start, int count, const QByteArray &buffer);
    void GetBits(Area area, int start, int count, QByteArray *buffer) const;

    // Word areas: count words, low byte first.
    void PutWords(Area area, int start, int count, const QByteArray &buffer);
    void GetWords(Area area, int start, int count, QByteArray *buffer) const;

    // 32-bit area: count is in 16-bit halves, so count / 2 values move,
    // least significant byte first.
    void PutDWords(Area area, int start, int count, const QByteArray &buffer);
    void GetDWords(Area area, int start, int count, QByteArray *buffer) const;

    // Whole areas, for the reply decoders; empty spans for areas of
    // another element type.
    AreaSpan<quint8> bitArea(Area area);
    AreaSpan<quint16> wordArea(Area area);
    AreaSpan<quint32> dwordArea(Area area);
    AreaSpan<const quint8> bitArea(Area area) const;
    AreaSpan<const quint16> wordArea(Area area) const;
    AreaSpan<const quint32> dwordArea(Area area) const;

    // Elements of an area: bits for bit areas.
    static int ElementCount(Area area);

    // Total bytes of the image block.
    static constexpr int kBitBytes = 33 + 33 + 1000 + 150 + 40 + 40 + 40;
    static constexpr int kWords = 8000 + 256 + 256 + 200;
    static constexpr int kDWords = 56;

private:
    quint8 m_bits[kBitBytes];
    quint16 m_words[kWords];
    quint32 m_dwords[kDWords];
};

// Elements [first, first + count) of an area that a run from start with
// the given length touches, after the out-of-area rule.
struct ElementRun
{
    int first;
    int count;
};
ElementRun ClipToArea(qint64 start, qint64 length, int areaSize);

#endif
