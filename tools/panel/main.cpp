// kzm-panel: an operator panel on the driver, loaded by path.

#include "driverlocation.h"
#include "exitstatus.h"
#include "optionhint.h"
#include "optiontable.h"
#include "panelwindow.h"
#include "qtoptions.h"
#include "stopsignal.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtCore/QVector>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

// Exit status when no window can be opened: a failure, as a link failure is.
constexpr int kNoDisplayStatus = kExitFailure;

// Qt ends a program that cannot reach a window system with several lines
// and an abort (status 134). While the application starts, its messages
// are held back; a fatal one becomes one line naming the display, and the
// others are passed on once the start went well.
struct HeldMessage
{
    QtMsgType type;
    QString category;
    QString text;
};
QVector<HeldMessage> g_held;
QtMessageHandler g_passOn = nullptr;

// The window system asked for with -platform, which wins over QT_QPA_PLATFORM.
QString g_platformOption;

QString whyNoWindow()
{
    const QString platform =
        g_platformOption.isEmpty() ? QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")) : g_platformOption;
    const QString source = g_platformOption.isEmpty() ? QStringLiteral("QT_QPA_PLATFORM") : QStringLiteral("-platform");
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) && !platform.startsWith(QLatin1String("wayland")))
        return QStringLiteral("the window system \"%1\" (%2) could not be started").arg(platform, source);
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x11.isEmpty() && wayland.isEmpty())
        return QStringLiteral("no display is set (DISPLAY is empty)");
    return QStringLiteral("the display %1 did not answer").arg(QString::fromLocal8Bit(x11.isEmpty() ? wayland : x11));
}

void holdWhileStarting(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        g_held.append({type, QString::fromLatin1(context.category ? context.category : ""), message});
        return;
    }
    std::fprintf(stderr, "kzm-panel: cannot open a window: %s; start it from a desktop session, or set DISPLAY "
                         "to a running X server\n",
                 qPrintable(whyNoWindow()));
    std::fflush(stderr);
    std::_Exit(kNoDisplayStatus);
}

void passOnHeld()
{
    qInstallMessageHandler(g_passOn);
    for (const HeldMessage &held : qAsConst(g_held)) {
        const QByteArray category = held.category.toLatin1();
        const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
        qt_message_output(held.type, context, held.text);
    }
    g_held.clear();
}

const QVector<OptionRow> &options()
{
    static const QVector<OptionRow> table = {
        {"driver", "path", QStringLiteral("The driver library (default: beside kzm-panel, installed, or as built)."),
         ValueRule::Path},
        {"lang", "zh|en", QStringLiteral("Language of the panel and the driver's address messages (default en)."),
         ValueRule::Choice, 0, 0, {QStringLiteral("zh"), QStringLiteral("en")}},
        {"connect", nullptr, QStringLiteral("Connect at start."), ValueRule::Switch},
        {"help-all", nullptr, QStringLiteral("This help and Qt's own options."), ValueRule::Switch},
    };
    return table;
}

QString helpText(bool withQtOptions)
{
    QStringList lines{QStringLiteral("usage: kzm-panel [options] [FILE]"), QString(),
                      wrappedText(QStringLiteral("An operator panel: poll, watch and set a controller through the "
                                                 "driver. FILE holds panel settings to load (JSON).\nQt's own options "
                                                 "are taken too: -platform NAME, -style NAME, -reverse, as --help-all "
                                                 "lists them.")),
                      QString(), QStringLiteral("Options:")};
    for (const OptionRow &row : options() + helpAndVersionRows())
        lines.append(optionHelpLine(row));
    if (withQtOptions)
    {
        lines << QString() << QStringLiteral("Qt's own options (man kzm-panel):");
        for (const QString &option : qtOptionTexts())
            lines << QStringLiteral("  ") + option;
    }
    lines << QString() << exitStatusHelp();
    return lines.join(QLatin1Char('\n'));
}

int usageError(const QString &message)
{
    std::fprintf(stderr, "kzm-panel: %s\n", qPrintable(message));
    return kExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    QCommandLineParser parser;
    addToolOptions(&parser, options());
    QHash<QString, OptionValue> given;
    {
        // Options are read before the window system is needed, so that
        // --help, --version and usage errors work without a display.
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kzm-panel"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));
        const SplitArguments arguments = splitQtOptions(QCoreApplication::arguments());
        g_platformOption = arguments.platform;
        if (!parser.parse(arguments.panel))
            return usageError(parseErrorWithHint(parser, toolOptionNames(options()), "kzm-panel"));
        if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
            std::printf("%s\n", helpText(parser.isSet(QStringLiteral("help-all"))).toUtf8().constData());
            return kExitOk;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            std::printf("kzm-panel %s\n", KZM_VERSION);
            return kExitOk;
        }
        QString error;
        if (!readGivenOptions(parser, options(), &given, &error))
            return usageError(error);
        if (parser.positionalArguments().size() > 1)
            return usageError(QStringLiteral("unexpected argument \"%1\"; give one panel file at most")
                                  .arg(parser.positionalArguments().at(1)));
    }
    // zh is the choice's first, en its second.
    const bool chinese = given.contains(QStringLiteral("lang")) && given.value(QStringLiteral("lang")).number == 0;

    g_passOn = qInstallMessageHandler(holdWhileStarting);
    QApplication app(argc, argv);
    passOnHeld();
    QApplication::setApplicationName(QStringLiteral("kzm-panel"));
    QApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));
    // The installed desktop icon; Windows has no icon theme, and there the
    // windows take the program's own icon resource (IDI_ICON1).
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kzm-panel")));

    DriverLibrary driver;
    QString error;
    const QString driverPath = given.contains(QStringLiteral("driver")) ? given.value(QStringLiteral("driver")).text
                                                                        : defaultDriverPath();
    if (!driver.load(driverPath, &error)) {
        QMessageBox::critical(nullptr, QStringLiteral("kzm-panel"), error);
        return kExitFailure;
    }
    PanelWindow window(driver.api());
    window.setLanguage(chinese ? PanelLanguage::Chinese : PanelLanguage::English);
    if (!parser.positionalArguments().isEmpty())
        window.loadSettings(parser.positionalArguments().first());
    window.show();
    if (given.contains(QStringLiteral("connect")))
        window.connectLink();
    // Ctrl-C in the terminal that started it closes the window and ends
    // with 130, as every tool does.
    StopSignal::install();
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (StopSignal::requested())
            QCoreApplication::quit();
    });
    stopWatch.start(200);
    const int status = app.exec();
    return StopSignal::requested() ? exitStatusAfterSignal(StopSignal::signalNumber()) : status;
}
