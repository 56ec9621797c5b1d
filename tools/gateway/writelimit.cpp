#include "writelimit.h"

#include "values.h"

#include <QtCore/QLocale>

#include <cmath>
#include <limits>

namespace {

// A requested number as messages say it: whole numbers without exponent.
QString numberText(double number)
{
    if (std::isnan(number))
        return QStringLiteral("nan");
    if (std::isinf(number))
        return number < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (std::floor(number) == number && std::fabs(number) < 9e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString limitsText(const PublishedVariable &variable)
{
    return QStringLiteral("outside %1 to %2").arg(variable.writeMin).arg(variable.writeMax);
}

bool withinLimits(const PublishedVariable &variable, double held)
{
    return held >= double(variable.writeMin) && held <= double(variable.writeMax);
}

bool checkFloat(const PublishedVariable &variable, double requested, quint32 *bits, double *held, QString *error)
{
    if (!std::isfinite(requested)) {
        *error = QStringLiteral("%1 is not written: a float takes finite numbers only").arg(numberText(requested));
        return false;
    }
    if (!fitsFloat(requested)) {
        *error = QStringLiteral("%1 is outside the 32-bit float's range").arg(numberText(requested));
        return false;
    }
    *bits = bitsOfFloat(float(requested));
    // As the value topic shows it: the shortest text of the float, so that
    // -0.1 is acknowledged as -0.1, not as the float's exact -0.100000001490116.
    *held = formatTypedValue(ValueType::Float32, *bits, false).toDouble();
    // The type's own range stands for no limit: the float's range is wider
    // than any whole number min or max.
    const ValueRange unlimited = rangeOfType(ValueType::Float32);
    if ((variable.writeMin == unlimited.lowest || *held >= double(variable.writeMin))
        && (variable.writeMax == unlimited.highest || *held <= double(variable.writeMax))) {
        return true;
    }
    *error = QStringLiteral("%1 is %2").arg(numberText(requested), limitsText(variable));
    return false;
}

} // namespace

ValueRange rangeOfType(ValueType type)
{
    switch (type) {
    case ValueType::Bit:
        return {0, 1};
    case ValueType::UInt16:
        return {0, 0xFFFF};
    case ValueType::Int16:
        return {-0x8000, 0x7FFF};
    case ValueType::UInt32:
        return {0, 0xFFFFFFFFLL};
    case ValueType::Int32:
        return {-0x80000000LL, 0x7FFFFFFFLL};
    case ValueType::Float32:
        break;
    }
    return {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
}

bool checkWrite(const PublishedVariable &variable, double requested, quint32 *bits, double *held, QString *error)
{
    const ValueType type = variable.variable.type;
    if (type == ValueType::Float32)
        return checkFloat(variable, requested, bits, held, error);
    // The register's notation for the value's width: a 32-bit value in two
    // word registers is typed as a "32CV" value is.
    const ElementKind width = is32Bit(type) ? ElementKind::DWord : variable.variable.reg->element;
    const ValueRange notation = rangeOf(width);
    if (std::floor(requested) != requested || requested < double(notation.lowest) || requested > double(notation.highest)) {
        *error = std::floor(requested) != requested && std::isfinite(requested)
                     ? QStringLiteral("%1 is not a whole number").arg(numberText(requested))
                     : QStringLiteral("%1 is outside %2 to %3").arg(numberText(requested)).arg(notation.lowest).arg(notation.highest);
        return false;
    }
    const qint64 number = qint64(requested);
    // The register's bits, read back as the variable reads them.
    *bits = decodeValues(width, encodeValues(width, {quint32(number)}), 1).value(0);
    *held = variable.variable.format(*bits, false).toDouble();
    if (withinLimits(variable, *held))
        return true;
    *error = qint64(*held) == number ? QStringLiteral("%1 is %2").arg(number).arg(limitsText(variable))
                                     : QStringLiteral("%1 would be written as %2, %3").arg(number).arg(qint64(*held)).arg(limitsText(variable));
    return false;
}
