/*
 * Scans JSON text once, character by character, without building a document. A stack with one
 * entry per open object or array remembers the keys met there, and the text of each string is
 * decoded before it is compared, so two spellings of one key count as equal. The scan ends at the
 * first repeat.
 */
#include "jsonkeys.h"

#include <QtCore/QSet>
#include <QtCore/QVector>

#include <algorithm>
#include <cstring>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The string that starts at json[*at] (its opening quote), decoded; *at is
// left on its closing quote, or at the end when there is none.
QString readString(const QByteArray &json, int *at)
{
    QByteArray plain;
    QString text;
    const auto flush = [&] {
        text += QString::fromUtf8(plain);
        plain.clear();
    };
    int i = *at + 1;
    for (; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            plain.append(json[i]);
            continue;
        }
        const char escaped = json[++i];
        if (escaped == 'u' && i + 4 < json.size()) {
            int code = 0;
            for (int k = 1; k <= 4; ++k)
                code = code * 16 + std::max(0, hexDigit(json[i + k]));
            flush();
            text += QChar(ushort(code));
            i += 4;
            continue;
        }
        static const char kFrom[] = "bfnrt";
        static const char kTo[] = "\b\f\n\r\t";
        // A quote, backslash or slash is not in kFrom and stands for itself.
        const char *known = escaped ? std::strchr(kFrom, escaped) : nullptr;
        plain.append(known ? kTo[known - kFrom] : escaped);
    }
    flush();
    *at = i;
    return text;
}

} // namespace

bool duplicateKey(const QByteArray &json, QString *key)
{
    // One entry per open object or array: the keys seen, and whether the
    // next string there is a key.
    struct Level
    {
        bool isObject;
        bool expectKey;
        QSet<QString> keys;
    };
    QVector<Level> levels;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            levels.append({c == '{', c == '{', {}});
        } else if ((c == '}' || c == ']') && !levels.isEmpty()) {
            levels.removeLast();
        } else if (c == ',' && !levels.isEmpty()) {
            // In an array the next string is a value again, so equal strings there are no repeat.
            levels.last().expectKey = levels.last().isObject;
        } else if (c == '"') {
            const bool isKey = !levels.isEmpty() && levels.last().expectKey;
            // This moves i to the closing quote, so braces and commas inside a string never touch
            // the levels.
            const QString text = readString(json, &i);
            if (!isKey)
                continue;
            Level &level = levels.last();
            level.expectKey = false;
            if (level.keys.contains(text)) {
                *key = text;
                return true;
            }
            level.keys.insert(text);
        }
    }
    return false;
}
