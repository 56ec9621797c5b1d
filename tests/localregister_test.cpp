/*
 * Checks the register image, one block of packed bits, words and double words, against a second
 * model of it written here. The table kAreas gives the expected place and size of each area, and
 * the helpers read and write single elements straight through the area spans. The bounds tests
 * apply the same run to the real operation and to the model, then compare every byte, guard blocks
 * included. Later tests pin down single values by hand, and the last ones go through the driver's
 * UpdateLocalRegister, which picks the area by name.
 */
#include "driver/testaccess.h"
#include "registers/localregister.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

// One area as the tests expect it. The numbers are written out rather than asked of LocalRegister,
// so a changed layout fails here instead of moving the expectation with it.
struct AreaRow
{
    Area area;
    const char *name;
    ElementKind element;
    int elements;       // bits for bit areas
    // Follows from the rows before: D starts at 1336 because C starts at 1296 and its 320 bits
    // take 40 bytes.
    int byteOffset;     // from the start of the image
};

// In image order; each area starts where the previous one ends.
const AreaRow kAreas[] = {
    {Area::X,    "X",    ElementKind::Bit,   264,  0},
    {Area::Y,    "Y",    ElementKind::Bit,   264,  33},
    {Area::M,    "M",    ElementKind::Bit,   8000, 66},
    {Area::S,    "S",    ElementKind::Bit,   1200, 1066},
    {Area::SM,   "SM",   ElementKind::Bit,   320,  1216},
    {Area::T,    "T",    ElementKind::Bit,   320,  1256},
    {Area::C,    "C",    ElementKind::Bit,   320,  1296},
    {Area::D,    "D",    ElementKind::Word,  8000, 1336},
    {Area::SD,   "SD",   ElementKind::Word,  256,  17336},
    {Area::TV,   "TV",   ElementKind::Word,  256,  17848},
    {Area::CV,   "CV",   ElementKind::Word,  200,  18360},
    {Area::CV32, "32CV", ElementKind::DWord, 56,   18760},
};
// The last area starts at 18760 and holds 56 values of four bytes: 18760 + 224 = 18984.
constexpr int kImageBytes = 18984;
// The tests fill and compare the image as raw bytes, so padding or an extra member would break
// them. This stops the build first.
static_assert(sizeof(LocalRegister) == kImageBytes, "the image is the areas and nothing else");

// Size of one element in a put or get buffer. A bit takes a whole byte there, although the image
// packs eight to a byte.
int valueBytes(const AreaRow &a) { return a.element == ElementKind::Bit ? 1 : a.element == ElementKind::Word ? 2 : 4; }
// "32CV" counts are in 16-bit halves.
int unitsPerElement(const AreaRow &a) { return a.element == ElementKind::DWord ? 2 : 1; }
// Size of the area in the image, not in a buffer: the 8000 bits of M take 1000 bytes.
int areaBytes(const AreaRow &a) { return a.element == ElementKind::Bit ? a.elements / 8 : a.elements * valueBytes(a); }

// Reads through the spans and not through the Get operations, so it can serve as the expectation
// for them. Bits count from the lowest of each byte: bit 10 is bit 2 of byte 1. The caller keeps i
// inside the area.
quint32 elementAt(const LocalRegister &image, const AreaRow &a, int i)
{
    switch (a.element) {
    case ElementKind::Bit:
        return (image.bitArea(a.area).data[i / 8] >> (i % 8)) & 1u;
    case ElementKind::Word:
        return image.wordArea(a.area).data[i];
    case ElementKind::DWord:
        return image.dwordArea(a.area).data[i];
    }
    return 0;
}

// The model's write, which bypasses the Put operations under test. For a bit, the other seven in
// its byte must keep their values.
void setElement(LocalRegister *image, const AreaRow &a, int i, quint32 value)
{
    switch (a.element) {
    case ElementKind::Bit: {
        quint8 &byte = image->bitArea(a.area).data[i / 8];
        byte = quint8(value ? byte | (1u << (i % 8)) : byte & ~(1u << (i % 8)));
        break;
    }
    case ElementKind::Word:
        image->wordArea(a.area).data[i] = quint16(value);
        break;
    case ElementKind::DWord:
        image->dwordArea(a.area).data[i] = value;
        break;
    }
}

// Element j of a put buffer, as the put operations read it.
quint32 bufferElement(const AreaRow &a, const QByteArray &buffer, int j)
{
    // There is no length check here: callers take j from handledElements, which counts only whole
    // elements in the buffer.
    const uchar *b = reinterpret_cast<const uchar *>(buffer.constData()) + j * valueBytes(a);
    switch (a.element) {
    case ElementKind::Bit:
        // Only the exact value 0x01 means on; 0x02, 0x31 and 0xFF all count as off.
        return b[0] == 0x01 ? 1 : 0;
    case ElementKind::Word:
        return b[0] | b[1] << 8;
    case ElementKind::DWord:
        // Low byte first. Each byte is widened before its shift, since a byte of 0x80 or more
        // shifted by 24 would not fit a signed int.
        return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    }
    return 0;
}

// The operation follows a.element and not the area's real type. The test of mismatched types
// relies on this by passing a row with its element changed.
void put(LocalRegister *image, const AreaRow &a, int start, int count, const QByteArray &buffer)
{
    switch (a.element) {
    case ElementKind::Bit:
        image->PutBits(a.area, start, count, buffer);
        break;
    case ElementKind::Word:
        image->PutWords(a.area, start, count, buffer);
        break;
    case ElementKind::DWord:
        image->PutDWords(a.area, start, count, buffer);
        break;
    }
}

// Chooses by a.element just as put does, so a changed row reaches the wrong kind of get as well.
void get(const LocalRegister &image, const AreaRow &a, int start, int count, QByteArray *buffer)
{
    switch (a.element) {
    case ElementKind::Bit:
        image.GetBits(a.area, start, count, buffer);
        break;
    case ElementKind::Word:
        image.GetWords(a.area, start, count, buffer);
        break;
    case ElementKind::DWord:
        image.GetDWords(a.area, start, count, buffer);
        break;
    }
}

// Elements a run touches under the documented out-of-area rule.
int handledElements(const AreaRow &a, qint64 start, int count, qint64 available)
{
    // Division drops an odd half, so a count of 3 on "32CV" is one value. A negative count gives
    // zero or less and is caught below.
    const qint64 wanted = std::min<qint64>(count / unitsPerElement(a), available);
    // A run that starts outside touches nothing, even if it would reach in: start -1 with count 2
    // does not set element 0.
    if (start < 0 || start >= a.elements || wanted <= 0)
        return 0;
    // A run over the end is cut there: start n - 3 with count 17 handles 3. Subtracting avoids
    // start + count, which could overflow an int.
    return int(std::min<qint64>(wanted, a.elements - start));
}

// Bytes of varied values, so that a wrong element or a stray write shows.
QByteArray patternBytes(int size, unsigned seed)
{
    // The same size and seed give the same bytes on every run, so a failure can be repeated. The
    // arithmetic is unsigned because it is meant to wrap.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

// The image between two guard blocks, so that a write just outside it shows.
struct GuardedImage
{
    // The guards and the image sit in one object, so one pass over its bytes finds stray writes on
    // either side.
    unsigned char before[32];
    LocalRegister image;
    unsigned char after[32];
};

std::unique_ptr<GuardedImage> makeGuardedImage()
{
    std::unique_ptr<GuardedImage> g(new GuardedImage);
    // The two guards hold different values from each other, and makeGuardedImage is the only place
    // that sets them.
    std::memset(g->before, 0xA5, sizeof g->before);
    std::memset(g->after, 0x5A, sizeof g->after);
    const QByteArray fill = patternBytes(kImageBytes, 7);
    std::memcpy(static_cast<void *>(&g->image), fill.constData(), kImageBytes);
    return g;
}

const unsigned char *rawBytes(const GuardedImage &g) { return reinterpret_cast<const unsigned char *>(&g); }

// Turns an offset from the start of the GuardedImage into a place a reader can look up. With the
// image 32 bytes in, offset 98 is image byte 66, reported as "area M byte 0".
std::string describeOffset(const GuardedImage &g, long offset)
{
    const long imageStart = long(reinterpret_cast<const unsigned char *>(&g.image) - rawBytes(g));
    const long inImage = offset - imageStart;
    if (inImage < 0)
        return "guard before the image";
    for (const AreaRow &a : kAreas) {
        if (inImage >= a.byteOffset && inImage < a.byteOffset + areaBytes(a))
            return std::string("area ") + a.name + " byte " + std::to_string(inImage - a.byteOffset);
    }
    return "guard after the image";
}

::testing::AssertionResult sameBytes(const GuardedImage &expected, const GuardedImage &actual)
{
    const unsigned char *e = rawBytes(expected);
    const unsigned char *x = rawBytes(actual);
    // The loop covers the guards as well as the image and stops at the first difference, since one
    // is enough to name the place.
    for (long i = 0; i < long(sizeof(GuardedImage)); ++i) {
        if (e[i] != x[i])
            return ::testing::AssertionFailure() << "first difference in " << describeOffset(actual, i)
                                                 << ": expected " << int(e[i]) << ", got " << int(x[i]);
    }
    return ::testing::AssertionSuccess();
}

TEST(LocalRegisterLayout, AreasFollowEachOtherInOneBlock)
{
    LocalRegister image;
    const quint8 *base = reinterpret_cast<const quint8 *>(&image);
    for (const AreaRow &a : kAreas) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(LocalRegister::ElementCount(a.area), a.elements);
        const void *data = nullptr;
        int size = 0;
        switch (a.element) {
        case ElementKind::Bit:
            data = image.bitArea(a.area).data;
            // A bit area's span counts bytes, so it is multiplied by 8 to compare with the table:
            // 1000 bytes of M are 8000 bits.
            size = image.bitArea(a.area).size * 8;
            // Asking for an area as the wrong element type must give an empty span.
            EXPECT_EQ(image.wordArea(a.area).size, 0);
            break;
        case ElementKind::Word:
            data = image.wordArea(a.area).data;
            size = image.wordArea(a.area).size;
            EXPECT_EQ(image.bitArea(a.area).size, 0);
            break;
        case ElementKind::DWord:
            data = image.dwordArea(a.area).data;
            size = image.dwordArea(a.area).size;
            EXPECT_EQ(image.wordArea(a.area).size, 0);
            break;
        }
        EXPECT_EQ(reinterpret_cast<const quint8 *>(data) - base, a.byteOffset);
        EXPECT_EQ(size, a.elements);
    }
}

TEST(LocalRegisterLayout, ConstructionZeroesEveryArea)
{
    alignas(LocalRegister) unsigned char storage[sizeof(LocalRegister)];
    // The storage is dirtied first, so zeroes found afterwards can only come from the constructor.
    std::memset(storage, 0xAA, sizeof storage);
    // Written without parentheses, this does not ask the language to zero the object beforehand;
    // the class has to do it.
    LocalRegister *image = new (storage) LocalRegister;
    for (unsigned char byte : storage)
        ASSERT_EQ(byte, 0);
    // An object made by placement new is not destroyed on its own when the storage goes out of
    // scope.
    image->~LocalRegister();
}

// Every put and get, for every area, with starts and counts inside, across
// and outside the area: only the elements the rule allows may change, and a
// get's buffer grows only to the elements it handled.
TEST(LocalRegisterBounds, OperationsStayInsideTheAddressedArea)
{
    // This image is never refilled between cases, so each run works on what the earlier ones left.
    // The model is copied from it afresh before every operation.
    std::unique_ptr<GuardedImage> g = makeGuardedImage();
    std::unique_ptr<GuardedImage> expected(new GuardedImage);
    for (const AreaRow &a : kAreas) {
        const int n = a.elements;
        const int units = unitsPerElement(a);
        const int bpe = valueBytes(a);
        // Far outside, just outside, the first element, the last few, and just past the end. The
        // extremes would show an overflow in start + count.
        const qint64 starts[] = {INT_MIN, -1000000, -8, -1, 0, n - 3, n - 1, n, n + 1, n + 7, INT_MAX};
        // The second to last count asks for ten elements more than the area has, counted in halves
        // for "32CV".
        const int counts[] = {INT_MIN, -2, -1, 0, 1, 2, 3, 17, units * (n + 10), INT_MAX};
        // 5 and 7 leave a broken element at the end: 5 bytes hold two whole words, 7 hold one
        // double word. The last size is more than the area can take.
        const int putSizes[] = {0, 5, 7, (n + 16) * bpe};
        for (qint64 start64 : starts) {
            const int start = int(start64);
            for (int count : counts) {
                for (int putSize : putSizes) {
                    SCOPED_TRACE(::testing::Message() << "put " << a.name << " start " << start << " count "
                                                      << count << " buffer " << putSize);
                    // Random bytes would hardly ever be 0x01, so bit areas get a mix in which
                    // bytes 0, 3 and 6 of each eight turn a bit on and the others turn it off.
                    const QByteArray buffer = a.element == ElementKind::Bit
                        ? QByteArray("\x01\x00\x05\x01\xFF\x02\x01\x31", 8).repeated(putSize / 8 + 1).left(putSize)
                        : patternBytes(putSize, unsigned(start) + unsigned(count));
                    *expected = *g;
                    // Only whole elements in the buffer count as available, so the division drops
                    // a partial one.
                    const int handled = handledElements(a, start, count, putSize / bpe);
                    for (int j = 0; j < handled; ++j)
                        setElement(&expected->image, a, start + j, bufferElement(a, buffer, j));
                    const QByteArray bufferBefore = buffer;

                    put(&g->image, a, start, count, buffer);

                    ASSERT_TRUE(sameBytes(*expected, *g));
                    ASSERT_EQ(buffer, bufferBefore);
                }

                SCOPED_TRACE(::testing::Message() << "get " << a.name << " start " << start << " count " << count);
                // Seven marked bytes show what a get leaves alone: one double word overwrites four
                // of them and the last three must stay 0xEE.
                QByteArray buffer(7, '\xEE');
                QByteArray expectedBuffer = buffer;
                // A get is not limited by the buffer it is given, so nothing but count and the
                // area bounds the run.
                const int handled = handledElements(a, start, count, INT_MAX);
                if (expectedBuffer.size() < handled * bpe)
                    expectedBuffer.resize(handled * bpe);
                // Resizing leaves the new bytes undefined, but this loop fills all of them, as the
                // buffer grew to exactly the handled elements.
                for (int j = 0; j < handled; ++j) {
                    const quint32 value = elementAt(g->image, a, start + j);
                    for (int b = 0; b < bpe; ++b)
                        expectedBuffer[j * bpe + b] = char(value >> (8 * b));
                }
                *expected = *g;

                get(g->image, a, start, count, &buffer);

                // A get must leave the image as it was; the model was copied just before the call.
                ASSERT_TRUE(sameBytes(*expected, *g));
                ASSERT_EQ(buffer, expectedBuffer);
            }
        }
    }
}

// Operations given an area of another element type touch nothing.
TEST(LocalRegisterBounds, AreaOfAnotherElementTypeIsIgnored)
{
    std::unique_ptr<GuardedImage> g = makeGuardedImage();
    std::unique_ptr<GuardedImage> before(new GuardedImage(*g));
    // Eight double words need 32 bytes, so 64 are enough for any kind. A short buffer cannot be
    // why nothing was stored.
    const QByteArray ones(64, '\x01');
    for (const AreaRow &a : kAreas) {
        SCOPED_TRACE(a.name);
        for (ElementKind other : {ElementKind::Bit, ElementKind::Word, ElementKind::DWord}) {
            if (other == a.element)
                continue;
            // The area stays right and only the element type is changed, which makes put and get
            // call an operation that does not suit the area.
            AreaRow wrong = a;
            wrong.element = other;
            put(&g->image, wrong, 0, 8, ones);
            QByteArray buffer;
            get(g->image, wrong, 0, 8, &buffer);
            EXPECT_TRUE(buffer.isEmpty());
        }
        ASSERT_TRUE(sameBytes(*before, *g));
    }
}

class ElementOps : public ::testing::Test
{
protected:
    // Must stay the first member: the spans below point into this image, and members are
    // initialised in the order they are declared.
    std::unique_ptr<LocalRegister> image{new LocalRegister};
    AreaSpan<quint8> m = image->bitArea(Area::M);
    AreaSpan<quint16> d = image->wordArea(Area::D);
    AreaSpan<quint32> cv32 = image->dwordArea(Area::CV32);
};

TEST_F(ElementOps, PutBitsSetsOnlyForExactlyOne)
{
    m.data[0] = 0x80;   // bit 7 on
    m.data[1] = 0x01;   // bit 8 on
    // Bits 6, 7 and 8 get 0x01, 0x00 and 0x05. Bit 6 goes on, bit 7 off, and bit 8 off too because
    // 0x05 is not 0x01. The run crosses a byte border.
    image->PutBits(Area::M, 6, 3, QByteArray("\x01\x00\x05", 3));
    EXPECT_EQ(m.data[0], 0x40);
    EXPECT_EQ(m.data[1], 0x00);

    m.data[2] = 0xFF;
    // All three values turn their bit off, even 0x31, the character '1'. Bits 16 to 18 are
    // cleared: 0xFF becomes 0xF8.
    image->PutBits(Area::M, 16, 3, QByteArray("\x02\x31\xFF", 3));
    EXPECT_EQ(m.data[2], 0xF8);
}

TEST_F(ElementOps, PutsSkipElementsWhoseBytesAreMissing)
{
    m.data[1] = 0xFF;
    // Five bits asked for but two bytes given: bits 8 and 9 are cleared and bits 10 to 12 keep
    // their values.
    image->PutBits(Area::M, 8, 5, QByteArray("\x00\x00", 2));
    EXPECT_EQ(m.data[1], 0xFC);

    d.data[10] = 0x1111;
    d.data[11] = 0x2222;
    // The third byte is half a word, so element 11 is left alone rather than given a low byte
    // only.
    image->PutWords(Area::D, 10, 2, QByteArray("\x34\x12\x56", 3));
    EXPECT_EQ(d.data[10], 0x1234);
    EXPECT_EQ(d.data[11], 0x2222);

    const QByteArray bytes("\x10\x02\x00\x00\x01\x00\x00\x00", 8);
    // Four halves are two values. The first is 0x10 + 0x02 * 256 = 528.
    image->PutDWords(Area::CV32, 0, 4, bytes);
    EXPECT_EQ(cv32.data[0], 528u);
    EXPECT_EQ(cv32.data[1], 1u);

    cv32.data[0] = cv32.data[1] = 0xDEADBEEF;
    // Three halves make one whole value, so the second stays although its bytes are in the buffer.
    image->PutDWords(Area::CV32, 0, 3, bytes);
    EXPECT_EQ(cv32.data[0], 528u);
    EXPECT_EQ(cv32.data[1], 0xDEADBEEFu);

    // Now the count covers two values but the second has only three bytes, and it is skipped
    // again.
    image->PutDWords(Area::CV32, 0, 4, bytes.left(7));
    EXPECT_EQ(cv32.data[1], 0xDEADBEEFu);
}

TEST_F(ElementOps, GetsWriteFromTheFirstByteAndNeverShorten)
{
    m.data[0] = 0x05;   // bits 0 and 2
    QByteArray buffer("ABCDEFGHIJ", 10);
    image->GetBits(Area::M, 0, 3, &buffer);
    // The literal is split because a hex escape takes in every hex digit after it and would
    // swallow the D, E and F.
    EXPECT_EQ(buffer, QByteArray("\x01\x00\x01" "DEFGHIJ", 10));

    d.data[3] = 0x1234;
    d.data[4] = 0xABCD;
    QByteArray words;
    image->GetWords(Area::D, 3, 2, &words);
    EXPECT_EQ(words, QByteArray("\x34\x12\xCD\xAB", 4));

    cv32.data[5] = 0x12345678;
    cv32.data[6] = 0x9ABCDEF0;
    QByteArray values;
    // Three halves again give one value: element 6 must not appear, not even in part.
    image->GetDWords(Area::CV32, 5, 3, &values);
    EXPECT_EQ(values, QByteArray("\x78\x56\x34\x12", 4));
}

// The image behind UpdateLocalRegister, filled with varied bytes.
class ImageUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without varied contents, a store into the wrong area could go unseen if it wrote what
        // was already there.
        const QByteArray fill = patternBytes(kImageBytes, 11);
        std::memcpy(static_cast<void *>(&KzmTestAccess(*driver).localRegister), fill.constData(), kImageBytes);
    }

    std::unique_ptr<Tarvello_Kzm> driver{new Tarvello_Kzm};
};

TEST_F(ImageUpdate, StoresByNameIntoThatNamesArea)
{
    for (const AreaRow &a : kAreas) {
        SCOPED_TRACE(a.name);
        VarInfo var;
        var.regName = QLatin1String(a.name);
        var.address = 5;
        var.count = 3;      // three bits or words, one "32CV" value
        var.station = 9;
        // Each value holds more than count asks for. The fourth bit byte is 0x01, so storing one
        // too many could show.
        var.value = a.element == ElementKind::Bit ? QByteArray("\x01\x00\x01\x01", 4)
                                              : patternBytes(12, unsigned(a.area) + 1);
        // The model starts as a copy of the driver's image. The station takes no part in what is
        // expected.
        LocalRegister expected = KzmTestAccess(*driver).localRegister;
        const int handled = handledElements(a, var.address, var.count, var.value.size() / valueBytes(a));
        // Makes sure the case really stores something; with nothing handled, the comparison below
        // would pass for an update that does nothing.
        ASSERT_EQ(handled, a.element == ElementKind::DWord ? 1 : 3);
        for (int j = 0; j < handled; ++j)
            setElement(&expected, a, var.address + j, bufferElement(a, var.value, j));

        KzmTestAccess(*driver).UpdateLocalRegister(var);

        // Compares the whole image, so a value that also landed in another area fails as well.
        EXPECT_EQ(std::memcmp(&expected, &KzmTestAccess(*driver).localRegister, kImageBytes), 0);
    }
}

TEST_F(ImageUpdate, UnknownNamesStoreNothing)
{
    const LocalRegister before = KzmTestAccess(*driver).localRegister;
    // Names must match exactly: another case, a space on either side or an extra letter makes them
    // unknown.
    for (const char *name : {"x", "d", " D", "D ", "32cv", "Sm", "", "DX"}) {
        VarInfo var;
        var.regName = QLatin1String(name);
        var.count = 4;
        // Bytes of 0x01 would be a valid value for bits, words and double words alike, so only the
        // name can be the reason that nothing is stored.
        var.value = QByteArray(8, '\x01');
        KzmTestAccess(*driver).UpdateLocalRegister(var);
    }
    EXPECT_EQ(std::memcmp(&before, &KzmTestAccess(*driver).localRegister, kImageBytes), 0);
}

} // namespace
