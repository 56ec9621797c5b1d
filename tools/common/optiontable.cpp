/*
 * Reads option values by the rule in each table row, registers the rows with Qt's parser, and lays
 * out help text. readGivenOptions goes through the rows after parsing and passes each given value
 * to readOptionValue, which picks the reader for its rule. The readers share one contract: on
 * failure they return false with a problem phrased to follow the option's name, and leave the
 * result untouched. The layout functions all break lines through one word filler and measure
 * against kHelpWidth.
 */
#include "optiontable.h"

#include "wholenumber.h"

namespace {

// Where the descriptions start: two spaces, the name and its value, a gap.
constexpr int kDescriptionColumn = 27;

QString name(const char *text)
{
    return QLatin1String(text);
}

// Words of `text` filled into lines of at most `width` characters; a word
// longer than a line stands on its own.
QStringList filled(const QString &text, int width)
{
    // Runs of blanks collapse to one, since empty parts are skipped. At width 10, "one two three"
    // breaks after "two": 7 + 1 + 5 is 13.
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // Added even when empty, so the result has at least one line and hangingText may call first()
    // on it.
    lines.append(line);
    return lines;
}

} // namespace

bool readWholeNumber(const QString &text, qint64 lowest, qint64 highest, qint64 *number, QString *problem)
{
    qint64 value = 0;
    // Text that is no number and a number out of range get the same message, which names both
    // bounds, themselves allowed.
    if (!parseWholeNumber(text, Digits::Decimal, &value) || value < lowest || value > highest) {
        *problem = QStringLiteral("needs a whole number from %1 to %2").arg(lowest).arg(highest);
        return false;
    }
    *number = value;
    return true;
}

bool readWholeNumber(const QString &text, int lowest, int highest, int *number, QString *problem)
{
    // Read in 64 bits and checked against int bounds first, so the narrowing below can't lose
    // anything.
    qint64 value = 0;
    if (!readWholeNumber(text, qint64(lowest), qint64(highest), &value, problem))
        return false;
    *number = int(value);
    return true;
}

bool readChoice(const QString &text, const QStringList &choices, int *index, QString *problem)
{
    // Case is ignored and the caller gets the position, not the text, so the order of `choices`
    // carries meaning. A failure reads like "must be N or E or O".
    for (int i = 0; i < choices.size(); ++i) {
        if (text.compare(choices.at(i), Qt::CaseInsensitive) == 0) {
            *index = i;
            return true;
        }
    }
    *problem = QStringLiteral("must be %1").arg(choices.join(QStringLiteral(" or ")));
    return false;
}

bool readRate(const QString &text, double *rate, QString *problem)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Written so that NaN, which compares false, is refused too.
    if (!ok || !(value >= 0 && value <= 1)) {
        *problem = QStringLiteral("needs a number from 0 to 1");
        return false;
    }
    *rate = value;
    return true;
}

bool readPath(const QString &text, QString *path, QString *problem)
{
    if (text.isEmpty()) {
        *problem = QStringLiteral("needs a path");
        return false;
    }
    *path = text;
    return true;
}

bool readOptionValue(const OptionRow &row, const QString &text, OptionValue *value, QString *problem)
{
    int index = 0;
    switch (row.rule) {
    case ValueRule::WholeNumber:
        return readWholeNumber(text, row.lowest, row.highest, &value->number, problem);
    case ValueRule::Choice:
        // A choice is stored as its index in `number`, the field whole numbers use too; the row's
        // rule tells which one it is.
        if (!readChoice(text, row.choices, &index, problem))
            return false;
        value->number = index;
        return true;
    case ValueRule::Rate:
        return readRate(text, &value->rate, problem);
    case ValueRule::Path:
        return readPath(text, &value->text, problem);
    case ValueRule::Switch:
    case ValueRule::Text:
    case ValueRule::List:
        // These rules check nothing here: the text is taken as it is, even when empty.
        break;
    }
    value->text = text;
    return true;
}

// Only options that were given get an entry, so a missing key means the caller's default applies.
// It stops at the first bad value, and entries made before that stay in *values.
bool readGivenOptions(const QCommandLineParser &parser, const QVector<OptionRow> &rows,
                      QHash<QString, OptionValue> *values, QString *error)
{
    for (const OptionRow &row : rows) {
        if (!parser.isSet(name(row.name)))
            continue;
        OptionValue value;
        QString problem;
        // A switch has no value to read; its entry in the hash is the whole message. For an option
        // given more than once, value() returns the last one.
        if (row.rule != ValueRule::Switch && !readOptionValue(row, parser.value(name(row.name)), &value, &problem)) {
            *error = QStringLiteral("--%1 %2").arg(name(row.name), problem);
            return false;
        }
        values->insert(name(row.name), value);
    }
    return true;
}

void addToolOptions(QCommandLineParser *parser, const QVector<OptionRow> &rows)
{
    // Registered without descriptions; the help lines for these two come from helpAndVersionRows.
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser->addOption(QCommandLineOption(QStringLiteral("version")));
    for (const OptionRow &row : rows) {
        // Without a value name Qt treats the option as a switch that takes no value.
        QCommandLineOption option(name(row.name), row.help);
        if (row.valueName)
            option.setValueName(name(row.valueName));
        parser->addOption(option);
    }
}

QStringList toolOptionNames(const QVector<OptionRow> &rows)
{
    QStringList names{QStringLiteral("help"), QStringLiteral("version")};
    for (const OptionRow &row : rows)
        names.append(name(row.name));
    return names;
}

QVector<OptionRow> helpAndVersionRows()
{
    return {
        {"help", nullptr, QStringLiteral("This help (also -h)."), ValueRule::Switch},
        {"version", nullptr, QStringLiteral("The version."), ValueRule::Switch},
    };
}

// "  --baud n" is 10 characters, so 17 blanks follow before the description in column 27.
QString optionHelpLine(const OptionRow &row)
{
    QString left = QStringLiteral("  --") + name(row.name);
    if (row.valueName)
        left += QLatin1Char(' ') + name(row.valueName);
    return hangingText(left, kDescriptionColumn, row.help);
}

QString hangingText(const QString &label, int column, const QString &text)
{
    const QStringList filledLines = filled(text, kHelpWidth - column);
    const QString indent(column, QLatin1Char(' '));
    QStringList lines;
    // Strictly less leaves at least one blank between label and text. A label of `column`
    // characters or more gets a line of its own, with the text starting below it.
    if (label.size() < column)
        lines.append(label.leftJustified(column) + filledLines.first());
    else
        lines << label << indent + filledLines.first();
    for (int i = 1; i < filledLines.size(); ++i)
        lines.append(indent + filledLines.at(i));
    return lines.join(QLatin1Char('\n'));
}

QString wrappedText(const QString &text, int indent)
{
    QStringList lines;
    // Empty parts are kept, so a blank line between paragraphs survives as an empty line.
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        // A paragraph's own leading blanks are kept, on each of its lines.
        int lead = 0;
        while (lead < paragraph.size() && paragraph.at(lead) == QLatin1Char(' '))
            ++lead;
        // The width allows for `indent` on every line, though only lines after the first are
        // indented, so a first line can end up to `indent` characters early. filled drops the
        // leading blanks, which are put back below.
        const QStringList filledLines = filled(paragraph, kHelpWidth - lead - indent);
        for (int i = 0; i < filledLines.size(); ++i)
            lines.append(QString(lead + (i > 0 ? indent : 0), QLatin1Char(' ')) + filledLines.at(i));
    }
    return lines.join(QLatin1Char('\n'));
}
