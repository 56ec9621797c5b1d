#ifndef KZM_PANEL_PANELLANGUAGE_H
#define KZM_PANEL_PANELLANGUAGE_H

#include <QtCore/QTranslator>

// The panel's language: its own texts from kzm_panel_zh_CN.qm when Chinese
// (they are written in English), the driver's messages through the shipped
// tarvello_kzm.qm either way, and the driver's language number for the
// address tools.
class PanelLanguage
{
public:
    enum Language { Chinese = 0, English = 1 };  // the driver's numbers

    // Installs the translators for `language` in the application; false
    // when a translation file was not found (the texts then stay English).
    bool apply(Language language);
    Language current() const { return m_language; }

private:
    QTranslator m_panel;
    QTranslator m_driver;
    bool m_installed = false;
    Language m_language = English;
};

#endif
