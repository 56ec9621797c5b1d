// The simulator's preset files: the notation, where each register lands in
// the wire's memory (checked against the independent table of the end-to-end
// tests), the line-numbered errors, and the --save form reading back.

#include "e2e_support.h"
#include "presetfile.h"
#include "presets.h"
#include "simregisters.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray zeroMemory()
{
    return QByteArray(SimController::kMemorySize, '\0');
}

// Element n of `reg` in `memory`, as the end-to-end tests' table finds it.
quint32 wireValue(const QByteArray &memory, const E2e::Register &reg, int n)
{
    // Goes through a controller and the end-to-end tests' own table, so a wrong address in the
    // preset code is not hidden by using the same table on both sides.
    SimController controller;
    controller.setBytes(0, memory);
    return E2e::valueAt(controller, reg, n);
}

struct LandingCase
{
    const char *line;
    const E2e::Register *reg;
    int n;            // stored number of the first element
    // One expected value per element, as stored: negative input appears in two's complement, so -1
    // is 65535 in a 16-bit register, and a single value for a run is written out for each element.
    QVector<quint32> values;
};

// Every register, both ends of its range, octal and offset numbering, runs,
// repeated values and the value limits of each width.
const LandingCase kLandings[] = {
    {"X0=1", &E2e::kX, 0, {1}},
    {"X377=1", &E2e::kX, 255, {1}},
    {"X17=1", &E2e::kX, 15, {1}},
    {"Y0:8=1", &E2e::kY, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"Y377=1", &E2e::kY, 255, {1}},
    {"M7999=1", &E2e::kM, 7999, {1}},
    {"M5:3=1,0,1", &E2e::kM, 5, {1, 0, 1}},
    {"SM8000=1", &E2e::kSM, 0, {1}},
    {"SM8255=1", &E2e::kSM, 255, {1}},
    {"S999=1", &E2e::kS, 999, {1}},
    {"T255=1", &E2e::kT, 255, {1}},
    {"C0=1", &E2e::kC, 0, {1}},
    {"D100=1234", &E2e::kD, 100, {1234}},
    {"d101=5", &E2e::kD, 101, {5}},
    {"32cv201=6", &E2e::kCV32, 1, {6}},
    {"D7999=65535", &E2e::kD, 7999, {65535}},
    {"D0:4=1,2,3,4", &E2e::kD, 0, {1, 2, 3, 4}},
    {"D10=-1,-32768,0x7FFF", &E2e::kD, 10, {65535, 32768, 32767}},
    {"  D20 : 2 = 7 , 8  ", &E2e::kD, 20, {7, 8}},
    {"SD8255=5", &E2e::kSD, 255, {5}},
    {"TV0=0xabcd", &E2e::kTV, 0, {0xABCD}},
    {"CV199=9", &E2e::kCV, 199, {9}},
    {"32CV200=70000", &E2e::kCV32, 0, {70000}},
    {"32CV255=4294967295", &E2e::kCV32, 55, {0xFFFFFFFFu}},
    {"32CV201:2=-1,-2147483648", &E2e::kCV32, 1, {0xFFFFFFFFu, 0x80000000u}},
};

TEST(SimPresets, EachRegisterLandsWhereTheWireAddressesIt)
{
    for (const LandingCase &c : kLandings) {
        SCOPED_TRACE(c.line);
        const PresetParse parse = parsePresets(QByteArray(c.line));
        // The streamed text is evaluated only when the assertion fails, so first() is not called
        // on an empty list.
        ASSERT_TRUE(parse.errors.isEmpty()) << qPrintable(parse.errors.first().message);
        QByteArray memory = zeroMemory();
        applyPresets(parse.presets, &memory);
        for (int i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(wireValue(memory, *c.reg, c.n + i), c.values[i]) << "element " << c.n + i;
        // Nothing else changed: the bytes that differ from zero are exactly
        // those of the set values.
        int bitsSet = 0;
        for (char byte : memory)
            bitsSet += __builtin_popcount(quint8(byte));
        int expectedBits = 0;
        for (quint32 value : c.values)
            expectedBits += c.reg->width == E2e::Width::Bit ? int(value != 0) : __builtin_popcount(value);
        EXPECT_EQ(bitsSet, expectedBits);
    }
}

TEST(SimPresets, CommentsBlankLinesAndLaterLinesWin)
{
    const PresetParse parse = parsePresets("# memory for the demo\r\n\r\n   \nD0=1\n  # indented comment\nD0=2\r\n");
    ASSERT_TRUE(parse.errors.isEmpty());
    QByteArray memory = zeroMemory();
    applyPresets(parse.presets, &memory);
    EXPECT_EQ(wireValue(memory, E2e::kD, 0), 2u);
    ASSERT_EQ(parse.presets.size(), 2);
    EXPECT_EQ(parse.presets[1].line, 6);
}

struct BadLine
{
    const char *line;
    const char *message;  // part of the error
};

// The limits sit right next to values accepted above: a 16-bit register takes -32768 to 65535, so
// -32769 and 65536 fail. X numbers are octal, so X18 has an invalid digit. A run is checked by its
// last element: M7990:11 would end at M8000. A list of values must match the count, unless it is a
// single value, which fills the run.
const BadLine kBadLines[] = {
    {"D100", "expected REGISTER=VALUE"},
    {"q100=1", "\"q100\" starts with no register name"},
    {"Q5=1", "no register name"},
    {"=5", "no register name"},
    {"D=5", "D runs from D0 to D7999"},
    {"D8000=1", "D runs from D0 to D7999"},
    {"D-1=1", "D runs from D0 to D7999"},
    {"D+1=1", "D runs from D0 to D7999"},
    {"X18=1", "X runs from X0 to X377 (octal)"},
    {"X400=1", "X runs from X0 to X377 (octal)"},
    {"SM7999=1", "SM runs from SM8000 to SM8255"},
    {"32CV199=1", "32CV runs from 32CV200 to 32CV255"},
    {"D99999999999=1", "D runs from D0 to D7999"},
    {"D0:0=1", "count after ':'"},
    {"D0:=1", "count after ':'"},
    {"D0:x=1", "count after ':'"},
    {"D7999:2=1", "passes the last register, D7999"},
    {"M7990:11=1", "passes the last register, M7999"},
    {"D7998=1,2,3", "pass the last register, D7999"},
    {"D0:3=1,2", "2 values for 3 registers"},
    {"M5=2", "is not a bit value"},
    {"D0=65536", "is not a 16-bit value"},
    {"D0=-32769", "is not a 16-bit value"},
    {"D0=1.5", "is not a 16-bit value"},
    {"D0=", "is not a 16-bit value"},
    {"D0=1,,2", "is not a 16-bit value"},
    {"D0=--5", "is not a 16-bit value"},
    {"D0=0x", "is not a 16-bit value"},
    {"D0=0x1FFFF", "is not a 16-bit value"},
    {"32CV200=4294967296", "is not a 32-bit value"},
    {"32CV200=-2147483649", "is not a 32-bit value"},
    {"D0=\xff\xfe", "is not a 16-bit value"},
};

TEST(SimPresets, BadLinesAreNamedByNumberAndLoadNothing)
{
    for (const BadLine &bad : kBadLines) {
        SCOPED_TRACE(bad.line);
        // The bad line sits between two good ones, so its number must be 2 and parsing must go on
        // after it. The parser still returns both good presets; it is loadPresetFile that refuses
        // the whole file.
        const PresetParse parse = parsePresets(QByteArray("D1=1\n") + bad.line + "\nD2=2\n");
        ASSERT_EQ(parse.errors.size(), 1);
        EXPECT_EQ(parse.errors[0].line, 2);
        EXPECT_TRUE(parse.errors[0].message.contains(QLatin1String(bad.message)))
            << qPrintable(parse.errors[0].message);
        EXPECT_EQ(parse.presets.size(), 2);
    }
}

// A file of several bad lines: every one is reported with its file and line,
// and memory stays as it was, good lines included.
TEST(SimPresets, FileWithBadLinesLeavesMemoryAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plc.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("D0=7\nD1=70000\nM1=1\nX8=1\n");
    // Closing writes out what QFile has buffered; loadPresetFile opens the file by its path and
    // might otherwise find it incomplete.
    file.close();
    // Starts from a filled pattern, not zeros, so that a load which cleared memory before failing
    // would show as well.
    QByteArray memory = E2e::memoryPattern();
    const QByteArray before = memory;
    QStringList errors;
    EXPECT_FALSE(loadPresetFile(path, &memory, &errors));
    EXPECT_EQ(memory, before);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(path + QStringLiteral(":2: "))) << qPrintable(errors[0]);
    EXPECT_TRUE(errors[1].startsWith(path + QStringLiteral(":4: "))) << qPrintable(errors[1]);

    errors.clear();
    // A file that cannot be opened gives a single error naming it, without a line number to go by,
    // and leaves memory untouched too.
    EXPECT_FALSE(loadPresetFile(dir.filePath(QStringLiteral("missing.txt")), &memory, &errors));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QLatin1String("missing.txt")));
    EXPECT_EQ(memory, before);
}

TEST(SimPresets, ManyBadLinesAreCutToTwentyAndATally)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("binary.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 100; ++i)
        file.write("\x01\x02 garbage\n");
    file.close();
    QByteArray memory = zeroMemory();
    QStringList errors;
    EXPECT_FALSE(loadPresetFile(path, &memory, &errors));
    // Twenty messages plus one closing line for the remaining 100 - 20 = 80.
    ASSERT_EQ(errors.size(), 21);
    EXPECT_EQ(errors.last(), path + QStringLiteral(": 80 more bad lines"));
}

// What --save writes reads back into the same value for every element of
// every register, from memory where every byte differs from its neighbours.
TEST(SimPresets, SavedFormReadsBackIntoEveryRegister)
{
    const QByteArray memory = E2e::memoryPattern();
    const QByteArray saved = formatPresets(memory);
    const PresetParse parse = parsePresets(saved);
    ASSERT_TRUE(parse.errors.isEmpty()) << qPrintable(parse.errors.first().message);
    // Reloads into zeroed memory, because the saved form leaves out registers that are zero.
    QByteArray reloaded = zeroMemory();
    applyPresets(parse.presets, &reloaded);
    // Compares register by register instead of the whole memory: presets can only name registers,
    // so bytes outside them, such as those at 0x9000, are not carried over.
    for (const SimRegisters::Register *reg = SimRegisters::begin(); reg != SimRegisters::end(); ++reg) {
        for (int n = 0; n < reg->count; ++n)
            ASSERT_EQ(SimRegisters::valueAt(reloaded, *reg, n), SimRegisters::valueAt(memory, *reg, n)) << reg->name << n;
    }
    // Some bits belong to two registers and are saved under both names. Saving the reloaded memory
    // again must give the same text, which also shows that those entries agree.
    EXPECT_EQ(formatPresets(reloaded), saved);
}

TEST(SimPresets, SavedFormListsOnlyRegistersThatAreNotZero)
{
    const PresetParse parse = parsePresets("D100=1234\nM5=1\nX17=1\nSM8000=1\n32CV200=70000\nD0:4=1,2,3,4\nM20:3=1\n");
    ASSERT_TRUE(parse.errors.isEmpty());
    QByteArray memory = zeroMemory();
    applyPresets(parse.presets, &memory);
    QList<QByteArray> lines = formatPresets(memory).split('\n');
    // Drops the empty piece that split() leaves after the final line break; the loop below then
    // strips the comment at the top.
    lines.removeAll(QByteArray());
    while (!lines.isEmpty() && lines.first().startsWith('#'))
        lines.removeFirst();
    // X17 and SM8000 share their bits with M4623 and M3584.
    const QList<QByteArray> expected = {"X17=1", "M5=1", "M20:3=1", "M3584=1", "M4623=1", "SM8000=1",
                                        "D0:4=1,2,3,4", "D100=1234", "32CV200=70000"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(formatPresets(zeroMemory()).count('\n'), 2);  // the comment only
}

TEST(SimPresets, SaveReplacesTheFileAndRefusesAMissingFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plc.txt"));
    QByteArray memory = zeroMemory();
    // 0x4000 is the low byte of D0, so the value loaded at the end tells which of the two saves is
    // in effect.
    memory[0x4000] = 9;
    QString error;
    ASSERT_TRUE(savePresetFile(path, memory, &error)) << qPrintable(error);
    memory[0x4000] = 8;
    ASSERT_TRUE(savePresetFile(path, memory, &error)) << qPrintable(error);
    QByteArray loaded = zeroMemory();
    QStringList errors;
    ASSERT_TRUE(loadPresetFile(path, &loaded, &errors));
    EXPECT_EQ(loaded.at(0x4000), 8);

    // The path of an existing file is accepted, since saving replaces it. A path below a missing
    // folder and a path that is itself a folder are refused; the text check below applies to the
    // latter.
    EXPECT_TRUE(checkSavePath(path, &error));
    EXPECT_FALSE(checkSavePath(dir.filePath(QStringLiteral("no/such/folder/plc.txt")), &error));
    EXPECT_FALSE(checkSavePath(dir.path(), &error));
    EXPECT_TRUE(error.contains(QLatin1String("folder"))) << qPrintable(error);
}

struct Description
{
    int address;
    int byteCount;  // -1: a bit address
    const char *text;
};

TEST(SimRegisters, RequestsAreDescribedInRegisterTerms)
{
    // A range is named only if it consists of whole elements of one register type: 20 bytes at
    // 0x40C8 are ten words from D100, 200 bytes above D0. Byte and bit addresses are separate
    // scales, so 0x0C00 as a byte is 32CV200 while 0x0C03 as a bit is Y3. Byte 0x03E7 is 999, and
    // 999 * 8 = 7992 is the first M bit it holds; a second byte would pass M7999.
    const Description cases[] = {
        {0x40C8, 20, "D100:10"},
        {0x4000, 2, "D0"},
        {0x40C9, 2, ""},        // odd: no whole word
        {0x0C00, 8, "32CV200:2"},
        {0x0C00, 2, ""},        // half a 32-bit value
        {0x0180, 1, "Y0:8"},    // Y, not the M bits it shares
        {0x0241, 1, "X10:8"},
        {0x0000, 2, "M0:16"},
        {0x03E7, 1, "M7992:8"},
        {0x03E7, 2, ""},        // past M7999
        {0x9000, 2, ""},
        {5, -1, "M5"},
        {0x0C03, -1, "Y3"},
        {0x0E00, -1, "SM8000"},
        {0x1F40, -1, ""},
    };
    for (const Description &c : cases) {
        // A negative byteCount selects the bit lookup, so both kinds of address can share one
        // table.
        const QString text = c.byteCount < 0 ? SimRegisters::describeBit(c.address)
                                             : SimRegisters::describeBytes(c.address, c.byteCount);
        EXPECT_EQ(text, QLatin1String(c.text)) << std::hex << c.address << " " << std::dec << c.byteCount;
    }
}

} // namespace
