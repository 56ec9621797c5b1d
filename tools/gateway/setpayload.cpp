#include "setpayload.h"

#include "jsonkeys.h"
#include "wholenumber.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>

namespace {

// A set carries one number; anything longer is not one.
constexpr int kMaxPayloadBytes = 256;

// A whole number as every tool takes one, as the payload's double.
bool parseInteger(const QString &text, double *value)
{
    qint64 number = 0;
    if (!parseWholeNumber(text, Digits::DecimalOrHex, &number))
        return false;
    *value = double(number);
    return true;
}

// A float's text: a decimal number, its sign, point and exponent where
// written; no hex, no blanks. "nan", "inf" and "-inf" are read as what they
// say, for checkWrite to refuse.
bool parseDecimal(const QString &text, double *value)
{
    // Named, so that checkWrite refuses them by name rather than as no number.
    const QString lower = text.toLower();
    if (lower == QLatin1String("nan") || lower == QLatin1String("inf") || lower == QLatin1String("-inf")) {
        *value = lower == QLatin1String("nan") ? std::nan("") : lower.startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    for (const QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('+') && c.toLower() != QLatin1Char('e'))
            return false;
    }
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && !text.isEmpty();
}

bool parseNumber(const QString &text, ValueType type, double *value)
{
    return type == ValueType::Float32 ? parseDecimal(text, value) : parseInteger(text, value);
}

bool parseBool(const QString &text, ValueType type, double *value)
{
    if (type != ValueType::Bit || (text != QLatin1String("true") && text != QLatin1String("false")))
        return false;
    *value = text == QLatin1String("true") ? 1 : 0;
    return true;
}

bool parseJsonValue(const QJsonValue &json, ValueType type, double *value)
{
    if (json.isBool())
        return parseBool(json.toBool() ? QStringLiteral("true") : QStringLiteral("false"), type, value);
    if (json.isString())
        return parseNumber(json.toString(), type, value);
    if (!json.isDouble())
        return false;
    const double number = json.toDouble();
    if (type != ValueType::Float32 && (std::floor(number) != number || std::fabs(number) > 0xFFFFFFFFp0))
        return false;
    *value = number;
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

bool parseSetPayload(const QByteArray &payload, ValueType type, double *value, QString *error)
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
        QString key;
        if (duplicateKey(trimmed, &key)) {
            *error = QStringLiteral("the payload gives the key \"%1\" more than once").arg(key);
            return false;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed, &parseError);
        const QJsonObject object = document.object();
        ok = parseError.error == QJsonParseError::NoError && object.size() == 1 && object.contains(QStringLiteral("value"))
             && parseJsonValue(object.value(QStringLiteral("value")), type, value);
    } else {
        const QString text = QString::fromUtf8(trimmed);
        ok = parseNumber(text, type, value) || parseBool(text, type, value);
    }
    if (!ok) {
        switch (type) {
        case ValueType::Bit:
            *error = QStringLiteral("the payload must be 0, 1, true, false or {\"value\": one of them}");
            break;
        case ValueType::Float32:
            *error = QStringLiteral("the payload must be a number or {\"value\": a number}");
            break;
        default:
            *error = QStringLiteral("the payload must be a whole number or {\"value\": a whole number}");
            break;
        }
    }
    return ok;
}
