#include "writelimit.h"

#include "values.h"

ValueRange rangeOfType(ElementKind element, bool isSigned)
{
    switch (element) {
    case ElementKind::Bit:
        return {0, 1};
    case ElementKind::Word:
        return isSigned ? ValueRange{-0x8000, 0x7FFF} : ValueRange{0, 0xFFFF};
    case ElementKind::DWord:
        return isSigned ? ValueRange{-0x80000000LL, 0x7FFFFFFFLL} : ValueRange{0, 0xFFFFFFFFLL};
    }
    return {0, 0};
}

bool checkWrite(const PublishedVariable &variable, qint64 requested, qint64 *held, QString *error)
{
    const ElementKind element = variable.variable.reg->element;
    const ValueRange notation = rangeOf(element);
    if (requested < notation.lowest || requested > notation.highest) {
        *error = QStringLiteral("%1 is outside %2 to %3").arg(requested).arg(notation.lowest).arg(notation.highest);
        return false;
    }
    // The register's bits, read back as the variable reads them.
    const quint32 bits = decodeValues(element, encodeValues(element, {quint32(requested)}), 1).value(0);
    *held = publishedValue(variable, bits).toLongLong();
    if (*held >= variable.writeMin && *held <= variable.writeMax)
        return true;
    const QString limits = QStringLiteral("outside %1 to %2").arg(variable.writeMin).arg(variable.writeMax);
    *error = *held == requested ? QStringLiteral("%1 is %2").arg(requested).arg(limits)
                                : QStringLiteral("%1 would be written as %2, %3").arg(requested).arg(*held).arg(limits);
    return false;
}
