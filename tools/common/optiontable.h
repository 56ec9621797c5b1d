#ifndef KZM_TOOLS_OPTIONTABLE_H
#define KZM_TOOLS_OPTIONTABLE_H

#include <QtCore/QCommandLineParser>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// The options of every tool (kzm-host, kzm-sim, kzm-panel, kzm-gateway) and
// the keys of the gateway's file: one row type, read by the same rules and
// refused in the same words, listed in --help in one style.

enum class ValueRule {
    Switch,       // no value
    WholeNumber,  // decimal, from lowest to highest
    Choice,       // one of choices, in either case
    Rate,         // a chance from 0 to 1
    Path,         // a file or device, not empty
    Text,         // anything; the tool checks it itself
    List,         // kzm-gateway's --publish and --writable: every argument up to the next option
};

struct OptionRow
{
    OptionRow(const char *rowName, const char *rowValueName, const QString &rowHelp, ValueRule rowRule = ValueRule::Text,
              qint64 rowLowest = 0, qint64 rowHighest = 0, const QStringList &rowChoices = {}, int rowGroup = 0)
        : name(rowName), valueName(rowValueName), help(rowHelp), rule(rowRule), lowest(rowLowest),
          highest(rowHighest), choices(rowChoices), group(rowGroup)
    {
    }

    const char *name;       // without the dashes
    const char *valueName;  // in --help; null for a switch
    QString help;
    ValueRule rule;
    qint64 lowest;          // WholeNumber: the range
    qint64 highest;
    QStringList choices;    // Choice: the texts, each standing for its index
    int group;              // the tool's own grouping (kzm-host: the commands it applies to)
};

// A value read by its row's rule: the number (a choice's index), the rate
// or the text.
struct OptionValue
{
    qint64 number = 0;
    double rate = 0;
    QString text;
};

// The readers, one for each rule. False with *problem saying what the
// value needs, written to follow the option's name: "needs a whole number
// from 0 to 3600000", "must be table or csv or json", "needs a number from
// 0 to 1", "needs a path".
bool readWholeNumber(const QString &text, qint64 lowest, qint64 highest, qint64 *number, QString *problem);
bool readWholeNumber(const QString &text, int lowest, int highest, int *number, QString *problem);
bool readChoice(const QString &text, const QStringList &choices, int *index, QString *problem);
bool readRate(const QString &text, double *rate, QString *problem);
bool readPath(const QString &text, QString *path, QString *problem);

// `text` by the row's rule.
bool readOptionValue(const OptionRow &row, const QString &text, OptionValue *value, QString *problem);

// The options of `rows` that `parser` was given, each read by its rule (the
// last one given wins). False with *error "--NAME problem" for the first
// bad one.
bool readGivenOptions(const QCommandLineParser &parser, const QVector<OptionRow> &rows,
                      QHash<QString, OptionValue> *values, QString *error);

// -h/--help, --version and `rows`.
void addToolOptions(QCommandLineParser *parser, const QVector<OptionRow> &rows);

// "help", "version" and the names of `rows`, for the suggestions.
QStringList toolOptionNames(const QVector<OptionRow> &rows);

// The rows --help lists after a tool's own: --help and --version.
QVector<OptionRow> helpAndVersionRows();

// Help's width: every line fits a terminal of 80 columns.
constexpr int kHelpWidth = 80;

// "  --baud n" and the description from column 28, wrapped within
// kHelpWidth; a name too long for its column puts the description on the
// lines below it.
QString optionHelpLine(const OptionRow &row);

// `label`, then `text` from `column` on, wrapped within kHelpWidth and
// indented to that column; a label too long for it stands on its own line.
QString hangingText(const QString &label, int column, const QString &text);

// Running text wrapped within kHelpWidth, each line after the first
// indented by `indent` spaces; the text's own line breaks are kept.
QString wrappedText(const QString &text, int indent = 0);

#endif
