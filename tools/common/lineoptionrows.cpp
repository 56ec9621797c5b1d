/*
 * Turns one row of the line settings table into the forms the tools need: help text, a row for the
 * option table, and a value read from text or written back as text. A row with `letters` is a
 * choice whose value is the letter's character code; a row without is a whole number within its
 * range. A separate check compares a baud rate with a sorted list of named rates.
 */
#include "lineoptionrows.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <iterator>

namespace {

// The rates POSIX termios and Windows' DCB name, together.
constexpr int kNamedBauds[] = {50,     75,     110,    134,    150,    200,     300,     600,     1200,    1800,
                               2400,   4800,   9600,   14400,  19200,  38400,   56000,   57600,   115200,  128000,
                               230400, 256000, 460800, 500000, 576000, 921600,  1000000, 1152000, 1500000, 2000000,
                               2500000, 3000000, 3500000, 4000000};

// Keeps the order of `letters`, so an index into the result is also an index into the row's
// string.
QStringList letterChoices(const LineOptionRow &row)
{
    QStringList letters;
    for (const char *letter = row.letters; *letter; ++letter)
        letters.append(QString(QLatin1Char(*letter)));
    return letters;
}

} // namespace

QString lineOptionText(const LineOptionRow &row, int value)
{
    return row.letters ? QString(QLatin1Char(char(value))) : QString::number(value);
}

QString lineOptionHelp(const LineOptionRow &row)
{
    // A place the text lacks is simply not found: the baud row has only %1, so its range never
    // shows.
    QString text = QLatin1String(row.help);
    // Only the places the text has: QString::arg warns of missing ones.
    text.replace(QLatin1String("%1"), lineOptionText(row, row.defaultValue));
    text.replace(QLatin1String("%2"), QString::number(row.lowest));
    text.replace(QLatin1String("%3"), QString::number(row.highest));
    return text;
}

OptionRow lineOptionTableRow(const LineOptionRow &row, int group)
{
    OptionRow tableRow{row.name, row.valueName, lineOptionHelp(row)};
    tableRow.group = group;
    if (row.letters) {
        tableRow.rule = ValueRule::Choice;
        // readOptionValue reports a choice as its index here, while readLineOptionValue reports
        // the letter: for "E" in "NEO", 1 against 'E'.
        tableRow.choices = letterChoices(row);
    } else {
        tableRow.rule = ValueRule::WholeNumber;
        tableRow.lowest = row.lowest;
        tableRow.highest = row.highest;
    }
    return tableRow;
}

bool readLineOptionValue(const LineOptionRow &row, const QString &text, int *value, QString *problem)
{
    if (!row.letters)
        return readWholeNumber(text, row.lowest, row.highest, value, problem);
    // The index leads back to the table's own letter, so "e" is stored as 'E'.
    int index = 0;
    if (!readChoice(text, letterChoices(row), &index, problem))
        return false;
    *value = row.letters[index];
    return true;
}

QString baudWarning(int baud)
{
    // The binary search needs kNamedBauds in ascending order; a new rate must go in its place.
    const int *above = std::lower_bound(std::begin(kNamedBauds), std::end(kNamedBauds), baud);
    if (above != std::end(kNamedBauds) && *above == baud)
        return QString();
    // Within the option's range every unnamed rate lies between two named ones.
    const int *below = above == std::begin(kNamedBauds) ? above : above - 1;
    // The end is tested first because it must not be dereferenced. 9601 lies 1 above 9600 and 4799
    // below 14400, so 9600 is named; a tie, as 122 between 110 and 134, goes to the higher rate.
    const int nearest = above == std::end(kNamedBauds) || baud - *below < *above - baud ? *below : *above;
    return QStringLiteral("warning: %1 baud is not a standard rate (the nearest is %2); an adapter may round it "
                          "or refuse it")
        .arg(baud)
        .arg(nearest);
}
