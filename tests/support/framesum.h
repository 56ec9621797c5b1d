#ifndef KZM_TESTS_SUPPORT_FRAMESUM_H
#define KZM_TESTS_SUPPORT_FRAMESUM_H

#include <QtCore/QByteArray>

// The frame sum for the tests, fuzz targets and benchmarks, written here
// rather than taken from the driver's frame code so that a fault there
// cannot hide itself: the low byte of the sum of every byte after STX up to
// and including ETX, sent as two upper-case hex digits.
namespace FrameSum {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

// The low byte of the sum of bytes[first] to bytes[last].
inline unsigned over(const char *bytes, int first, int last)
{
    unsigned sum = 0;
    for (int i = first; i <= last; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    return sum & 0xFF;
}

inline unsigned over(const QByteArray &bytes, int first, int last) { return over(bytes.constData(), first, last); }

// The sum's low byte as it ends a frame: two upper-case hex digits.
inline QByteArray digits(unsigned sum)
{
    static const char kDigits[] = "0123456789ABCDEF";
    const char text[] = {kDigits[(sum >> 4) & 0xF], kDigits[sum & 0xF]};
    return QByteArray(text, 2);
}

// STX, `body` as given (hex digits or not), ETX and the sum.
inline QByteArray framed(const QByteArray &body)
{
    QByteArray frame(1, kStx);
    frame.append(body);
    frame.append(kEtx);
    return frame + digits(over(frame, 1, frame.size() - 1));
}

// Whether `frame` is STX, something, ETX and the right sum.
inline bool holds(const QByteArray &frame)
{
    const int etx = frame.size() - 3;
    return etx >= 1 && frame.at(0) == kStx && frame.at(etx) == kEtx && frame.mid(etx + 1) == digits(over(frame, 1, etx));
}

} // namespace FrameSum

#endif
