#ifndef KZM_TOOLS_LINEOPTIONROWS_H
#define KZM_TOOLS_LINEOPTIONROWS_H

#include "optiontable.h"

#include <QtCore/QString>

// The settings of the serial line and of the loop on it: kzm-host and
// kzm-gateway take them as options (the gateway's file by the same names),
// the panel in its file and its connection bar, kzm-sim the line's four.
// Their names, ranges, defaults and help texts are written once, here.
enum class LineOption { Baud, DataBits, Parity, StopBits, Retries, MaxFrame, TimeoutMargin, Timeout };

struct LineOptionRow
{
    LineOption option;
    const char *name;       // on the command line and in the gateway's file
    const char *panelKey;   // in the panel's file; null: not kept there
    const char *valueName;
    const char *help;       // %1 the default, %2 and %3 the range
    int lowest;
    int highest;
    int defaultValue;
    const char *letters;    // a choice of one of these letters; null: a number
};

constexpr LineOptionRow kLineOptions[] = {
    {LineOption::Baud, "baud", "baud", "n", "Baud rate (default %1).", 50, 4000000, 115200, nullptr},
    {LineOption::DataBits, "data-bits", "dataBits", "n", "Data bits, %2 to %3 (default %1).", 5, 8, 8, nullptr},
    {LineOption::Parity, "parity", "parity", "N|E|O", "Parity (default %1).", 0, 0, 'N', "NEO"},
    {LineOption::StopBits, "stop-bits", "stopBits", "n", "Stop bits, %2 or %3 (default %1).", 1, 2, 1, nullptr},
    {LineOption::Retries, "retries", "retries", "n", "Failed replies tolerated before a request is given up (default %1).",
     0, 100, 3, nullptr},
    // Two halves hold one 32-bit value; beyond 64 a request's byte count no
    // longer fits the frame's two count digits.
    {LineOption::MaxFrame, "max-frame", "maxFrameCount", "n",
     "Most words (or bytes of bits) per request, %2 to %3 (default %1).", 2, 64, 32, nullptr},
    {LineOption::TimeoutMargin, "timeout-margin", "timeoutMarginMs", "ms",
     "Least wait beyond a reply's wire time; the wait adapts above it to the controller (default %1).", 0, 60000, 50,
     nullptr},
    {LineOption::Timeout, "timeout", "timeoutMs", "ms", "A fixed reply timeout instead of the adaptive one (default %1: adaptive).",
     0, 60000, 0, nullptr},
};

constexpr const LineOptionRow &lineOption(LineOption option)
{
    return kLineOptions[int(option)];
}

constexpr bool lineOptionsInOrder()
{
    for (int i = 0; i < int(sizeof kLineOptions / sizeof kLineOptions[0]); ++i) {
        if (int(kLineOptions[i].option) != i)
            return false;
    }
    return true;
}
static_assert(lineOptionsInOrder(), "kLineOptions is indexed by LineOption");

// The longest pause between two passes over the variables (kzm-host's and
// kzm-gateway's --interval, a variable's own in the gateway's file): an hour.
constexpr int kLongestIntervalMs = 3600000;

// The help line's text, with the default and range filled in.
QString lineOptionHelp(const LineOptionRow &row);

// A value as the command line writes it: the number, or the letter.
QString lineOptionText(const LineOptionRow &row, int value);

// The row in the option table's terms (a whole number in its range, or a
// choice of its letters), in `group`.
OptionRow lineOptionTableRow(const LineOptionRow &row, int group = 0);

// `text` as the command line gives it (a whole number, or a letter in
// either case) into *value. False with *problem saying what the value
// needs, to follow the option's name: "needs a whole number from 2 to 64",
// "must be N or E or O".
bool readLineOptionValue(const LineOptionRow &row, const QString &text, int *value, QString *problem);

// A warning when `baud` is none of the rates serial interfaces name (9601
// is a typing slip more likely than a rate some adapter was set to); empty
// for a rate they name. The rate is still used: some adapters take any.
QString baudWarning(int baud);

#endif
