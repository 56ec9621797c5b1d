#include "panellanguage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QStringList>

namespace {

// Beside the binary in the installed layout, then where this build put it.
QStringList translationFolders()
{
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/") + QStringLiteral(KZM_PANEL_INSTALLED_TRANSLATIONS),
            QStringLiteral(KZM_PANEL_BUILD_TRANSLATIONS)};
}

// Qt's catalogues where the Qt in use keeps them (Debian's
// qttranslations5-l10n: /usr/share/qt5/translations), or beside the panel's.
QStringList qtTranslationFolders()
{
    return QStringList{QLibraryInfo::location(QLibraryInfo::TranslationsPath)} + translationFolders();
}

bool loadFrom(QTranslator *translator, const QString &name, const QStringList &folders)
{
    for (const QString &folder : folders) {
        if (translator->load(name, folder))
            return true;
    }
    return false;
}

} // namespace

bool PanelLanguage::apply(Language language)
{
    if (m_installed) {
        QCoreApplication::removeTranslator(&m_panel);
        m_installed = false;
    }
    if (m_qtInstalled) {
        QCoreApplication::removeTranslator(&m_qtBase);
        m_qtInstalled = false;
    }
    m_language = language;
    if (language == English)
        return true;
    if (loadFrom(&m_qtBase, QStringLiteral("qtbase_zh_CN"), qtTranslationFolders())) {
        QCoreApplication::installTranslator(&m_qtBase);
        m_qtInstalled = true;
    }
    if (!loadFrom(&m_panel, QStringLiteral("kzm_panel_zh_CN"), translationFolders()))
        return false;
    QCoreApplication::installTranslator(&m_panel);
    m_installed = true;
    return true;
}
