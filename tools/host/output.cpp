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

void LiveBlock::show(const QStringList &lines)
{
    if (m_redrawInPlace && m_linesShown > 0)
        std::fprintf(m_out, "\x1b[%dA", m_linesShown);
    else if (m_linesShown > 0)
        std::fputc('\n', m_out);
    for (const QString &line : lines) {
        if (m_redrawInPlace)
            std::fputs("\x1b[2K", m_out);
        printLine(m_out, line);
    }
    m_linesShown = lines.size();
    std::fflush(m_out);
}
