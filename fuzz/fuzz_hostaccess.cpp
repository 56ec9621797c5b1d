// Reads and writes of the host with any names, starts, counts and buffers,
// in both write modes, with the link up and down and any request limit, and
// the queued writes then sent: each call changes at most the named area, a
// get gives exactly what the image holds, and a write stores exactly its
// bytes into the elements inside the area.

#include "fuzzdriver.h"
#include "fuzzinput.h"
#include "replyframes.h"

#include <algorithm>

namespace {

constexpr int kMostCalls = 32;
constexpr size_t kLongestBuffer = 48;
constexpr int kQueuedWriteMode = 2;

// Where a register name's values lie in its area's snapshot.
struct AreaShape
{
    Area area;
    int elements;        // bits for bit areas
    int areaBytesPerNumber; // in the area's memory; 0 for bit areas
    int unitsPerElement; // count units per element: 2 for "32CV"
};

bool shapeOf(const QString &regName, AreaShape *shape)
{
    const AreaSet named = AreasNamedBy(regName);
    for (int i = 0; i < kAreaCount; ++i) {
        if (!named.test(i))
            continue;
        const Area area = Area(i);
        const bool dword = area == Area::CV32;
        const bool bits = int(area) <= int(Area::C); // the bit areas come first
        *shape = {area, LocalRegister::ElementCount(area), bits ? 0 : (dword ? 4 : 2), dword ? 2 : 1};
        return true;
    }
    return false;
}

// The bytes a get of the shape yields from the snapshot, by the out-of-area
// rule: only elements inside the area, from the first byte of the buffer.
QByteArray expectedGet(const ImageSnapshot &image, const AreaShape &shape, int start, int count)
{
    const qint64 elements = count / shape.unitsPerElement;
    if (start < 0 || start >= shape.elements || elements <= 0)
        return QByteArray();
    const int handled = int(std::min<qint64>(elements, shape.elements - qint64(start)));
    const QByteArray &area = image.area(shape.area);
    if (shape.areaBytesPerNumber != 0)
        return area.mid(start * shape.areaBytesPerNumber, handled * shape.areaBytesPerNumber);
    QByteArray bits(handled, '\0');
    for (int j = 0; j < handled; ++j)
        bits[j] = char((uchar(area[(start + j) / 8]) >> ((start + j) % 8)) & 1);
    return bits;
}

// The area after a write of the shape into the snapshot, by the image's
// out-of-area rule (a negative start stores nothing): element start + j
// takes value bytes j (one byte per bit, 0x01 setting it), for the elements
// inside the area. An element whose bytes the buffer lacks keeps its value,
// or, when padded as queued writes are, is written as zero.
QByteArray expectedSet(const ImageSnapshot &image, const AreaShape &shape, int start, int count,
                       const QByteArray &value, bool padded)
{
    QByteArray area = image.area(shape.area);
    if (start < 0)
        return area;
    const int width = std::max(shape.areaBytesPerNumber, 1);
    const qint64 end = std::min<qint64>(count / shape.unitsPerElement, shape.elements - qint64(start));
    for (qint64 j = 0; j < end; ++j) {
        if (!padded && (j + 1) * width > value.size())
            break;
        const QByteArray bytes = value.mid(int(j * width), width).leftJustified(width, '\0');
        const int element = int(start + j);
        if (shape.areaBytesPerNumber != 0) {
            area.replace(element * width, width, bytes);
        } else {
            const char mask = char(1 << (element % 8));
            area[element / 8] = char(bytes[0] == 0x01 ? area[element / 8] | mask : area[element / 8] & ~mask);
        }
    }
    return area;
}

void checkedGet(FuzzDriver &fuzz, FuzzedDataProvider &in)
{
    const QString name = FuzzInput::RegisterName(in);
    const int start = FuzzInput::Number(in);
    const int count = FuzzInput::Number(in);
    const QByteArray earlier = FuzzInput::Bytes(in, kLongestBuffer);
    QByteArray buffer = earlier;
    Require(fuzz.driver->GetRegisterData(name, start, 0, &buffer, count) == 1, "GetRegisterData returns 1");

    AreaShape shape;
    const QByteArray expected = shapeOf(name, &shape) ? expectedGet(fuzz.known(), shape, start, count) : QByteArray();
    Require(buffer.size() == std::max(earlier.size(), expected.size()), "a get grows the buffer only to what it wrote");
    Require(buffer.startsWith(expected), "a get gives the image's values");
    Require(buffer.mid(expected.size()) == earlier.mid(expected.size()), "a get keeps the bytes past those it wrote");
    fuzz.requireIntact(AreaSet());
}

// Compares the named area with the write's expected effect on the known
// image, before requireIntact() takes the area's new bytes as known.
void checkedSet(FuzzDriver &fuzz, FuzzedDataProvider &in)
{
    Tarvello_Kzm &driver = *fuzz.driver;
    fuzz.info->writeMode = in.PickValueInArray({0, kQueuedWriteMode, 1, -1});
    fuzz.info->maxFrameCount = FuzzInput::Number(in);
    KzmTestAccess(driver).linkFailed = in.ConsumeBool();
    const QString name = FuzzInput::RegisterName(in);
    const int start = FuzzInput::Number(in);
    const int count = FuzzInput::Number(in);
    const QByteArray value = FuzzInput::Bytes(in, kLongestBuffer);
    const int queuedBefore = KzmTestAccess(driver).WriteVarList.size();

    const int result = driver.SetRegisterData(name, start, 0, value, count);

    const ImageSnapshot &before = fuzz.known();
    AreaShape shape;
    const bool known = shapeOf(name, &shape);
    const auto now = [&] { return LiveArea(KzmTestAccess(driver).localRegister, shape.area); };
    if (fuzz.info->writeMode != kQueuedWriteMode) {
        Require(result == 1, "an image-only write returns 1");
        Require(KzmTestAccess(driver).WriteVarList.size() == queuedBefore, "an image-only write queues nothing");
        Require(!known || now() == expectedSet(before, shape, start, count, value, false),
                "an image-only write stores the bytes it has");
    } else {
        Require(result == 0 || result == KzmTestAccess(driver).WriteVarList.size(), "a queued write returns 0 or the list's length");
        Require(result != 0 || KzmTestAccess(driver).WriteVarList.size() == queuedBefore, "a result of 0 means nothing was queued");
        if (!KzmTestAccess(driver).linkFailed.load()) {
            before.requireUnchanged(KzmTestAccess(driver).localRegister, AreaSet(),
                                    "a queued write waits for its request while the link is up");
        } else if (known && shape.area != Area::X && start >= 0) {
            // From a negative start only the pieces that start inside the area
            // reach it, so only writes from within are compared element by element.
            Require(now() == expectedSet(before, shape, start, count, value, true),
                    "a queued write reaches the image at once while the link is down");
        }
    }
    fuzz.requireIntact(AreasNamedBy(name));
}

// Builds the next request and acknowledges it; a write request stores its
// value into the named area only.
void sendNext(FuzzDriver &fuzz, FuzzedDataProvider &in)
{
    Tarvello_Kzm &driver = *fuzz.driver;
    // A turn builds at most the head of the write list.
    const AreaSet named = KzmTestAccess(driver).WriteVarList.isEmpty() ? AreaSet() : AreasNamedBy(KzmTestAccess(driver).WriteVarList.first().regName);
    if (driver.ComCommunication()) {
        const QByteArray reply = in.ConsumeBool() ? AckReply() : QByteArray();
        driver.DataCom(&reply);
    }
    fuzz.requireIntact(named);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzDriver fuzz;
    fuzz.info->retryLimit = in.ConsumeIntegralInRange(0, 2);
    fuzz.info->stationFromCaller = in.ConsumeBool();
    for (int call = 0; call < kMostCalls && in.remaining_bytes() > 0; ++call) {
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            checkedGet(fuzz, in);
            break;
        case 1:
            checkedSet(fuzz, in);
            break;
        default:
            sendNext(fuzz, in);
            break;
        }
    }
    return 0;
}
