/*
 * Checks a set of line options and turns the framing among them into time on the wire.
 * validateOptions stops at the first bad value and describes it in *error. wireTime divides by the
 * baud rate, so options have to pass validateOptions before they get there.
 */
#include "simoptions.h"

namespace {

// NaN fails both comparisons, so it is refused along with numbers outside the range.
bool isRate(double rate)
{
    return rate >= 0 && rate <= 1;
}

} // namespace

bool validateOptions(const SimOptions &options, QString *error)
{
    if (options.baud <= 0) {
        *error = QStringLiteral("baud rate must be positive, got %1").arg(options.baud);
        return false;
    }
    if (options.dataBits < 5 || options.dataBits > 8) {
        *error = QStringLiteral("data bits must be 5 to 8, got %1").arg(options.dataBits);
        return false;
    }
    if (options.parity != 'N' && options.parity != 'E' && options.parity != 'O') {
        *error = QStringLiteral("parity must be N, E or O");
        return false;
    }
    if (options.stopBits != 1 && options.stopBits != 2) {
        *error = QStringLiteral("stop bits must be 1 or 2, got %1").arg(options.stopBits);
        return false;
    }
    // Goes through the table, so a row added to kFaultRates is checked here without more code.
    for (const FaultRate &fault : kFaultRates) {
        if (!isRate(options.*fault.rate)) {
            *error = QStringLiteral("%1 rate must be between 0 and 1, got %2")
                         .arg(QLatin1String(fault.option))
                         .arg(options.*fault.rate);
            return false;
        }
    }
    if (options.lateEvery < 0 || options.lateMs < 0) {
        *error = QStringLiteral("late-every and late-ms must not be negative");
        return false;
    }
    if (options.freezeEveryMs < 0 || options.freezeMs < 0) {
        *error = QStringLiteral("freeze-every and freeze-ms must not be negative");
        return false;
    }
    if (options.delayMs < 0) {
        *error = QStringLiteral("delay must not be negative, got %1 ms").arg(options.delayMs);
        return false;
    }
    return true;
}

int bitsPerCharacter(const SimOptions &options)
{
    const int parityBits = options.parity == 'N' ? 0 : 1;
    return 1 + options.dataBits + parityBits + options.stopBits;
}

std::chrono::microseconds wireTime(int byteCount, const SimOptions &options)
{
    // Widened first: in 32 bits the product with 1000000 below would overflow past 2147 bits,
    // about 214 characters of 8N1.
    const qint64 bits = qint64(byteCount) * bitsPerCharacter(options);
    // Rounds down: ten 8N1 characters at 9600 baud are 100 bits, so 10416 microseconds.
    return std::chrono::microseconds(bits * 1000000 / options.baud);
}
