#ifndef TARVELLO_KZM_LOCALREGISTER_H
#define TARVELLO_KZM_LOCALREGISTER_H

#include "address/registerkinds.h"

#include <QtCore/QByteArray>
#include <QtCore/qglobal.h>

// Where each area lies: its element type and size, in bytes for bit areas
// and elements otherwise. Indexed by Area; the areas follow each other in
// this order, each in the storage of its element type.
struct AreaLayout
{
    ElementKind element;
    int size;
};

inline constexpr AreaLayout kAreaLayout[int(Area::Count)] = {
    {ElementKind::Bit, 33},      // X
    {ElementKind::Bit, 33},      // Y
    {ElementKind::Bit, 1000},    // M
    {ElementKind::Bit, 150},     // S
    {ElementKind::Bit, 40},      // SM
    {ElementKind::Bit, 40},      // T
    {ElementKind::Bit, 40},      // C
    {ElementKind::Word, 8000},   // D
    {ElementKind::Word, 256},    // SD
    {ElementKind::Word, 256},    // TV
    {ElementKind::Word, 200},    // CV
    {ElementKind::DWord, 56},    // 32CV
};

// Storage of an element type before area `end`: an area's offset, or with
// Area::Count the whole storage.
constexpr int StorageBefore(ElementKind element, Area end)
{
    int total = 0;
    for (int i = 0; i < int(end); ++i) {
        if (kAreaLayout[i].element == element)
            total += kAreaLayout[i].size;
    }
    return total;
}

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
    static constexpr int kBitBytes = StorageBefore(ElementKind::Bit, Area::Count);
    static constexpr int kWords = StorageBefore(ElementKind::Word, Area::Count);
    static constexpr int kDWords = StorageBefore(ElementKind::DWord, Area::Count);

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
