#include "setpayload.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace {

// A set carries one number; anything longer is not one.
constexpr int kMaxPayloadBytes = 256;

bool parseInteger(const QString &text, qint64 *value)
{
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString magnitude = negative ? text.mid(1) : text;
    const bool hex = magnitude.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? magnitude.mid(2) : magnitude;
    bool ok = false;
    // Unsigned parsing refuses signs and blanks, so "--5" or "- 5" cannot
    // slip through; the bound keeps the negation exact.
    const qulonglong parsed = digits.toULongLong(&ok, hex ? 16 : 10);
    if (!ok || digits.isEmpty() || !digits.at(0).isLetterOrNumber() || parsed > 0xFFFFFFFFULL)
        return false;
    *value = negative ? -qint64(parsed) : qint64(parsed);
    return true;
}

bool parseBool(const QString &text, ElementKind element, qint64 *value)
{
    if (element != ElementKind::Bit || (text != QLatin1String("true") && text != QLatin1String("false")))
        return false;
    *value = text == QLatin1String("true") ? 1 : 0;
    return true;
}

bool parseJsonValue(const QJsonValue &json, ElementKind element, qint64 *value)
{
    if (json.isBool())
        return parseBool(json.toBool() ? QStringLiteral("true") : QStringLiteral("false"), element, value);
    if (json.isString())
        return parseInteger(json.toString(), value);
    if (!json.isDouble())
        return false;
    const double number = json.toDouble();
    if (std::floor(number) != number || std::fabs(number) > 0xFFFFFFFFp0)
        return false;
    *value = qint64(number);
    return true;
}

// The first byte that no number, JSON text or surrounding blank holds: a
// NUL, another control character or DEL; -1 when there is none.
int strayByte(const QByteArray &payload)
{
    for (int i = 0; i < payload.size(); ++i) {
        const uchar c = uchar(payload[i]);
        if ((c < 0x20 && c != ' ' && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return i;
    }
    return -1;
}

} // namespace

bool parseSetPayload(const QByteArray &payload, ElementKind element, qint64 *value, QString *error)
{
    // The whole message is judged, as it came: a limit applied after
    // trimming would let a megabyte of blanks through, and text after a
    // NUL must not be cut off unseen.
    if (payload.size() > kMaxPayloadBytes) {
        *error = QStringLiteral("the payload is %1 bytes, longer than %2").arg(payload.size()).arg(kMaxPayloadBytes);
        return false;
    }
    const int stray = strayByte(payload);
    if (stray >= 0) {
        *error = QStringLiteral("the payload holds a control character (byte %1 is 0x%2)")
                     .arg(stray).arg(uchar(payload[stray]), 2, 16, QLatin1Char('0'));
        return false;
    }
    const QByteArray trimmed = payload.trimmed();
    bool ok = false;
    if (trimmed.startsWith('{')) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed, &parseError);
        const QJsonObject object = document.object();
        ok = parseError.error == QJsonParseError::NoError && object.size() == 1 && object.contains(QStringLiteral("value"))
             && parseJsonValue(object.value(QStringLiteral("value")), element, value);
    } else {
        const QString text = QString::fromUtf8(trimmed);
        ok = parseInteger(text, value) || parseBool(text, element, value);
    }
    if (!ok) {
        *error = element == ElementKind::Bit
                     ? QStringLiteral("the payload must be 0, 1, true, false or {\"value\": one of them}")
                     : QStringLiteral("the payload must be a whole number or {\"value\": a whole number}");
    }
    return ok;
}
