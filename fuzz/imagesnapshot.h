#ifndef KZM_FUZZ_IMAGESNAPSHOT_H
#define KZM_FUZZ_IMAGESNAPSHOT_H

// A copy of the local image, so that a fuzz target can check that an input
// changed no area it did not address. Checks run often (several per input),
// so they compare one hash per area and look at bytes only when a hash
// differs, to name the first changed byte.

#include "fuzzcheck.h"

#include "driver/driver.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>

constexpr int kAreaCount = int(Area::Count);
using AreaSet = std::bitset<kAreaCount>;

// The area a register name addresses, looked up on its own rather than
// through the driver, so that a wrong lookup in the driver shows.
inline AreaSet AreasNamedBy(const QString &regName)
{
    static const QLatin1String kNames[] = {
        QLatin1String("X"), QLatin1String("Y"), QLatin1String("M"), QLatin1String("S"),
        QLatin1String("SM"), QLatin1String("T"), QLatin1String("C"), QLatin1String("D"),
        QLatin1String("SD"), QLatin1String("TV"), QLatin1String("CV"), QLatin1String("32CV"),
    };
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == kAreaCount, "one name per area, in area order");
    AreaSet areas;
    for (int i = 0; i < kAreaCount; ++i) {
        if (regName == kNames[i])
            areas.set(size_t(i));
    }
    return areas;
}

// An area's elements as they lie in memory; two of the three spans are
// empty for any one area.
struct AreaBytes
{
    const char *data;
    int size;
};

inline AreaBytes BytesOf(const LocalRegister &image, Area area)
{
    const auto bits = image.bitArea(area);
    if (bits.size > 0)
        return {reinterpret_cast<const char *>(bits.data), bits.size};
    const auto words = image.wordArea(area);
    if (words.size > 0)
        return {reinterpret_cast<const char *>(words.data), 2 * words.size};
    const auto dwords = image.dwordArea(area);
    return {reinterpret_cast<const char *>(dwords.data), 4 * dwords.size};
}

// The area's bytes in place, without a copy.
inline QByteArray LiveArea(const LocalRegister &image, Area area)
{
    const AreaBytes bytes = BytesOf(image, area);
    return QByteArray::fromRawData(bytes.data, bytes.size);
}

// Four independent lanes of eight bytes, so that the multiplications
// overlap and hashing the image costs little more than reading it.
inline quint64 HashOf(AreaBytes bytes)
{
    constexpr quint64 kMultiplier = 0xFF51AFD7ED558CCDull;
    quint64 lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, quint64(bytes.size)};
    int i = 0;
    for (; i + 32 <= bytes.size; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            quint64 word;
            std::memcpy(&word, bytes.data + i + 8 * lane, sizeof word);
            lanes[lane] = (lanes[lane] ^ word) * kMultiplier;
            lanes[lane] ^= lanes[lane] >> 29;
        }
    }
    quint64 hash = lanes[0] ^ (lanes[1] * 3) ^ (lanes[2] * 5) ^ (lanes[3] * 7);
    for (; i < bytes.size; ++i)
        hash = (hash ^ quint8(bytes.data[i])) * kMultiplier;
    return hash;
}

// The image as last checked: one copy and one hash per area. A check hashes
// the areas a call did not address and compares the hashes; the bytes are
// compared only when a hash differs, to name the first changed byte.
class ImageSnapshot
{
public:
    static constexpr int kImageBytes = LocalRegister::kBitBytes + 2 * LocalRegister::kWords + 4 * LocalRegister::kDWords;

    explicit ImageSnapshot(const LocalRegister &image)
    {
        int offset = 0;
        for (int i = 0; i < kAreaCount; ++i) {
            m_offsets[i] = offset;
            offset += BytesOf(image, Area(i)).size;
        }
        refresh(image, AreaSet().set());
    }

    ImageSnapshot(const ImageSnapshot &) = delete;
    ImageSnapshot &operator=(const ImageSnapshot &) = delete;

    // The area's bytes at the time of the snapshot, without a copy; valid
    // until the area is refreshed.
    QByteArray area(Area area) const
    {
        const AreaBytes bytes = stored(area);
        return QByteArray::fromRawData(bytes.data, bytes.size);
    }

    // Fails, naming the first changed byte, when any area outside
    // `addressed` no longer holds what the snapshot does.
    void requireUnchanged(const LocalRegister &image, AreaSet addressed, const char *property) const
    {
        bool unchanged = true;
        for (int i = 0; i < kAreaCount; ++i) {
            if (!addressed[i] && HashOf(BytesOf(image, Area(i))) != m_hashes[i]) {
                reportFirstChange(Area(i), BytesOf(image, Area(i)));
                unchanged = false;
            }
        }
        Require(unchanged, property);
    }

    // Takes the areas' present bytes as the ones to compare with.
    void refresh(const LocalRegister &image, AreaSet areas)
    {
        for (int i = 0; i < kAreaCount; ++i) {
            if (!areas[i])
                continue;
            const AreaBytes bytes = BytesOf(image, Area(i));
            std::memcpy(m_bytes.data() + m_offsets[i], bytes.data, size_t(bytes.size));
            m_sizes[i] = bytes.size;
            m_hashes[i] = HashOf(bytes);
        }
    }

private:
    AreaBytes stored(Area area) const { return {m_bytes.data() + m_offsets[size_t(area)], m_sizes[size_t(area)]}; }

    void reportFirstChange(Area area, AreaBytes now) const
    {
        const AreaBytes was = stored(area);
        for (int j = 0; j < was.size; ++j) {
            if (was.data[j] != now.data[j]) {
                std::fprintf(stderr, "area %d byte %d: 0x%02x became 0x%02x\n", int(area), j, quint8(was.data[j]),
                             quint8(now.data[j]));
                return;
            }
        }
    }

    std::array<char, kImageBytes> m_bytes;
    std::array<int, kAreaCount> m_offsets;
    std::array<int, kAreaCount> m_sizes;
    std::array<quint64, kAreaCount> m_hashes;
};

#endif
