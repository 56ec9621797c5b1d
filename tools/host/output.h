#ifndef KZM_HOST_OUTPUT_H
#define KZM_HOST_OUTPUT_H

#include "registernames.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <cstdio>

// Text goes out as UTF-8 whatever the locale, so that the driver's Chinese
// messages arrive intact.
void printLine(std::FILE *out, const QString &line);

// "kzm-host: <message>" on stderr.
void printError(const QString &message);

struct Row
{
    QString label;
    QString text;
};

// "label  text" with the labels padded to one width.
QStringList alignedRows(const QVector<Row> &rows);

// The first `elements` values held in the driver's value bytes, separated by
// blanks.
QString formatValues(ElementKind element, const QByteArray &bytes, int elements, bool hex);

// A block of lines shown again and again: redrawn in place on a terminal
// (cursor up, clear line), printed as a fresh block after a blank line
// anywhere else, so that logs and pipes get plain lines.
class LiveBlock
{
public:
    LiveBlock(std::FILE *out, bool redrawInPlace) : m_out(out), m_redrawInPlace(redrawInPlace) {}

    void show(const QStringList &lines);

private:
    std::FILE *m_out;
    bool m_redrawInPlace;
    int m_linesShown = 0;
};

#endif
