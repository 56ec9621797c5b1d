/*
 * Turns the text of a recording, one JSON object a line, into a header and a list of exchanges,
 * and refuses it at the first line that breaks a rule. Both entry points, one for text in memory
 * and one for a file, feed numbered lines to the same RecordingParser and then call its finish().
 * The field readers below it only say what is wrong; addLine puts the name and line number in
 * front. The caller's Recording is written by finish() alone, so a failure leaves it as it was.
 */
#include "simrecording.h"

#include "simframe.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFormatVersion = 1;
// Longer than any reply of the protocol; more is no recording. A request
// longer than the simulator frames could never be matched.
constexpr int kLongestReply = 1 << 18;
// A reply later than this was never waited for by a host.
constexpr double kLongestResponseMs = 600000;
// An hour's watch of some 150 exchanges a second; the replay holds every
// exchange in memory.
constexpr qint64 kLargestRecording = 128 * 1024 * 1024;
// What a host may set aside before one reply: a backlog of late replies.
constexpr int kLongestBefore = 64 * kLongestReply;
// The longest reply in hex and the rest of its line.
constexpr int kLongestLine = 2 * (kLongestBefore + kLongestReply) + 4096;

// "sync": a request the host sent of its own to find its place among the replies.
const char *const kResults[] = {"good", "retry", "abandoned", "sync"};
const char *const kFailures[] = {"none", "no reply", "NAK", "wrong length", "bad sum"};

// The array is taken by reference so that its length is deduced. The match is exact, case
// included: "NAK" is a failure name, "nak" is not.
template <size_t N>
bool isOneOf(const QString &text, const char *const (&names)[N])
{
    for (const char *name : names) {
        if (text == QLatin1String(name))
            return true;
    }
    return false;
}

// True for an empty string; readBytes decides whether that is allowed. Only ASCII digits and
// letters pass, so the later toLatin1() loses nothing.
bool isHex(const QString &text)
{
    if (text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// Decodes a hex field into *bytes, which is written only once every check has passed. `longest`
// counts decoded bytes, not digits. A missing key fails the first check, as its value is no
// string.
bool readBytes(const QJsonObject &object, const char *key, bool mayBeEmpty, int longest, QByteArray *bytes, QString *why)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        *why = QStringLiteral("\"%1\" must be a hex string").arg(QLatin1String(key));
        return false;
    }
    const QString text = value.toString();
    // Checked before decoding because QByteArray::fromHex skips characters that are not hex
    // digits: a damaged field would come out shorter instead of being refused.
    if (!isHex(text) || (!mayBeEmpty && text.isEmpty())) {
        *why = QStringLiteral("\"%1\" must be %2pairs of hex digits").arg(QLatin1String(key), mayBeEmpty ? QString() : QStringLiteral("one or more "));
        return false;
    }
    if (text.size() / 2 > longest) {
        *why = QStringLiteral("\"%1\" is longer than %2 bytes").arg(QLatin1String(key)).arg(longest);
        return false;
    }
    *bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}

bool readHeader(const QJsonObject &object, Recording *recording, QString *why)
{
    const QJsonValue version = object.value(QStringLiteral("kzm_recording"));
    if (!version.isDouble()) {
        *why = QStringLiteral("not a recording: the first line needs \"kzm_recording\"");
        return false;
    }
    // Compared as a double, so that 1.5 is refused and not cut down to 1.
    if (version.toDouble() != kFormatVersion) {
        *why = QStringLiteral("recording format %1 is not known (this kzm-sim reads %2)").arg(version.toDouble()).arg(kFormatVersion);
        return false;
    }
    if (!object.value(QStringLiteral("command")).isString()) {
        *why = QStringLiteral("\"command\" must be a string");
        return false;
    }
    recording->command = object.value(QStringLiteral("command")).toString();
    return true;
}

// Fills *exchange from one line. "time", "result" and "failure" are checked but not kept; the
// request, the reply, what came before it and the response time are.
bool readExchange(const QJsonObject &object, RecordedExchange *exchange, QString *why)
{
    const QJsonValue time = object.value(QStringLiteral("time"));
    if (!time.isString() || !QDateTime::fromString(time.toString(), Qt::ISODateWithMs).isValid()) {
        *why = QStringLiteral("\"time\" must be an ISO 8601 time");
        return false;
    }
    if (!readBytes(object, "request", false, SimFrame::kLongestRequest, &exchange->request, why)
        || !readBytes(object, "reply", true, kLongestReply, &exchange->reply, why))
        return false;
    // Optional, but not empty when it is there: a host that set nothing aside leaves the field
    // out.
    if (object.contains(QStringLiteral("before"))
        && !readBytes(object, "before", false, kLongestBefore, &exchange->before, why))
        return false;
    // A missing field or one that is no string reads as an empty string, which is in neither list,
    // so it is refused here and in the next check.
    if (!isOneOf(object.value(QStringLiteral("result")).toString(), kResults)) {
        *why = QStringLiteral("\"result\" must be good, retry, abandoned or sync");
        return false;
    }
    if (!isOneOf(object.value(QStringLiteral("failure")).toString(), kFailures)) {
        *why = QStringLiteral("\"failure\" must be none, no reply, NAK, wrong length or bad sum");
        return false;
    }
    const QJsonValue response = object.value(QStringLiteral("response_ms"));
    if (exchange->reply.isEmpty()) {
        // A missing key is undefined in QJsonValue, not null, so the field has to be written out
        // as null.
        if (!response.isNull()) {
            *why = QStringLiteral("\"response_ms\" must be null when nothing came");
            return false;
        }
        exchange->responseUs = -1;
        return true;
    }
    const double ms = response.toDouble(-1);
    if (!response.isDouble() || !std::isfinite(ms) || ms < 0 || ms > kLongestResponseMs) {
        *why = QStringLiteral("\"response_ms\" must be a number from 0 to %1").arg(kLongestResponseMs);
        return false;
    }
    // Milliseconds with a fraction become whole microseconds: 12.3456 is kept as 12346.
    exchange->responseUs = qint64(std::llround(ms * 1000.0));
    return true;
}

// Lines are taken one at a time, so that a file is never held whole.
class RecordingParser
{
public:
    explicit RecordingParser(const QString &name) { m_parsed.name = name; }

    // False with *error at the first bad line.
    bool addLine(const QByteArray &text, int number, QString *error)
    {
        // Also takes off the carriage return of a file with Windows line ends.
        const QByteArray line = text.trimmed();
        if (line.isEmpty())
            return true;
        QString why;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (document.isNull())
            why = QStringLiteral("not JSON (%1)").arg(parseError.errorString());
        else if (!document.isObject())
            why = QStringLiteral("not a JSON object");
        else if (!m_headerSeen && readHeader(document.object(), &m_parsed, &why))
            m_headerSeen = true;
        else if (m_headerSeen) {
            // Reached only after the header: the header's own line takes the branch above, and a
            // refused header leaves m_headerSeen false with `why` set, which ends the parse below.
            RecordedExchange exchange;
            exchange.line = number;
            if (readExchange(document.object(), &exchange, &why))
                m_parsed.exchanges.append(exchange);
        }
        if (why.isEmpty())
            return true;
        *error = QStringLiteral("%1:%2: %3").arg(m_parsed.name).arg(number).arg(why);
        return false;
    }

    bool finish(Recording *recording, QString *error)
    {
        // Any line that is not blank either sets the flag or fails in addLine, so it is still
        // false only when there were no lines but blank ones. A header without exchanges is
        // accepted.
        if (!m_headerSeen) {
            *error = QStringLiteral("%1: empty, not a recording").arg(m_parsed.name);
            return false;
        }
        *recording = m_parsed;
        return true;
    }

private:
    Recording m_parsed;
    bool m_headerSeen = false;
};

} // namespace

bool parseRecording(const QByteArray &text, const QString &name, Recording *recording, QString *error)
{
    RecordingParser parser(name);
    // A newline at the end gives one more, empty line, which addLine skips.
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (!parser.addLine(lines[i], i + 1, error))
            return false;
    }
    return parser.finish(recording, error);
}

bool loadRecording(const QString &path, Recording *recording, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the recording %1: %2").arg(path, file.errorString());
        return false;
    }
    const QString tooLarge = QStringLiteral("%1: larger than %2 MiB, the most a recording may hold").arg(path).arg(kLargestRecording >> 20);
    // A file says its size at once; a device or pipe is counted as read.
    if (file.size() > kLargestRecording) {
        *error = tooLarge;
        return false;
    }
    // The limits on each line and on the total are checked before the line is parsed, so the
    // memory used stays bounded even when the size was not known at the start.
    RecordingParser parser(path);
    qint64 total = 0;
    int number = 0;
    // One buffer for every line: readLine(maxSize) would allocate maxSize
    // afresh for each.
    QByteArray buffer(kLongestLine + 2, '\0');
    for (;;) {
        // Reads at most one byte less than the buffer holds, as readLine ends the data with a zero
        // byte. The two extra bytes are thus for the newline and that zero.
        const qint64 length = file.readLine(buffer.data(), buffer.size());
        const QByteArray line(buffer.constData(), int(std::max<qint64>(length, 0)));
        // readLine returns -1 both at the end and on an error, and either gives an empty line
        // here. The error has to be looked at first, or a failed read would pass for the end of
        // the file.
        if (file.error() != QFileDevice::NoError) {
            *error = QStringLiteral("cannot read the recording %1: %2").arg(path, file.errorString());
            return false;
        }
        if (line.isEmpty())
            break;
        total += line.size();
        ++number;
        if (total > kLargestRecording) {
            *error = tooLarge;
            return false;
        }
        // A full buffer without a newline means that the line goes on. Without this check its rest
        // would be read as a line of its own and throw off the numbering.
        if (line.size() > kLongestLine && !line.endsWith('\n')) {
            *error = QStringLiteral("%1:%2: longer than %3 KiB, no recorded exchange").arg(path).arg(number).arg(kLongestLine >> 10);
            return false;
        }
        if (!parser.addLine(line, number, error))
            return false;
    }
    return parser.finish(recording, error);
}
