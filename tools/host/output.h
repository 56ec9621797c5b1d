#ifndef KZM_HOST_OUTPUT_H
#define KZM_HOST_OUTPUT_H

#include "registernames.h"
#include "variables.h"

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

// One row of a table whose cells may be folded onto further lines.
struct FoldableRow
{
    QString label;
    QStringList cells;
    // The label of a folded line that starts at cells[i] (the address of
    // its element); empty or missing for cells that are no element (a note).
    QStringList cellLabels;
};

// A variable's row: its text, then `cells`, its values and after them any
// note; a folded line is labelled with the address of its first value.
FoldableRow variableRow(const Variable &variable, const QStringList &cells);

// The width of lines that go to a file or a pipe: never folded, so that a
// script reads a variable's values on one line.
constexpr int kUnfoldedWidth = 1 << 20;

// The rows as lines of at most `width` characters: labels padded to one
// width, cells separated by blanks, a row that does not fit folded onto
// lines labelled with their first cell's label. Every line fits, so that a
// terminal never wraps one and a redraw can count them (a cell wider than
// the room left beside the labels is cut).
QStringList foldRows(const QVector<FoldableRow> &rows, int width);

// A line of words folded to `width`, further lines indented by two.
QStringList foldWords(const QString &line, int width);

// A block of lines shown again and again: redrawn in place on a terminal
// (cursor up, each line overwritten, what is left below cleared), printed as a fresh block
// after a blank line anywhere else, so that logs and pipes get plain lines.
// Lines added above (a trace) scroll up over the block on a terminal.
class LiveBlock
{
public:
    LiveBlock(std::FILE *out, bool redrawInPlace) : m_out(out), m_redrawInPlace(redrawInPlace) {}

    // Printed before the block at the next show(); at once where the block
    // is not redrawn in place.
    void addAbove(const QString &line);
    void show(const QStringList &lines);
    // The terminal was resized and may have re-wrapped what is shown: the
    // next show() starts at the top of the screen, overwriting it.
    void restartScreen() { m_restart = true; }

private:
    std::FILE *m_out;
    bool m_redrawInPlace;
    bool m_restart = false;
    int m_linesShown = 0;
    QStringList m_above;
};

#endif
