#ifndef KZM_PANEL_PANELLANGUAGE_H
#define KZM_PANEL_PANELLANGUAGE_H

#include <QtCore/QTranslator>

// The panel's language: its own texts from kzm_panel_zh_CN.qm when Chinese
// (they are written in English), Qt's own (the buttons and file dialogs)
// from Qt's catalogue qtbase_zh_CN.qm, and the driver's language number for
// the address tools, whose messages come in either language from the driver.
class PanelLanguage
{
public:
    enum Language { Chinese = 0, English = 1 };  // the driver's numbers

    // Installs the translators for `language` in the application; false
    // when the panel's translation file was not found (the texts then stay
    // English). Without Qt's catalogue only Qt's own texts stay English:
    // qtBaseTranslated() says which.
    bool apply(Language language);
    Language current() const { return m_language; }
    bool qtBaseTranslated() const { return m_qtInstalled; }

private:
    QTranslator m_panel;
    QTranslator m_qtBase;
    bool m_installed = false;
    bool m_qtInstalled = false;
    Language m_language = English;
};

#endif
