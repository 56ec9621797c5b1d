// kzm-panel: an operator panel on the driver, loaded by path.

#include "driverlocation.h"
#include "exitstatus.h"
#include "panelwindow.h"
#include "stopsignal.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

int main(int argc, char **argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("An operator panel: poll, watch and set a controller through the driver.\n\n")
                                     + exitStatusHelp());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption driverOption(QStringLiteral("driver"), QStringLiteral("The driver library to load."),
                                          QStringLiteral("path"));
    const QCommandLineOption languageOption(QStringLiteral("lang"), QStringLiteral("zh or en (default en)."),
                                            QStringLiteral("language"), QStringLiteral("en"));
    const QCommandLineOption connectOption(QStringLiteral("connect"), QStringLiteral("Connect at start."));
    parser.addOptions({driverOption, languageOption, connectOption});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Panel settings to load (JSON)."), QStringLiteral("[file]"));
    {
        // Options are read before the window system is needed, so that
        // --help, --version and usage errors work without a display.
        QCoreApplication options(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kzm-panel"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));
        parser.process(options);
        const QString language = parser.value(languageOption);
        if ((language != QLatin1String("zh") && language != QLatin1String("en")) || parser.positionalArguments().size() > 1)
            parser.showHelp(2);
    }
    const QString language = parser.value(languageOption);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kzm-panel"));
    QApplication::setApplicationVersion(QStringLiteral(KZM_VERSION));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kzm-panel")));

    DriverLibrary driver;
    QString error;
    const QString driverPath = parser.isSet(driverOption) ? parser.value(driverOption) : defaultDriverPath();
    if (!driver.load(driverPath, &error)) {
        QMessageBox::critical(nullptr, QStringLiteral("kzm-panel"), error);
        return kExitFailure;
    }
    PanelWindow window(driver.api());
    window.setLanguage(language == QLatin1String("zh") ? PanelLanguage::Chinese : PanelLanguage::English);
    if (!parser.positionalArguments().isEmpty())
        window.loadSettings(parser.positionalArguments().first());
    window.show();
    if (parser.isSet(connectOption))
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
