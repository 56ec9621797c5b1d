/*
 * Switches the panel's texts by taking the old translator out of the application, then loading and
 * installing the Chinese one from the first folder that has it.
 */
#include "panellanguage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

namespace {

// Beside the binary in the installed layout, then where this build put it.
QStringList translationFolders()
{
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/") + QStringLiteral(KZM_PANEL_INSTALLED_TRANSLATIONS),
            QStringLiteral(KZM_PANEL_BUILD_TRANSLATIONS)};
}

bool loadFrom(QTranslator *translator, const QString &name)
{
    for (const QString &folder : translationFolders()) {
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
    // Kept even when loading fails below, so current() gives the chosen language while the panel's
    // texts stay English.
    m_language = language;
    if (language == English)
        return true;
    if (!loadFrom(&m_panel, QStringLiteral("kzm_panel_zh_CN")))
        return false;
    QCoreApplication::installTranslator(&m_panel);
    m_installed = true;
    return true;
}
