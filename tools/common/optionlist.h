#ifndef KZM_TOOLS_OPTIONLIST_H
#define KZM_TOOLS_OPTIONLIST_H

#include <QtCore/QCommandLineParser>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// One option of a tool's own table as its parser takes it and its --help
// lists it.
struct OptionText
{
    const char *name;
    const char *valueName;  // null: a switch
    QString description;
};

// -h/--help, --version and `options`.
void addToolOptions(QCommandLineParser *parser, const QVector<OptionText> &options);

// "help", "version" and the names of `options`, for the suggestions.
QStringList toolOptionNames(const QVector<OptionText> &options);

// "  --baud n" padded to the description's column, then the description.
QString optionHelpLine(const OptionText &option);

#endif
