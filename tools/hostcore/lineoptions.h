#ifndef KZM_HOST_LINEOPTIONS_H
#define KZM_HOST_LINEOPTIONS_H

#include "lineoptionrows.h"

#include <QtCore/QString>

struct SessionSettings;

// The line table's settings in a host's session.
int lineOptionValue(const SessionSettings &session, LineOption option);
void setLineOptionValue(SessionSettings *session, LineOption option, int value);

// `text` as the command line gives it into `session`; false with *problem
// as readLineOptionValue says it.
bool readLineOption(const LineOptionRow &row, const QString &text, SessionSettings *session, QString *problem);

#endif
