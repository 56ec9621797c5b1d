#ifndef KZM_PANEL_QTOPTIONS_H
#define KZM_PANEL_QTOPTIONS_H

#include <QtCore/QStringList>

// Qt's own options (-platform NAME, -style NAME, -reverse, ... as Qt's
// QApplication documents them), which QApplication takes off the command line
// itself: the panel reads its own options from the rest.
struct SplitArguments
{
    QStringList panel;
    // The window system asked for with -platform; empty when not given.
    QString platform;
};

SplitArguments splitQtOptions(const QStringList &arguments);

#endif
