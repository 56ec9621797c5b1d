#ifndef KZM_TOOLS_OPTIONHINT_H
#define KZM_TOOLS_OPTIONHINT_H

#include <QtCore/QCommandLineParser>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The one of `names` that `given` most likely meant: the only name it is a
// prefix of, else the nearest by edit distance when that is small for its
// length ("secnds" -> "seconds"); empty when none is close.
QString closestName(const QString &given, const QStringList &names);

// The parser's error in every tool's words: an unknown option as "unknown
// option --frobnicate; kzm-host --help lists them", or with "did you mean
// --seconds?" when it is close to one of `optionNames` (written without
// dashes); any other error as the parser says it.
QString parseErrorWithHint(const QCommandLineParser &parser, const QStringList &optionNames, const char *tool);

#endif
