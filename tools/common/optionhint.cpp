/*
 * Finds the name a mistyped option most likely meant and words the parser's error with it. A
 * unique prefix match wins outright; otherwise the names compete by edit distance, ignoring case,
 * within a limit that grows with the length of what was typed.
 */
#include "optionhint.h"

#include <QtCore/QVector>

#include <algorithm>

namespace {

// Levenshtein distance kept in a single row: after pass i, row[j] is the cost of turning the first
// i characters of `a` into the first j of `b`.
int editDistance(const QString &a, const QString &b)
{
    QVector<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // The three candidates drop a character of `a`, insert one of `b`, or match or
            // replace. `diagonal` keeps the value of the previous row that the last step
            // overwrote.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

QString closestName(const QString &given, const QStringList &names)
{
    if (given.isEmpty())
        return QString();
    QStringList extending;
    for (const QString &name : names) {
        if (name.startsWith(given, Qt::CaseInsensitive))
            extending.append(name);
    }
    // Several extensions decide nothing: "timeout" begins both itself and "timeout-margin", and
    // the distance of 0 below then picks the exact name.
    if (extending.size() == 1)
        return extending.first();
    // One slip in a short name, up to a third of a long one.
    const int tolerated = std::max(1, int(given.size()) / 3);
    QString best;
    // Starting one above the limit shuts out anything farther. "secnds" tolerates 2 and is 1 from
    // "seconds". On a tie the earlier name stays.
    int bestDistance = tolerated + 1;
    for (const QString &name : names) {
        const int distance = editDistance(given.toLower(), name.toLower());
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

QString parseErrorWithHint(const QCommandLineParser &parser, const QStringList &optionNames, const char *tool)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    // The parser reports names without dashes, so they are put back by length: one for a single
    // letter, two otherwise.
    const QString given = (unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first();
    const QString guess = closestName(unknown.first(), optionNames);
    return guess.isEmpty() ? QStringLiteral("unknown option %1; %2 --help lists them").arg(given, QLatin1String(tool))
                           : QStringLiteral("unknown option %1; did you mean --%2?").arg(given, guess);
}
