/*
 * Separates the options Qt's application object consumes from the arguments left to the panel, and
 * lists the former as help text. Both functions read the same two name tables, so a name added
 * there is recognised and listed alike. The arguments are walked once from left to right, keeping
 * the order of those left over.
 */
#include "qtoptions.h"

#include <algorithm>
#include <iterator>

namespace {

// As QGuiApplication and QApplication read them: one dash or two, a value
// as the next argument or after "=".
const char *const kWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                  "qwindowicon", "qwindowtitle", "qwindowcolor", "session", "style", "stylesheet",
                                  "display", "geometry", "title", "name", "qmljsdebugger"};
const char *const kSwitches[] = {"reverse", "widgetcount", "nograb", "dograb", "testability"};

bool listed(const QString &name, const char *const *begin, const char *const *end)
{
    return std::any_of(begin, end, [&name](const char *entry) { return name == QLatin1String(entry); });
}

} // namespace

QStringList qtOptionTexts()
{
    QStringList texts;
    for (const char *name : kWithValue)
        texts.append(QStringLiteral("-%1 VALUE").arg(QLatin1String(name)));
    for (const char *name : kSwitches)
        texts.append(QLatin1Char('-') + QLatin1String(name));
    return texts;
}

SplitArguments splitQtOptions(const QStringList &arguments)
{
    SplitArguments split;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The program's name, values and "--" itself are the panel's.
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("--")) {
            split.panel.append(argument);
            continue;
        }
        // "--platform=xcb" loses two dashes and is cut at index 8 into "platform" and "xcb".
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        QString value;
        const int equals = name.indexOf(QLatin1Char('='));
        const bool joined = equals >= 0;
        if (joined) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        if (listed(name, std::begin(kWithValue), std::end(kWithValue))) {
            // The extra step of the index drops a separate value along with its option; with
            // nothing after the option the value stays empty.
            if (!joined && i + 1 < arguments.size())
                value = arguments.at(++i);
            if (name == QLatin1String("platform"))
                split.platform = value;
        } else if (joined || !listed(name, std::begin(kSwitches), std::end(kSwitches))) {
            // A switch takes no value, so "-reverse=1" counts as unknown and is passed on whole.
            split.panel.append(argument);
        }
    }
    return split;
}
