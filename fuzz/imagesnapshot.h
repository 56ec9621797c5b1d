#ifndef KZM_FUZZ_IMAGESNAPSHOT_H
#define KZM_FUZZ_IMAGESNAPSHOT_H

// Copies of the local image's areas, so that a fuzz target can check that an
// input changed no area it did not address.

#include "driver/driver.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>
#include <bitset>
#include <utility>

constexpr int kAreaCount = int(Area::Count);
using AreaSet = std::bitset<kAreaCount>;

// The area a register name addresses, looked up on its own rather than
// through the driver, so that a wrong lookup in the driver shows.
inline AreaSet AreasNamedBy(const QString &regName)
{
    static const std::pair<const char *, Area> kNames[] = {
        {"X", Area::X}, {"Y", Area::Y}, {"M", Area::M}, {"SM", Area::SM}, {"S", Area::S}, {"T", Area::T},
        {"C", Area::C}, {"D", Area::D}, {"SD", Area::SD}, {"TV", Area::TV}, {"CV", Area::CV},
        {"32CV", Area::CV32},
    };
    AreaSet areas;
    for (const auto &entry : kNames) {
        if (regName == QLatin1String(entry.first))
            areas.set(size_t(entry.second));
    }
    return areas;
}

class ImageSnapshot
{
public:
    explicit ImageSnapshot(const LocalRegister &image)
    {
        for (int i = 0; i < kAreaCount; ++i)
            m_areas[i] = bytesOf(image, Area(i));
    }

    const QByteArray &area(Area area) const { return m_areas[size_t(area)]; }

    AreaSet changedSince(const ImageSnapshot &earlier) const
    {
        AreaSet changed;
        for (int i = 0; i < kAreaCount; ++i)
            changed[i] = m_areas[i] != earlier.m_areas[i];
        return changed;
    }

private:
    // An area's elements as they lie in memory; two of the three spans are
    // empty for any one area.
    static QByteArray bytesOf(const LocalRegister &image, Area area)
    {
        QByteArray bytes;
        const auto bits = image.bitArea(area);
        const auto words = image.wordArea(area);
        const auto dwords = image.dwordArea(area);
        bytes.append(reinterpret_cast<const char *>(bits.data), bits.size);
        bytes.append(reinterpret_cast<const char *>(words.data), 2 * words.size);
        bytes.append(reinterpret_cast<const char *>(dwords.data), 4 * dwords.size);
        return bytes;
    }

    std::array<QByteArray, kAreaCount> m_areas;
};

#endif
