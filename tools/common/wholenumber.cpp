/*
 * Strips the sign, then a 0x prefix where the caller allows one, and checks each remaining
 * character itself before Qt converts the figures. *number is written only on success.
 */
#include "wholenumber.h"

namespace {

bool isDigitIn(QChar c, int base)
{
    const QChar lower = c.toLower();
    return c.isDigit() || (base == 16 && lower >= QLatin1Char('a') && lower <= QLatin1Char('f'));
}

} // namespace

bool parseWholeNumber(const QString &text, Digits digits, qint64 *number)
{
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QString magnitude = negative ? text.mid(1) : text;
    const bool hex = digits == Digits::DecimalOrHex && magnitude.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString figures = hex ? magnitude.mid(2) : magnitude;
    const int base = hex ? 16 : 10;
    // Checked here: toULongLong takes a sign, blanks and its own "0x".
    if (figures.isEmpty())
        return false;
    for (const QChar c : figures) {
        // isDigit() also accepts the decimal digits of other scripts, so the ASCII bound is needed
        // beside it.
        if (c.unicode() > 0x7F || !isDigitIn(c, base))
            return false;
    }
    bool ok = false;
    const qulonglong parsed = figures.toULongLong(&ok, base);
    // The 32-bit cap keeps the negation below from overflowing: "-4294967295" is the lowest
    // result.
    if (!ok || parsed > 0xFFFFFFFFULL)
        return false;
    *number = negative ? -qint64(parsed) : qint64(parsed);
    return true;
}
