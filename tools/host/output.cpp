/*
 * Builds lines from labels, cells and driver values, and prints them. The row and folding
 * functions only return strings; printing is left to printLine() and to LiveBlock, which remembers
 * how many lines it last printed. On a terminal it moves the cursor up by that count, so the lines
 * passed to show() must already fit the width: a wrapped line would take more rows than were
 * counted.
 */
#include "output.h"

#include "values.h"

#include <algorithm>

void printLine(std::FILE *out, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fputc('\n', out);
}

void printError(const QString &message)
{
    // After what stdout already holds, where both go to one terminal.
    std::fflush(stdout);
    printLine(stderr, QStringLiteral("kzm-host: ") + message);
}

QStringList alignedRows(const QVector<Row> &rows)
{
    int width = 0;
    for (const Row &row : rows)
        width = std::max(width, row.label.size());
    QStringList lines;
    for (const Row &row : rows)
        lines.append(row.label.leftJustified(width) + QStringLiteral("  ") + row.text);
    return lines;
}

QString formatValues(ElementKind element, const QByteArray &bytes, int elements, bool hex)
{
    QStringList texts;
    for (quint32 value : decodeValues(element, bytes, elements))
        texts.append(formatValue(element, value, hex));
    return texts.join(QLatin1Char(' '));
}

namespace {

QString cut(const QString &line, int width)
{
    return line.size() > width ? line.left(width) : line;
}

} // namespace

FoldableRow variableRow(const Variable &variable, const QStringList &cells)
{
    FoldableRow row;
    row.label = variable.text;
    row.cells = cells;
    // One label per element, at the index of its value; a note after the values has none and folds
    // under a blank label.
    for (int e = 0; e < variable.elements; ++e)
        row.cellLabels.append(variable.elementAddress(e));
    return row;
}

QStringList foldRows(const QVector<FoldableRow> &rows, int width)
{
    int labelWidth = 0;
    for (const FoldableRow &row : rows) {
        labelWidth = std::max(labelWidth, row.label.size());
        for (const QString &label : row.cellLabels)
            labelWidth = std::max(labelWidth, label.size());
    }
    // Two columns go to the gap after the label. Where the labels fill the whole width, room stays
    // 1 and cut() trims the lines.
    const int room = std::max(1, width - labelWidth - 2);
    QStringList lines;
    for (const FoldableRow &row : rows) {
        QString label = row.label;
        QString text;
        for (int i = 0; i < row.cells.size(); ++i) {
            const QString &cell = row.cells[i];
            // With width 20 and labels of 5, room is 13: two cells of 5 make 11, a third would
            // make 17 and starts a new line. The check for empty text lets a cell wider than the
            // room stand alone, with no bare label before it.
            if (!text.isEmpty() && text.size() + 1 + cell.size() > room) {
                lines.append(cut(label.leftJustified(labelWidth) + QStringLiteral("  ") + text, width));
                label = row.cellLabels.value(i);
                text.clear();
            }
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + cell;
        }
        lines.append(cut(label.leftJustified(labelWidth) + QStringLiteral("  ") + text, width));
    }
    return lines;
}

QStringList foldWords(const QString &line, int width)
{
    if (line.size() <= width)
        return {line};
    // Fields (separated by two blanks) stay whole where they fit.
    QStringList lines;
    QString current;
    for (const QString &field : line.split(QStringLiteral("  "), Qt::SkipEmptyParts)) {
        const QString separator = current.trimmed().isEmpty() ? QString() : QStringLiteral("  ");
        if (!current.trimmed().isEmpty() && current.size() + separator.size() + field.size() > width) {
            lines.append(current);
            current = QStringLiteral("  ");
        }
        current += (current.trimmed().isEmpty() ? QString() : QStringLiteral("  ")) + field;
        while (current.size() > width) {
            const int blank = current.lastIndexOf(QLatin1Char(' '), width);
            // A blank at index width leaves exactly width characters to its left. A break inside
            // the two-blank indent would put the same text back and never end, so a word with no
            // later blank is cut at the width.
            const int at = blank > 2 ? blank : width;
            lines.append(current.left(at));
            current = QStringLiteral("  ") + current.mid(at).trimmed();
        }
    }
    lines.append(current);
    return lines;
}

void LiveBlock::addAbove(const QString &line)
{
    // Printed at once, the line would land below the block and upset the next show()'s move up.
    if (m_redrawInPlace)
        m_above.append(line);
    else
        printLine(m_out, line);
}

void LiveBlock::show(const QStringList &lines)
{
    // In place, each line is overwritten and cleared to its end, and only
    // what is left below the block is cleared at the end. A clear from the
    // top-left corner would make a terminal such as tmux push the whole
    // screen into its history at every redraw.
    const char *const lineEnd = m_redrawInPlace ? "\x1b[K" : "";
    // A restart goes to the top-left corner, since the old count no longer holds after a re-wrap.
    // A count of 0 is skipped, as terminals take a move up by 0 as a move by 1.
    if (m_redrawInPlace && m_restart)
        std::fputs("\x1b[H", m_out);
    else if (m_redrawInPlace && m_linesShown > 0)
        std::fprintf(m_out, "\x1b[%dA\r", m_linesShown);
    else if (m_linesShown > 0)
        std::fputc('\n', m_out);
    m_restart = false;
    for (const QString &line : m_above)
        printLine(m_out, line + QLatin1String(lineEnd));
    m_above.clear();
    for (const QString &line : lines)
        printLine(m_out, line + QLatin1String(lineEnd));
    if (m_redrawInPlace)
        std::fputs("\x1b[J", m_out);
    // Only the block counts, not the lines above it, so the next redraw leaves those standing.
    m_linesShown = lines.size();
    std::fflush(m_out);
}
