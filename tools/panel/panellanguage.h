#ifndef KZM_PANEL_PANELLANGUAGE_H
#define KZM_PANEL_PANELLANGUAGE_H

#include <QtCore/QTranslator>

// The panel's language: its own texts from kzm_panel_zh_CN.qm when Chinese
// (they are written in English), and the driver's language number for the
// address tools, whose messages come in either language from the driver.
class PanelLanguage
{
public:
    enum Language { Chinese = 0, English = 1 };  // the driver's numbers

    // Installs the translator for `language` in the application; false
    // when its translation file was not found (the texts then stay English).
    bool apply(Language language);
    Language current() const { return m_language; }

private:
    QTranslator m_panel;
    bool m_installed = false;
    Language m_language = English;
};

#endif
