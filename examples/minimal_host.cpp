// A complete minimal host for the driver: what an operator panel does, in
// one file. It loads the library by path, hands it the settings record and
// a callback, queues one write and one read, and runs the communication
// loop on a serial port until both are done.
//
//   minimal_host LIBRARY PORT [BAUD]
//
// Writes 4660 to "D" 200, reads it back from the controller and prints it.
// Exit status 0 when the write was acknowledged and the read gave 4660.

#include <tarvello_kzm/exports.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLibrary>
#include <QtSerialPort/QSerialPort>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// The line: 8 data bits, no parity, 1 stop bit, so 10 bits a character.
constexpr int kBitsPerCharacter = 10;
// Added to every wait for the controller's turnaround and the host's own
// scheduling.
constexpr int kMarginMs = 50;
// The longest reply a read of maxFrameCount words can bring: STX, two
// digits per byte, ETX, two sum digits.
constexpr int kMaxFrameCount = 32;
constexpr int kLongestReply = 4 + 2 * 2 * kMaxFrameCount;

constexpr int kWriteId = 1;
constexpr int kReadId = 2;

// The callback runs on the loop's thread inside DataCom, with the driver's
// list lock held: it records and returns, and calls no export.
std::atomic<int> g_status[3];

void KZM_CDECL onDone(int /*notifyTag*/, int /*typeCode*/, int varId, int status)
{
    if (varId == kWriteId || varId == kReadId)
        g_status[varId] = status;
}

struct Driver
{
    decltype(&::SetComInfo) SetComInfo;
    decltype(&::RegistCallBackFuncIntf) RegistCallBackFuncIntf;
    decltype(&::AddListWriteVar) AddListWriteVar;
    decltype(&::AddListOnceReadVar) AddListOnceReadVar;
    decltype(&::ComCommunication) ComCommunication;
    decltype(&::DataCom) DataCom;
    decltype(&::GetRegisterData) GetRegisterData;
};

template <typename Function>
bool resolve(QLibrary *library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(library->resolve(name));
    if (!*function)
        std::fprintf(stderr, "minimal_host: the driver has no %s\n", name);
    return *function != nullptr;
}

bool load(QLibrary *library, Driver *d)
{
    if (!library->load()) {
        std::fprintf(stderr, "minimal_host: %s\n", qPrintable(library->errorString()));
        return false;
    }
    return resolve(library, "SetComInfo", &d->SetComInfo)
           && resolve(library, "RegistCallBackFuncIntf", &d->RegistCallBackFuncIntf)
           && resolve(library, "AddListWriteVar", &d->AddListWriteVar)
           && resolve(library, "AddListOnceReadVar", &d->AddListOnceReadVar)
           && resolve(library, "ComCommunication", &d->ComCommunication)
           && resolve(library, "DataCom", &d->DataCom)
           && resolve(library, "GetRegisterData", &d->GetRegisterData);
}

// Time `characters` take on the wire, in whole milliseconds rounded up.
int wireMs(int characters, int baud)
{
    return int((qint64(characters) * kBitsPerCharacter * 1000 + baud - 1) / baud);
}

// Replies carry no address, and a reply that comes after its request timed
// out is still on its way: the controller answers every request, late ones
// too, in order. So the host counts the tries it has sent that are still
// owed a reply. A try sent again may take the first reply that comes (every
// try asked the same). Before a different request while tries are owed, or
// after a reply the driver rejected, the host finds its step again: it
// sends a read whose reply length no owed reply has (a sync request) and
// throws away everything until that read's own reply has come.
struct Owed
{
    QByteArray frame;  // every owed try is of this frame
    int replyLength = 0;
    int count = 0;
    bool inDoubt = false;  // a rejected reply: what comes next may be anything
    int lastSyncBytes = 0;  // of the last sync request sent
};

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kNak = '\x15';
// Sync requests tried before the request counts as unanswered, and the
// lengths they take in turn: a late reply to one of the last few cannot pass
// for the newest one's.
constexpr int kSyncTries = 3;
constexpr int kSyncLengths = 16;

// Bytes the reply at the front of `bytes` takes, 0 while it is incomplete: a
// NAK is one byte whatever was asked; -1 takes whatever came.
int replySpan(const QByteArray &bytes, int expected)
{
    if (bytes.isEmpty())
        return 0;
    if (bytes.at(0) == kNak || expected < 0)
        return bytes.at(0) == kNak ? 1 : bytes.size();
    return bytes.size() >= expected ? expected : 0;
}

QByteArray hexByte(unsigned value)
{
    return QByteArray::number(value & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// The frame sum: the bytes after STX up to and including ETX, modulo 256.
unsigned frameSum(const QByteArray &bytes, int etx)
{
    unsigned sum = 0;
    for (int i = 1; i <= etx; ++i)
        sum += quint8(bytes.at(i));
    return sum & 0xFF;
}

// A read of `byteCount` bytes at byte address 0 ("M" 0 on): harmless, and
// answered by 2 * byteCount + 4 bytes.
QByteArray syncRequest(int byteCount)
{
    QByteArray frame = QByteArray(1, kStx) + "E000000" + hexByte(unsigned(byteCount)) + kEtx;
    return frame + hexByte(frameSum(frame, frame.size() - 1));
}

// Whether a whole data reply of `length` bytes starts at `at`.
bool isDataReply(const QByteArray &bytes, int at, int length)
{
    const QByteArray reply = bytes.mid(at, length);
    return reply.size() == length && reply.at(0) == kStx && reply.at(length - 3) == kEtx
           && reply.right(2) == hexByte(frameSum(reply, length - 3));
}

// Sends sync requests until one's reply has come, everything before it
// thrown away: the line is in step again, whatever was owed. False when
// none was answered.
bool findStep(QSerialPort *port, Owed *owed, int baud)
{
    QByteArray bytes;
    for (int attempt = 0; attempt < kSyncTries; ++attempt) {
        // A length no owed reply has, and not the last ones': a late reply
        // of an earlier sync request cannot pass for this one's.
        int byteCount = owed->lastSyncBytes;
        do
            byteCount = byteCount % kSyncLengths + 1;
        while (2 * byteCount + 4 == owed->replyLength);
        owed->lastSyncBytes = byteCount;
        const int length = 2 * byteCount + 4;
        port->write(syncRequest(byteCount));
        port->waitForBytesWritten(1000);
        // Late replies may come ahead of it: as long again after each byte.
        const int waitMs = wireMs(13 + length, baud) + kMarginMs;
        while (port->waitForReadyRead(waitMs)) {
            bytes += port->readAll();
            for (int at = bytes.indexOf(kStx); at >= 0; at = bytes.indexOf(kStx, at + 1)) {
                if (isDataReply(bytes, at, length)) {
                    owed->count = 0;
                    owed->inDoubt = false;
                    return true;
                }
            }
        }
    }
    return false;
}

// Collects the reply to the oldest owed try until it is complete or the
// deadline passes. Bytes already waiting once it is complete are taken too
// when nothing else is owed: a reply too long must fail the driver's length
// check.
QByteArray collect(QSerialPort *port, Owed *owed, int timeoutMs, bool *complete)
{
    QByteArray bytes;
    const QDeadlineTimer deadline(timeoutMs);
    int span = 0;
    while ((span = replySpan(bytes, owed->replyLength)) == 0 && !deadline.hasExpired()) {
        if (port->waitForReadyRead(int(deadline.remainingTime())))
            bytes += port->readAll();
    }
    *complete = span > 0;
    if (!*complete)
        return bytes;
    --owed->count;
    if (owed->count > 0) {
        // What follows belongs to the tries still owed: the next different
        // request finds its step first.
        return bytes.left(span);
    }
    if (port->waitForReadyRead(0))
        bytes += port->readAll();
    return bytes;
}

// One turn of the loop: the next request out, its reply in, DataCom.
// Returns false when there was nothing to send.
bool exchange(const Driver &d, QSerialPort *port, int baud, Owed *owed)
{
    const ComFrame *request = d.ComCommunication();
    if (!request)
        return false;
    // Read before DataCom, which disposes of the request.
    const int expected = request->replyLen;
    const int longest = expected < 0 ? kLongestReply : expected;
    // The reply wait: the request's and the reply's characters on the wire,
    // plus the margin.
    const int timeoutMs = wireMs(request->frame.size() + longest, baud) + kMarginMs;
    const bool differentRequest = owed->count > 0 && request->frame != owed->frame;
    if ((differentRequest || owed->inDoubt) && !findStep(port, owed, baud)) {
        QByteArray nothing;
        d.DataCom(&nothing);  // unanswered: sent again, or given up
        return true;
    }
    if (owed->count == 0)
        port->readAll();  // nothing is owed, so nothing that came is a reply
    owed->frame = request->frame;
    owed->replyLength = expected;
    port->write(request->frame);
    port->waitForBytesWritten(timeoutMs);
    ++owed->count;
    bool complete = false;
    QByteArray reply = collect(port, owed, timeoutMs, &complete);
    const int result = d.DataCom(&reply);  // good, resent next turn, or abandoned
    // A rejected reply settles nothing: it may be noise, the real one still
    // on its way.
    if (result != KzmResultGood && complete && reply != QByteArray(1, kNak)) {
        ++owed->count;
        owed->inDoubt = true;
    }
    return true;
}

VarInfo variable(int varId, int address, int count)
{
    VarInfo var;
    var.typeCode = 0;
    var.varId = varId;
    var.regName = QStringLiteral("D");
    var.address = address;
    var.count = count;
    return var;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: minimal_host LIBRARY PORT [BAUD]\n");
        return 2;
    }
    const int baud = argc > 3 ? QByteArray(argv[3]).toInt() : 115200;
    if (baud <= 0) {
        std::fprintf(stderr, "minimal_host: the baud rate must be a positive number\n");
        return 2;
    }

    // The driver keeps the ComInfo pointer and its one object lives as long
    // as the library is loaded: neither may go away while the loop runs.
    QLibrary library(QString::fromLocal8Bit(argv[1]));
    Driver d;
    if (!load(&library, &d))
        return 1;

    QSerialPort port(QString::fromLocal8Bit(argv[2]));
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "minimal_host: cannot open %s: %s\n", argv[2], qPrintable(port.errorString()));
        return 1;
    }
    port.setBaudRate(baud);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);

    static ComInfo info = {};
    info.maxFrameCount = kMaxFrameCount;
    info.retryLimit = 5;
    info.notifyTag = 7;
    d.SetComInfo(&info);
    d.RegistCallBackFuncIntf(onDone, 0);

    // Values cross as bytes, 16-bit words low byte first.
    VarInfo write = variable(kWriteId, 200, 1);
    write.value = QByteArray("\x34\x12", 2);
    d.AddListWriteVar(&write);
    VarInfo read = variable(kReadId, 200, 1);
    d.AddListOnceReadVar(&read);

    // Writes go before one-time reads, so the read sees the written value.
    const QDeadlineTimer deadline(30000);
    Owed owed;
    while ((g_status[kWriteId] == 0 || g_status[kReadId] == 0) && !deadline.hasExpired()) {
        if (!exchange(d, &port, baud, &owed))
            port.waitForReadyRead(10);  // nothing to send: an idle pause
    }

    QString regName = QStringLiteral("D");
    QByteArray value;
    d.GetRegisterData(&regName, 200, 0, &value, 1);
    const int readBack = value.size() == 2 ? quint8(value[0]) | quint8(value[1]) << 8 : -1;
    std::printf("write D200=4660: %s\n", g_status[kWriteId] == KzmNotifyDone ? "acknowledged" : "failed");
    std::printf("read D200: %s, value %d\n", g_status[kReadId] == KzmNotifyDone ? "done" : "failed", readBack);
    return g_status[kWriteId] == KzmNotifyDone && g_status[kReadId] == KzmNotifyDone && readBack == 4660 ? 0 : 1;
}
