// The terminal table of kzm-host: folding to the width, and the in-place
// redraw that counts the lines it printed.

#include "frametrace.h"
#include "output.h"
#include "watchscreen.h"

#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// "D100:20" with twenty five-digit values and an age note, and a short row.
QVector<FoldableRow> wideRows()
{
    FoldableRow wide;
    wide.label = QStringLiteral("D100:20");
    for (int e = 0; e < 20; ++e) {
        wide.cells.append(QString::number(10000 + e));
        wide.cellLabels.append(QStringLiteral("D%1").arg(100 + e));
    }
    wide.cells.append(QStringLiteral("(age 3.0 s)"));
    FoldableRow narrow;
    narrow.label = QStringLiteral("M0:2");
    narrow.cells = QStringList{QStringLiteral("0"), QStringLiteral("1")};
    narrow.cellLabels = QStringList{QStringLiteral("M0"), QStringLiteral("M1")};
    return {wide, narrow};
}

TEST(FoldRows, EveryLineFitsAndStartsWithItsFirstElementsAddress)
{
    for (int width : {14, 24, 40, 80, 200}) {
        SCOPED_TRACE(width);
        const QStringList lines = foldRows(wideRows(), width);
        QStringList cells;
        for (const QString &line : lines) {
            EXPECT_LE(line.size(), width) << qPrintable(line);
            QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // A line of the note alone has no address to start with.
            const QString label = line.startsWith(QLatin1Char(' ')) ? QString() : fields.takeFirst();
            const bool elementLine = !label.isEmpty() && label != QLatin1String("D100:20") && label != QLatin1String("M0:2");
            if (elementLine && width >= 24) {
                EXPECT_EQ(label, QStringLiteral("D%1").arg(100 + fields.first().toInt() - 10000)) << qPrintable(line);
            }
            if (label != QLatin1String("M0:2"))
                cells += fields;
        }
        if (width >= 24) {
            // Nothing lost or repeated: the values in order, then the note.
            ASSERT_EQ(cells.size(), 23) << qPrintable(lines.join(QLatin1Char('\n')));
            for (int e = 0; e < 20; ++e)
                EXPECT_EQ(cells[e].toInt(), 10000 + e);
        }
    }
    EXPECT_EQ(foldRows(wideRows(), 200).size(), 2) << "a row that fits is one line";
}

// read's and watch's rows of one variable: "D0:80" in hex, each value a
// six-character token. At every width each line fits, every value comes
// whole and in order, and a folded line starts with its first value's
// address; where it fits, the row is one line.
TEST(VariableRow, FoldsWithoutCuttingAValue)
{
    Variable variable;
    variable.text = QStringLiteral("D0:80");
    variable.reg = findRegister(QStringLiteral("D"));
    ASSERT_NE(variable.reg, nullptr);
    variable.elements = 80;
    variable.type = ValueType::UInt16;
    QStringList values;
    for (int e = 0; e < variable.elements; ++e)
        values.append(variable.format(quint32(0x1000 + e), true));
    const struct
    {
        int width;
        int lines;
    } cases[] = {{20, 40}, {40, 20}, {80, 8}, {120, 5}, {600, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        const QStringList lines = foldRows({variableRow(variable, values)}, c.width);
        EXPECT_EQ(lines.size(), c.lines) << qPrintable(lines.join(QLatin1Char('\n')));
        QStringList shown;
        for (const QString &line : lines) {
            EXPECT_LE(line.size(), c.width) << qPrintable(line);
            QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString label = fields.takeFirst();
            if (&line != &lines.first()) {
                EXPECT_EQ(label, QStringLiteral("D%1").arg(shown.size())) << qPrintable(line);
            }
            shown += fields;
        }
        EXPECT_EQ(shown, values);
    }
}

TEST(FoldWords, KeepsFieldsWholeWhereTheyFit)
{
    const QString line = QStringLiteral("timeouts 12  naks 0  bad sums 3  wrong lengths 1  retries 16  abandoned 0");
    EXPECT_EQ(foldWords(line, 200), QStringList{line});
    const QStringList folded = foldWords(line, 40);
    EXPECT_EQ(folded, (QStringList{QStringLiteral("timeouts 12  naks 0  bad sums 3"),
                                   QStringLiteral("  wrong lengths 1  retries 16"),
                                   QStringLiteral("  abandoned 0")}));
    for (const QString &part : foldWords(QStringLiteral("averyveryverylongwordthatcannotfit and more"), 10))
        EXPECT_LE(part.size(), 10);
}

QByteArray contents(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, int(count));
    return bytes;
}

TEST(LiveBlock, MovesUpByTheLinesItPrintedAndKeepsLinesAboveIt)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    LiveBlock block(file, true);
    block.show({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    block.addAbove(QStringLiteral("trace 1"));
    block.show({QStringLiteral("a"), QStringLiteral("b")});
    block.show({QStringLiteral("a")});
    // Each line overwritten and cleared to its end, what is left below
    // cleared last: never a clear from the top-left corner, which tmux
    // pushes into its history.
    EXPECT_EQ(contents(file), QByteArray("a\x1b[K\nb\x1b[K\nc\x1b[K\n\x1b[J"
                                         "\x1b[3A\rtrace 1\x1b[K\na\x1b[K\nb\x1b[K\n\x1b[J"
                                         "\x1b[2A\ra\x1b[K\n\x1b[J"));
    std::fclose(file);
}

TEST(LiveBlock, AfterAResizeStartsAtTheTopAndOverwritesInsteadOfClearing)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    LiveBlock block(file, true);
    block.show({QStringLiteral("a"), QStringLiteral("b")});
    block.restartScreen();
    block.show({QStringLiteral("a")});
    block.show({QStringLiteral("a")});
    EXPECT_EQ(contents(file), QByteArray("a\x1b[K\nb\x1b[K\n\x1b[J"
                                         "\x1b[Ha\x1b[K\n\x1b[J"
                                         "\x1b[1A\ra\x1b[K\n\x1b[J"));
    EXPECT_FALSE(contents(file).contains("\x1b[2J"));
    std::fclose(file);
}

struct FitCase
{
    int rows;
    int height;
    const char *expected;  // the lines joined by '|'
};

// Three count lines always show; rows that do not fit give way to a line
// that says how many there are.
const FitCase kFitCases[] = {
    {3, 0, "r0|r1|r2|c0|c1|c2"},
    {3, 6, "r0|r1|r2|c0|c1|c2"},
    {3, 5, "r0|... 2 more rows (a taller terminal shows them)|c0|c1|c2"},
    {10, 8, "r0|r1|r2|r3|... 6 more rows (a taller terminal shows them)|c0|c1|c2"},
    {10, 4, "... 10 more rows (a taller terminal shows them)|c0|c1|c2"},
    {10, 2, "... 10 more rows (a taller terminal shows them)|c0"},
};

TEST(WatchTable, RowsTallerThanTheTerminalKeepTheTopRowsAndTheCounts)
{
    for (const FitCase &fit : kFitCases) {
        SCOPED_TRACE(fit.expected);
        QStringList rows;
        for (int i = 0; i < fit.rows; ++i)
            rows << QStringLiteral("r%1").arg(i);
        const QStringList counts{QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2")};
        EXPECT_EQ(fitted(rows, counts, fit.height).join(QLatin1Char('|')), QLatin1String(fit.expected));
    }
}

} // namespace

// A controller that floods the line: one frame's line shows its first
// kBytesShown bytes and says how many more there were; a trace file stops
// at its limit with a line saying so.
TEST(TraceBounds, ALongFrameIsCutWithAMarkAndAFileStopsAtItsLimit)
{
    QByteArrayList lines;
    FrameTrace trace([&](const QByteArray &line) { lines.append(line); });
    trace.received(QByteArray(40 << 20, 'A'), 9);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_LT(lines[0].size(), 5 * FrameTrace::kBytesShown);
    EXPECT_TRUE(lines[0].contains("... (" + QByteArray::number((40 << 20) - FrameTrace::kBytesShown) + " more bytes not shown)"))
        << lines[0].right(200).constData();
    EXPECT_TRUE(lines[0].contains(QByteArray(FrameTrace::kBytesShown, 'A') + '|'));

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const FrameTrace::Sink sink = FrameTrace::fileSink(&file, 100);
    for (int i = 0; i < 20; ++i)
        sink("0123456789");
    file.seek(0);
    const QByteArrayList written = file.readAll().split('\n');
    ASSERT_EQ(written.size(), 11);  // nine lines of eleven bytes, the mark, and the end after it
    EXPECT_EQ(written[8], QByteArray("0123456789"));
    EXPECT_EQ(written[9], QByteArray("trace cut: this run wrote 99 bytes to the trace file, its limit; the rest is not traced"));
}
