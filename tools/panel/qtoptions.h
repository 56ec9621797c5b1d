#ifndef KZM_PANEL_QTOPTIONS_H
#define KZM_PANEL_QTOPTIONS_H

#include <QtCore/QStringList>

// Qt's own options (-platform NAME, -style NAME, -reverse, ... as
// --help-all lists them), which QApplication takes off the command line
// itself: the panel reads its own options from the rest.
struct SplitArguments
{
    QStringList panel;
    // The window system asked for with -platform; empty when not given.
    QString platform;
};

SplitArguments splitQtOptions(const QStringList &arguments);

// Those options as --help-all lists them: "-platform NAME", "-reverse".
QStringList qtOptionTexts();

#endif
