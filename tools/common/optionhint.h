#ifndef KZM_TOOLS_OPTIONHINT_H
#define KZM_TOOLS_OPTIONHINT_H

#include <QtCore/QCommandLineParser>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The one of `names` that `given` most likely meant: the only name it is a
// prefix of, else the nearest by edit distance when that is small for its
// length ("secnds" -> "seconds"); empty when none is close.
QString closestName(const QString &given, const QStringList &names);

// The parser's error, with "did you mean --NAME?" when an unknown option
// is close to one of `optionNames` (written without dashes).
QString parseErrorWithHint(const QCommandLineParser &parser, const QStringList &optionNames);

#endif
