/*
 * Turns a tool's option table into parser entries, names for suggestions and help lines, so that
 * the three agree.
 */
#include "optionlist.h"

void addToolOptions(QCommandLineParser *parser, const QVector<OptionText> &options)
{
    parser->addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser->addOption(QCommandLineOption(QStringLiteral("version")));
    for (const OptionText &entry : options) {
        QCommandLineOption option(QLatin1String(entry.name), entry.description);
        if (entry.valueName)
            option.setValueName(QLatin1String(entry.valueName));
        parser->addOption(option);
    }
}

QStringList toolOptionNames(const QVector<OptionText> &options)
{
    // These must match the long names that addToolOptions() registers itself.
    QStringList names{QStringLiteral("help"), QStringLiteral("version")};
    for (const OptionText &entry : options)
        names.append(QLatin1String(entry.name));
    return names;
}

QString optionHelpLine(const OptionText &option)
{
    QString left = QStringLiteral("  --") + QLatin1String(option.name);
    if (option.valueName)
        left += QLatin1Char(' ') + QLatin1String(option.valueName);
    // "  --baud n" has 10 characters and gets 16 spaces. Longer text is not cut, and the extra
    // space still separates it from the description.
    return left.leftJustified(26) + QLatin1Char(' ') + option.description;
}
