// kzm-panel's window driven as a user drives it, offscreen, with the driver
// loaded by path and a simulated controller on a pseudo-terminal.

#include "connectionbar.h"
#include "driverlibrary.h"
#include "panelwindow.h"
#include "trendchart.h"
#include "variableeditor.h"
#include "variabletable.h"

#include "simcontroller.h"
#include "simserver.h"

#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableView>

#include <memory>

namespace {

// Where the controller keeps "D" 0 (words, two bytes each) and "M" 0 (bits).
constexpr int kDBase = 0x4000;
// Bits are numbered one by one, so "M" 5 is simply kMBitBase + 5. Words need their index doubled
// first: "D" 10 sits at kDBase + 20.
constexpr int kMBitBase = 0x0000;
// An upper bound in milliseconds, not a delay. The waits that use it return as soon as their
// condition holds, so a large value slows down failing runs only.
constexpr int kWaitMs = 10000;

// Windows has neither pseudo-terminals to serve a simulated controller on
// nor X displays to be without, and under the tests' Wine, which has no
// display, no window is made, so nothing is laid out: those tests run
// elsewhere only.
#ifdef Q_OS_WIN
#define SKIP_ON_WINDOWS(what) QSKIP(what " on Windows")
#else
// Off Windows this leaves just an empty statement. On Windows QSKIP returns from the calling
// function, so the macro has to come before a SimulatedLine is built, whose constructor ends the
// program when no pseudo-terminal can be opened. The argument must be a string literal, as it is
// joined to another one.
#define SKIP_ON_WINDOWS(what)
#endif

// A simulated controller served on a new pseudo-terminal.
struct SimulatedLine
{
    // Opens the pseudo-terminal and starts serving before it returns, so a test may connect to
    // port at once. Tests usually fill the controller's memory after construction but before
    // connectTo(), so that the first pass already reads the intended values.
    explicit SimulatedLine(const SimOptions &options = SimOptions())
    {
        server.reset(new SimServer(&controller, options));
        QString error;
        // openPty() fills in port and has to succeed before start() is tried. A failure stops the
        // whole run through qFatal: a QVERIFY here would only return from the constructor, and the
        // test would carry on with a half-built line.
        if (!server->openPty(&port, &error) || !server->start(&error))
            qFatal("cannot serve the simulator: %s", qPrintable(error));
    }

    // Declared before server because the server holds a pointer to it. Members are destroyed in
    // reverse order, so the server is gone before the memory it serves.
    SimController controller;
    std::unique_ptr<SimServer> server;
    QString port;
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. One driver is loaded for the whole run, while init() and cleanup() give every row
// a new window, so no table, connection or language carries over from one test to the next.
class PanelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedAddressesAreCheckedByTheDriver_data();
    void typedAddressesAreCheckedByTheDriver();
    void aRunAsksBeforeHoldingAddressesAtTheLimit();
    void eachRegisterOfAVariableHasItsOwnRow_data();
    void eachRegisterOfAVariableHasItsOwnRow();
    void liveValuesFollowTheControllersMemory();
    void anInPlaceWriteReachesTheControllerAndIsAcknowledged();
    void typedRowsShowAndWriteBothWordsOfAValue();
    void aLateControllerNeverShowsOneBlocksValuesInTheOther();
    void writesOnADeadLineShowFailedAndValuesStayUnread();
    void valuesOfALineThatStopsAnsweringGoStale();
    void valuesAreMarkedAtOnceWhenTheLinkIsLost();
    void theTrendKeepsEveryRowFromTheStartAndBreaksAtAGap();
    void aSavedFileLoadsBackTheSameTable();
    void aFileOfAnEarlierPanelLoadsWithTheDefaults();
    void saveAddsJsonWhenTheNameHasNoSuffix_data();
    void saveAddsJsonWhenTheNameHasNoSuffix();
    void theWordOrderSwapsBothWordsOfReadsAndWrites();
    void thePollIntervalRestsTheLineBetweenPasses();
    void theLogHoldsKzmHostsCsvRowsForEachPass();
    void theGridShowsManyRowsAndTheLayoutIsRemembered();
    void qtsOwnTextsAndTheTraceComeInChinese();
    void badFilesAreRefusedAndChangeNothing_data();
    void badFilesAreRefusedAndChangeNothing();
    void theLinkStateComesInTheChosenLanguageFromTheStart();
    void withoutADisplayOneLineAndAStatus_data();
    void withoutADisplayOneLineAndAStatus();
    void screenshotWithLiveValuesAndATrend();
    void theBuiltInSimulatorShowsLiveValuesAndAcknowledgesWrites();
    void thePortPickerShowsWhatTheSystemCallsEachPort();

private:
    // The helpers are plain private methods, not slots, or Qt Test would run them as tests. A
    // QVERIFY or QCOMPARE that fails inside one returns from the helper only: the test is marked
    // as failed, but its next statements still run.
    void addVariables(const QStringList &texts);
    void connectTo(const QString &port, int retries = 3);
    QString valueOf(const QString &address) const;
    QString barText(const char *name) const;
    void writeInPlace(const QString &address, const QString &value);

    // Declared first and so destroyed last: the windows are built on the pointer from
    // m_driver.api() and must not outlive the library.
    DriverLibrary m_driver;
    // Holds the layout file for the length of the run. It is shared by all the windows, which is
    // how one window can find the splitter positions that another one left.
    QTemporaryDir m_layoutFolder;
    // Replaced by init() for each test row. It is null once a test resets it early, as the layout
    // test does, and cleanup() copes with that because resetting an empty pointer does nothing.
    std::unique_ptr<PanelWindow> m_window;
    // What the window reported during the current test row, in order. Tests check the count as
    // well as the text, so one message too many also fails them.
    QStringList m_reported;
};

// Runs once before the first test. When a check fails here Qt Test runs none of the tests, which
// is wanted, as no window can be made without the driver.
void PanelTest::initTestCase()
{
    // The remembered layout goes to a folder of this run's, not the user's
    // nor that of another test program running beside it.
    QVERIFY(m_layoutFolder.isValid());
    // Set before the first PanelWindow exists. The setting is static, so it also covers the extra
    // windows that some tests make for themselves.
    PanelWindow::setLayoutFile(m_layoutFolder.filePath(QStringLiteral("layout.ini")));
    QString error;
    QVERIFY2(m_driver.load(QStringLiteral(KZM_DRIVER_LIBRARY), &error), qPrintable(error));
}

void PanelTest::init()
{
    // Cleared before the new window is made, so a message from the previous row cannot be counted
    // in this one.
    m_reported.clear();
    m_window.reset(new PanelWindow(m_driver.api()));
    m_window->setReporter([this](const QString &message) { m_reported.append(message); });
    m_window->show();
}

// Runs after the test function has returned, so that test's local objects are already destroyed
// when the window goes. A simulated line may vanish before the window does, and callbacks that
// captured locals by reference must not be called from here on.
void PanelTest::cleanup()
{
    m_window.reset();
}

// Enters each text through the editor with real key presses and a click, so every address passes
// the driver's check just as a user's would. Works while connected too, which the live value test
// uses to extend a running read list.
void PanelTest::addVariables(const QStringList &texts)
{
    VariableEditor *editor = m_window->editor();
    for (const QString &text : texts) {
        // keyClicks() types into whatever is already there, so text left over from an earlier
        // entry would be joined to the new address.
        editor->addressEdit()->clear();
        QTest::keyClicks(editor->addressEdit(), text);
        // The editor's own message goes into the failure text, so an address that is refused tells
        // why.
        QVERIFY2(editor->addButton()->isEnabled(), qPrintable(text + QStringLiteral(": ") + editor->messageLabel()->text()));
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    }
}

// Connects through the bar's button and returns once the link is open. An empty port selects the
// built-in simulator, any other text names the line to open. Fewer retries make the panel give up
// on a silent controller sooner, which the tests of stale values rely on.
void PanelTest::connectTo(const QString &port, int retries)
{
    ConnectionBar *bar = m_window->connectionBar();
    // Starts from what the bar holds now and changes only the port, the simulator choice and the
    // retries. A poll interval that a test has set in the bar beforehand therefore survives.
    PanelConnection connection = bar->connection();
    connection.builtInSimulator = port.isEmpty();
    connection.session.line.port = port;
    connection.session.retryLimit = retries;
    bar->setConnection(connection);
    // Created before the click so that the signal cannot slip by. wait() counts only emissions
    // that come after it starts, so this relies on linkOpened arriving from the event loop and not
    // during the click itself.
    QSignalSpy opened(m_window.get(), &PanelWindow::linkOpened);
    QTest::mouseClick(bar->connectButton(), Qt::LeftButton);
    QVERIFY(opened.wait(kWaitMs));
    // True says that the line was opened, not that a controller answered: the dead line test gets
    // true here from a controller that never replies.
    QCOMPARE(opened.first().first().toBool(), true);
}

// Looks the row up anew on each call, because adding, removing or retyping variables shifts rows.
// A missing address gives a text such as "no row D0", which matches no value, reads well in a
// failure and can itself be expected after a removal.
QString PanelTest::valueOf(const QString &address) const
{
    const int row = m_window->table()->rowOf(address);
    return row < 0 ? QStringLiteral("no row ") + address : m_window->table()->displayedValue(row);
}

// Finds a label by its object name, so renaming one in the bar breaks the tests here. The name
// must exist, as the result of the search is used without a check.
QString PanelTest::barText(const char *name) const
{
    return m_window->connectionBar()->findChild<QLabel *>(QLatin1String(name))->text();
}

// Edits a value cell as a user does and returns when the editor has closed. By then the write has
// been handed over or refused but not necessarily acknowledged, so callers wait for the write
// state themselves. The cell must be editable, or no editor opens and the check below fails.
void PanelTest::writeInPlace(const QString &address, const QString &value)
{
    QTableView *view = m_window->tableView();
    const int row = m_window->table()->rowOf(address);
    QVERIFY2(row >= 0, qPrintable(address));
    const QModelIndex cell = m_window->table()->index(row, VariableTable::ValueColumn);
    view->setCurrentIndex(cell);
    view->edit(cell);
    // The open editor is found through the view. The cast gives null both when no editor opened
    // and when the cell uses another kind of widget, such as the combo box of the type column.
    QLineEdit *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell));
    QVERIFY(editor);
    // Typing replaces the selected text. Without this the new digits would be added to the value
    // the editor opened with.
    editor->selectAll();
    QTest::keyClicks(editor, value);
    // Snapshots keep coming while the user types; they must not undo it.
    QTest::qWait(250);
    // Checked after the wait and before Return: a snapshot that had rewritten the cell would show
    // here as changed text and not as a puzzling wrong write later on.
    QCOMPARE(editor->text(), value);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits on its next turn of the event loop.
    QTRY_VERIFY(!view->indexWidget(cell));
}

void PanelTest::typedAddressesAreCheckedByTheDriver_data()
{
    // The language travels as an int, which needs no registration as a meta type, and is cast back
    // to the enum in the test.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");  // empty: the address is good

    const int english = PanelLanguage::English;
    const int chinese = PanelLanguage::Chinese;
    QTest::newRow("word") << english << "D100" << "";
    QTest::newRow("octal bits with a count") << english << "X17:8" << "";
    QTest::newRow("word out of range") << english << "D9000" << "Address Format:dddd, range:0~7999";
    // "X" is numbered in octal, so 8 is not a digit of it at all. This is a different case from
    // D9000 above, which is well formed but too high.
    QTest::newRow("not octal") << english << "X8" << "Address Format:ooo, range:0~377";
    // A count has its own check: D7999 alone is good, but two words from it would need D8000.
    QTest::newRow("a run past the end") << english << "D7999:2"
                                        << "Address Format:dddd, range:0~7999 (D7999 is in range, but a count of 2 from it"
                                           " runs past D7999, the last D address; at most 1 fit)";
    QTest::newRow("no number") << english << "D" << "The register address can not be null!";
    QTest::newRow("in Chinese") << chinese << "D9000" << QString::fromUtf8(u8"地址格式:dddd, 范围:0~7999");
    QTest::newRow("no register") << english << "Q5" << "Start with a register name: X, Y, M, SM, S, T, C, D, SD, TV, CV, 32CV";
    QTest::newRow("no register, the panel's own text in Chinese")
        << chinese << "Q5" << QString::fromUtf8(u8"请以寄存器名开头: X, Y, M, SM, S, T, C, D, SD, TV, CV, 32CV");
}

// Each row types one address and checks that the message and the Add button agree: the button is
// enabled exactly when the message is empty.
void PanelTest::typedAddressesAreCheckedByTheDriver()
{
    QFETCH(int, language);
    QFETCH(QString, text);
    QFETCH(QString, message);
    // Chosen before typing, so the message is produced in that language from the start.
    m_window->setLanguage(PanelLanguage::Language(language));
    VariableEditor *editor = m_window->editor();
    QTest::keyClicks(editor->addressEdit(), text);
    QCOMPARE(editor->messageLabel()->text(), message);
    QCOMPARE(editor->addButton()->isEnabled(), message.isEmpty());
    // Enter and the button add a good address and ignore a bad one.
    QTest::keyClick(editor->addressEdit(), Qt::Key_Return);
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    // A good address is given twice, by Enter and by the click, yet must be listed once. A bad one
    // must leave the table empty by either way.
    QCOMPARE(m_window->table()->texts(), message.isEmpty() ? QStringList{text} : QStringList());
}

void PanelTest::aRunAsksBeforeHoldingAddressesAtTheLimit()
{
    VariableEditor *editor = m_window->editor();
    QStringList questions;
    // Captured by reference, so the test can switch from No to Yes without installing another
    // asker. The first answer is No.
    bool answer = false;
    editor->setAsker([&](const QString &question) {
        questions.append(question);
        return answer;
    });
    // Three copies in steps of one from X375 would be X376, X377 and X400, as the numbering is
    // octal. The third lies past the last address, which is what raises the question.
    QTest::keyClicks(editor->addressEdit(), QStringLiteral("X375"));
    editor->copiesBox()->setValue(3);
    editor->stepBox()->setValue(1);
    QTest::mouseClick(editor->addRunButton(), Qt::LeftButton);
    // The driver's question, then what each answer does.
    QCOMPARE(questions, QStringList{QStringLiteral(
                            "Copy has exceeded the maximum limit of the address, and whether to continue copying?\n\n"
                            "Yes: hold at X377, the last address, and add the copies up to it\nNo: add nothing")});
    // No means that nothing at all is added, not even the addresses that do fit.
    QCOMPARE(m_window->table()->texts(), QStringList());

    // With Yes the third copy is held at X377 and falls together with the second, so three
    // addresses remain and not four.
    answer = true;
    QTest::mouseClick(editor->addRunButton(), Qt::LeftButton);
    // Octal numbering, held at the highest address, which is listed once.
    QCOMPARE(m_window->table()->texts(), (QStringList{QStringLiteral("X375"), QStringLiteral("X376"), QStringLiteral("X377")}));

    // The number of copies is still 3 from above, so D10:2 gives four entries. A step of 2 matches
    // the count of 2, and the runs D10 to D11, D12 to D13 and so on touch without overlapping.
    // None comes near the limit, so no question may be asked.
    questions.clear();
    editor->addressEdit()->setText(QStringLiteral("D10:2"));
    editor->stepBox()->setValue(2);
    QTest::mouseClick(editor->addRunButton(), Qt::LeftButton);
    QCOMPARE(questions, QStringList());
    // Skips the three "X" entries that were added first.
    QCOMPARE(m_window->table()->texts().mid(3),
             (QStringList{QStringLiteral("D10:2"), QStringLiteral("D12:2"), QStringLiteral("D14:2"), QStringLiteral("D16:2")}));
    // A typed variable's copies keep its type.
    editor->addressEdit()->setText(QStringLiteral("D100:f32"));
    editor->copiesBox()->setValue(2);
    QTest::mouseClick(editor->addRunButton(), Qt::LeftButton);
    // Skips three "X" and four "D" entries. The step of 2 still stands and counts registers, which
    // is just what a 32-bit value takes, so two copies of D100:f32 land on D102 and D104.
    QCOMPARE(m_window->table()->texts().mid(7).join(QLatin1Char(' ')), QStringLiteral("D100:f32 D102:f32 D104:f32"));
}

void PanelTest::eachRegisterOfAVariableHasItsOwnRow_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("rows");

    const auto list = [](const char *words) { return QString::fromLatin1(words).split(QLatin1Char(' ')); };
    QTest::newRow("one word") << "D100" << list("D100");
    QTest::newRow("words") << "D0:4" << list("D0 D1 D2 D3");
    // Three octal inputs from X17 are X17, X20 and X21: the row labels must count as the
    // controller does.
    QTest::newRow("octal inputs") << "X17:3" << list("X17 X20 X21");
    // One 32CV register holds a whole 32-bit value, so a count of 2 gives two neighbouring
    // addresses. A 32-bit value kept in "D" takes two registers instead.
    QTest::newRow("32-bit values") << "32CV200:2" << list("32CV200 32CV201");
}

void PanelTest::eachRegisterOfAVariableHasItsOwnRow()
{
    QFETCH(QString, variable);
    QFETCH(QStringList, rows);
    // M1 goes in first as a bystander: it occupies row 0, so the variable under test starts at row
    // 1, and it has to survive the removal at the end.
    addVariables({QStringLiteral("M1"), variable});
    VariableTable *table = m_window->table();
    QCOMPARE(table->rowCount(), 1 + rows.size());
    QStringList shown;
    for (int row = 1; row < table->rowCount(); ++row) {
        shown.append(table->data(table->index(row, VariableTable::AddressColumn), Qt::DisplayRole).toString());
        QCOMPARE(table->displayedValue(row), QStringLiteral("--"));
    }
    QCOMPARE(shown, rows);
    const QString tip = table->data(table->index(1, VariableTable::AddressColumn), Qt::ToolTipRole).toString();
    // The tooltip of a row names the variable as typed only where it has several rows. For a
    // single D100 the address column already says it all, and the tooltip must not repeat it.
    QCOMPARE(tip.contains(variable), rows.size() > 1);
    // The list keeps the variable as it was typed; removing any of its rows
    // removes all of them.
    QCOMPARE(table->texts(), (QStringList{QStringLiteral("M1"), variable}));
    // Selects the last row and not the first, to show that any part of a variable stands for the
    // whole of it. With D0:4, selecting D3 also removes D0 to D2.
    m_window->tableView()->selectRow(table->rowCount() - 1);
    QTest::mouseClick(m_window->editor()->removeButton(), Qt::LeftButton);
    QCOMPARE(table->texts(), QStringList{QStringLiteral("M1")});
    QCOMPARE(table->rowCount(), 1);
}

// Follows one connection through a session: first values, changed memory, number formats, response
// times, a variable added while connected and one removed. The order matters, as each stage uses
// the rows and values that the previous one left.
void PanelTest::liveValuesFollowTheControllersMemory()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimulatedLine line;
    // D0 to D3 get 1007, 2007, 3007 and 4007. The values all differ, so a row that showed its
    // neighbour's word would be caught.
    for (int i = 0; i < 4; ++i)
        line.controller.setWord(kDBase + 2 * i, quint16(1000 * (i + 1) + 7));
    line.controller.setWord(kDBase + 2 * 100, 0xBEEF);
    for (int bit : {0, 3, 7})
        line.controller.setBit(kMBitBase + bit, true);
    addVariables({QStringLiteral("D0:4"), QStringLiteral("D100"), QStringLiteral("M0:8")});
    VariableTable *table = m_window->table();
    QCOMPARE(table->rowCount(), 4 + 1 + 8);
    QCOMPARE(valueOf(QStringLiteral("D0")), QStringLiteral("--"));
    connectTo(line.port);

    // Waits for D3, the last word of the block, and then takes all four without waiting. This
    // holds the panel to showing the words of one variable together.
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D3")), QStringLiteral("4007"), kWaitMs);
    QStringList words, bits;
    for (int i = 0; i < 4; ++i)
        words.append(valueOf(QStringLiteral("D%1").arg(i)));
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D100")), QStringLiteral("48879"), kWaitMs);
    // The same for the bits: M7 is the last one set, and once it shows 1 the whole block is taken.
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("M7")), QStringLiteral("1"), kWaitMs);
    for (int i = 0; i < 8; ++i)
        bits.append(valueOf(QStringLiteral("M%1").arg(i)));
    QCOMPARE(words.join(QLatin1Char(',')), QStringLiteral("1007,2007,3007,4007"));
    QCOMPARE(bits.join(QLatin1Char(',')), QStringLiteral("1,0,0,1,0,0,0,1"));

    // One value, three ways; bits stay 0 or 1.
    line.controller.setWord(kDBase + 2, 65534);
    line.controller.setBit(kMBitBase + 0, false);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D1")), QStringLiteral("65534"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("M0")), QStringLiteral("0"), kWaitMs);
    // The same stored words in each view: 65534 - 65536 = -2 and 48879 - 65536 = -16657. Unsigned
    // comes last, so the table is back in the format that the later checks expect.
    const struct {
        VariableTable::NumberFormat format;
        const char *d1, *d100;
    } kFormats[] = {{VariableTable::NumberFormat::Signed, "-2", "-16657"},
                    {VariableTable::NumberFormat::Hex, "0xFFFE", "0xBEEF"},
                    {VariableTable::NumberFormat::Unsigned, "65534", "48879"}};
    for (const auto &format : kFormats) {
        // The values are compared straight after the change, without a wait: the table has to
        // reformat what it holds and not show the old format until the next pass.
        table->setNumberFormat(format.format);
        QCOMPARE(valueOf(QStringLiteral("D1")), QLatin1String(format.d1));
        QCOMPARE(valueOf(QStringLiteral("D100")), QLatin1String(format.d100));
        QCOMPARE(valueOf(QStringLiteral("M3")), QStringLiteral("1"));
    }
    QVERIFY(barText("linkState").contains(QStringLiteral("link up")));
    // Response times say which is which.
    QTRY_VERIFY_WITH_TIMEOUT(barText("scanRate").contains(QStringLiteral("response min ")), kWaitMs);
    QVERIFY2(QRegularExpression(QStringLiteral("response min [0-9.]+ · avg [0-9.]+ · max [0-9.]+ ms"))
                 .match(barText("scanRate"))
                 .hasMatch(),
             qPrintable(barText("scanRate")));

    // A variable added while connected joins the read list.
    line.controller.setWord(kDBase + 2 * 500, 4242);
    // D500 was never part of the read list with which the link was opened, so its value can only
    // arrive if the running poll takes the new variable in.
    addVariables({QStringLiteral("D500")});
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D500")), QStringLiteral("4242"), kWaitMs);

    // Removing rows leaves the others live, each with its own value.
    m_window->tableView()->selectRow(0);
    QTest::mouseClick(m_window->editor()->removeButton(), Qt::LeftButton);
    // Row 0 belonged to D0:4, so all four of its rows went and the other variables moved up by
    // four. A value still delivered by its old row number would now land on the wrong address.
    QCOMPARE(table->texts(), (QStringList{QStringLiteral("D100"), QStringLiteral("M0:8"), QStringLiteral("D500")}));
    line.controller.setWord(kDBase + 2 * 500, 4343);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D500")), QStringLiteral("4343"), kWaitMs);
    QCOMPARE(valueOf(QStringLiteral("D100")), QStringLiteral("48879"));
    // The removed address must be gone from the table, not merely blank.
    QCOMPARE(valueOf(QStringLiteral("D0")), QStringLiteral("no row D0"));
}

// A controller that serves one request at a time and answers every tenth
// late: the two rows' replies have one length, and neither ever shows the
// other's values; the bar counts the late replies.
void PanelTest::aLateControllerNeverShowsOneBlocksValuesInTheOther()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimOptions options;
    // Together these make replies arrive after the panel may have moved on to its next request:
    // one request is served at a time, and every tenth answer is held back by 150 ms.
    options.pacing = true;
    options.lateEvery = 10;
    options.lateMs = 150;
    SimulatedLine line(options);
    // D0 to D31 hold 1000 to 1031 and D100 to D131 hold 2000 to 2031. The two ranges do not meet,
    // so a single word taken from the wrong block is recognisable.
    for (int i = 0; i < 32; ++i) {
        line.controller.setWord(kDBase + 2 * i, quint16(1000 + i));
        line.controller.setWord(kDBase + 2 * (100 + i), quint16(2000 + i));
    }
    // Both blocks are 32 words long, so the length of a reply cannot tell which request it
    // answers.
    addVariables({QStringLiteral("D0:32"), QStringLiteral("D100:32")});
    connectTo(line.port);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D131")), QStringLiteral("2031"), kWaitMs);
    QElapsedTimer clock;
    clock.start();
    // Looks at all 64 values about every 5 ms for two seconds. A mix-up that the next pass would
    // repair is still seen, and so is a value that drops back to "--" because of a late reply.
    while (clock.elapsed() < 2000) {
        QTest::qWait(5);
        for (int i = 0; i < 32; ++i) {
            QCOMPARE(valueOf(QStringLiteral("D%1").arg(i)), QString::number(1000 + i));
            QCOMPARE(valueOf(QStringLiteral("D%1").arg(100 + i)), QString::number(2000 + i));
        }
    }
    QLabel *counts = m_window->connectionBar()->findChild<QLabel *>(QStringLiteral("failureCounts"));
    // Without a late reply counted, the loop above would have shown nothing. This proves that the
    // hard case really occurred.
    QVERIFY2(counts->text().contains(QStringLiteral("late reply")), qPrintable(counts->text()));
}

void PanelTest::anInPlaceWriteReachesTheControllerAndIsAcknowledged()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimulatedLine line;
    addVariables({QStringLiteral("D10"), QStringLiteral("D20:3"), QStringLiteral("M5"), QStringLiteral("X0")});
    connectTo(line.port);
    VariableTable *table = m_window->table();
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D10")), QStringLiteral("0"), kWaitMs);
    // Looks up the row on each call and returns only its write state. The address must be in the
    // table.
    const auto stateOf = [table](const char *address) { return table->writeState(table->rowOf(QLatin1String(address))); };

    writeInPlace(QStringLiteral("D10"), QStringLiteral("1234"));
    // Only "not None" can be asked here: the write may still be waiting or may already have been
    // acknowledged by the time the editor has closed.
    QVERIFY(stateOf("D10") != VariableTable::WriteState::None);
    // Each register of D20:3 is written on its own row; the others' rows
    // show no write of theirs.
    writeInPlace(QStringLiteral("D20"), QStringLiteral("5"));
    // A negative number is accepted for a 16-bit word and stored as its two's complement, so -1
    // reaches the controller as 0xFFFF and reads back unsigned as 65535.
    writeInPlace(QStringLiteral("D22"), QStringLiteral("-1"));
    writeInPlace(QStringLiteral("M5"), QStringLiteral("1"));
    for (const char *address : {"D10", "D20", "D22", "M5"})
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(address), VariableTable::WriteState::Acknowledged, kWaitMs);
    // D21 lies between two registers that were written. It must show no write state, and its word
    // in the controller must still be 0, which rules out that D20 to D22 were sent as one block.
    QCOMPARE(stateOf("D21"), VariableTable::WriteState::None);
    QCOMPARE(line.controller.wordAt(kDBase + 20), quint16(1234));
    QCOMPARE(line.controller.wordAt(kDBase + 40), quint16(5));
    QCOMPARE(line.controller.wordAt(kDBase + 42), quint16(0));
    QCOMPARE(line.controller.wordAt(kDBase + 44), quint16(0xFFFF));
    QCOMPARE(line.controller.bitAt(kMBitBase + 5), true);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D10")), QStringLiteral("1234"), kWaitMs);

    // A value left as it was writes nothing; one that does not fit is
    // refused before anything is queued, and so are several values for one
    // register; inputs cannot be edited at all.
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D22")), QStringLiteral("65535"), kWaitMs);
    // The spies start after the good writes, so their counts cover only the edits that should send
    // nothing.
    QSignalSpy writes(table, &VariableTable::writeRequested);
    QSignalSpy rejected(table, &VariableTable::writeRejected);
    // The cell already shows 65535, which is why the test waited for it: only then is this edit
    // really an unchanged value. It counts as no write and as no refusal either.
    writeInPlace(QStringLiteral("D22"), QStringLiteral("65535"));
    QCOMPARE(writes.count(), 0);
    const quint64 served = line.controller.requestsServed();
    // 70000 is above 65535, the highest value of a 16-bit word. "1,2" is refused for another
    // reason: the row stands for one register.
    writeInPlace(QStringLiteral("D10"), QStringLiteral("70000"));
    writeInPlace(QStringLiteral("D21"), QStringLiteral("1,2"));
    QCOMPARE(writes.count(), 0);
    QCOMPARE(rejected.count(), 2);
    // A refused value leaves the state of the last real write standing.
    QCOMPARE(stateOf("D10"), VariableTable::WriteState::Acknowledged);
    QVERIFY(!(table->flags(table->index(table->rowOf(QStringLiteral("X0")), VariableTable::ValueColumn)) & Qt::ItemIsEditable));
    // Had a refused write been queued, the driver would have sent it within
    // a few passes: wait for them, not for a time.
    const quint64 afterRefusals = line.controller.requestsServed();
    // Counts requests served by the controller, so the wait adapts to the speed of the machine.
    // Twenty more requests give a wrongly queued write its chance to go out before memory is
    // checked again.
    QTRY_VERIFY_WITH_TIMEOUT(line.controller.requestsServed() >= afterRefusals + 20, kWaitMs);
    QCOMPARE(line.controller.wordAt(kDBase + 20), quint16(1234));
    QCOMPARE(line.controller.wordAt(kDBase + 42), quint16(0));
    QVERIFY(line.controller.requestsServed() > served);  // still polling
}

// 32-bit values in two D registers: one row each with its type beside the
// value, both words read and written together; the type changes in place.
void PanelTest::typedRowsShowAndWriteBothWordsOfAValue()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimulatedLine line;
    // The low word comes first in each pair: 0x41AC0000 is 21.5, 0xFFFE7960 is -100000 and
    // 0x7FC00000 is not a number.
    const quint16 words[] = {0x0000, 0x41AC, 0x7960, 0xFFFE, 0x0000, 0x7FC0};  // 21.5, -100000, NaN
    for (int i = 0; i < 6; ++i)
        line.controller.setWord(kDBase + 2 * (100 + i), words[i]);
    // The type is typed as F32 on purpose; the list must give it back as f32. M0 and D10:2 carry
    // no type and have to stay as typed.
    addVariables({QStringLiteral("D100:F32"), QStringLiteral("D102:i32"), QStringLiteral("D104:f32"), QStringLiteral("32CV200"),
                  QStringLiteral("M0"), QStringLiteral("D10:2")});
    VariableTable *table = m_window->table();
    QCOMPARE(table->texts(), (QStringList{QStringLiteral("D100:f32"), QStringLiteral("D102:i32"), QStringLiteral("D104:f32"),
                                          QStringLiteral("32CV200"), QStringLiteral("M0"), QStringLiteral("D10:2")}));
    QStringList types;
    for (int row = 0; row < table->rowCount(); ++row)
        types.append(table->index(row, VariableTable::AddressColumn).data().toString() + QLatin1Char(' ')
                     + table->index(row, VariableTable::TypeColumn).data().toString());
    // Seven rows for six variables: each 32-bit value takes one row although it covers two
    // registers, while D10:2 is two words and takes two.
    QCOMPARE(types.join(QStringLiteral(", ")), QStringLiteral("D100 f32, D102 i32, D104 f32, 32CV200 u32, M0 bit, D10 u16, D11 u16"));
    QCOMPARE(table->typeChoices(table->rowOf(QStringLiteral("32CV200"))), (QStringList{QStringLiteral("u32"), QStringLiteral("i32")}));
    QVERIFY(table->typeChoices(table->rowOf(QStringLiteral("M0"))).isEmpty());
    QVERIFY(!(table->flags(table->index(table->rowOf(QStringLiteral("M0")), VariableTable::TypeColumn)) & Qt::ItemIsEditable));
    connectTo(line.port);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D100")), QStringLiteral("21.5"), kWaitMs);
    QCOMPARE(valueOf(QStringLiteral("D102")), QStringLiteral("-100000"));
    QCOMPARE(valueOf(QStringLiteral("D104")), QStringLiteral("nan"));
    double trendValue = 0;
    QVERIFY(table->value(table->rowOf(QStringLiteral("D100")), &trendValue));
    QCOMPARE(trendValue, 21.5);
    // NaN is shown as text but is not handed out as a number, so value() reports false for it just
    // as for an unread row.
    QVERIFY(!table->value(table->rowOf(QStringLiteral("D104")), &trendValue));

    writeInPlace(QStringLiteral("D100"), QStringLiteral("-0.25"));
    // 305419896 is 0x12345678. D102 takes the low word 0x5678 at byte offset 204 and D103 the high
    // word 0x1234 at 206. Likewise -0.25 is 0xBE800000, so D100 gets 0 and D101 gets 0xBE80.
    writeInPlace(QStringLiteral("D102"), QStringLiteral("305419896"));
    for (const char *address : {"D100", "D102"})
        QTRY_COMPARE_WITH_TIMEOUT(table->writeState(table->rowOf(QLatin1String(address))), VariableTable::WriteState::Acknowledged,
                                  kWaitMs);
    QCOMPARE(line.controller.wordAt(kDBase + 200), quint16(0x0000));
    QCOMPARE(line.controller.wordAt(kDBase + 202), quint16(0xBE80));
    QCOMPARE(line.controller.wordAt(kDBase + 204), quint16(0x5678));
    QCOMPARE(line.controller.wordAt(kDBase + 206), quint16(0x1234));
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D100")), QStringLiteral("-0.25"), kWaitMs);
    QSignalSpy rejected(table, &VariableTable::writeRejected);
    // "nan" is something the table displays, but it is not accepted as input.
    writeInPlace(QStringLiteral("D100"), QStringLiteral("nan"));
    QCOMPARE(rejected.count(), 1);
    QVERIFY(rejected.first().first().toString().contains(QStringLiteral("is not a 32-bit float")));

    // D10:2 as floats: two values, D10 to D13, in place of the two words.
    QTableView *view = m_window->tableView();
    const QModelIndex typeCell = table->index(table->rowOf(QStringLiteral("D10")), VariableTable::TypeColumn);
    view->edit(typeCell);
    QComboBox *choice = view->findChild<QComboBox *>(QStringLiteral("typeChoice"));
    QVERIFY(choice);
    QCOMPARE(choice->count(), 5);
    choice->setCurrentText(QStringLiteral("f32"));
    // Setting the text from code does not emit activated(), which Qt sends only for a user's
    // choice, so the test emits it to make the delegate commit.
    emit choice->activated(choice->currentIndex());
    // The count of 2 is kept but now counts floats, so the variable grows from D10 to D11 into D10
    // to D13, and its second row starts at D12.
    QTRY_COMPARE(table->texts().last(), QStringLiteral("D10:f32:2"));
    QCOMPARE(table->rowAddress(table->rowCount() - 1), QStringLiteral("D12"));
    // One that runs past the register's end is refused with the driver's words.
    addVariables({QStringLiteral("D7999")});
    // As f32 the value would also need D8000. setData() must return false and leave the variable
    // as it was, which is checked right after.
    QVERIFY(!table->setData(table->index(table->rowOf(QStringLiteral("D7999")), VariableTable::TypeColumn), QStringLiteral("f32"),
                            Qt::EditRole));
    QVERIFY(rejected.last().first().toString().contains(QStringLiteral("range:0~7999")));
    QCOMPARE(table->texts().last(), QStringLiteral("D7999"));
    QVERIFY(table->setData(table->index(table->rowOf(QStringLiteral("32CV200")), VariableTable::TypeColumn), QStringLiteral("i32"),
                           Qt::EditRole));
    // The 32CV entry was added fourth and keeps its place. Its plain text meant u32, so only the
    // changed type is spelled out.
    QCOMPARE(table->texts().at(3), QStringLiteral("32CV200:i32"));
}

// Follows a write whose reply never comes, from pending to failed, and then one that is made
// without any link.
void PanelTest::writesOnADeadLineShowFailedAndValuesStayUnread()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimOptions options;
    options.dropRate = 1;  // the controller hears but never answers
    SimulatedLine line(options);
    addVariables({QStringLiteral("D10"), QStringLiteral("D11")});
    // Enough retries that the write is seen waiting before it is given up.
    connectTo(line.port, 5);
    // D11 was added second, so it is row 1 in the checks below, and D10 is row 0.
    writeInPlace(QStringLiteral("D11"), QStringLiteral("77"));
    VariableTable *table = m_window->table();
    QCOMPARE(table->writeState(1), VariableTable::WriteState::Pending);
    QCOMPARE(table->data(table->index(1, VariableTable::WriteColumn), Qt::DisplayRole).toString(), QStringLiteral("pending"));
    QTRY_COMPARE_WITH_TIMEOUT(table->writeState(1), VariableTable::WriteState::Failed, kWaitMs);
    QCOMPARE(table->displayedValue(0), QStringLiteral("--"));
    QCOMPARE(table->displayedValue(1), QStringLiteral("--"));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->tracePane()->toPlainText().contains(QStringLiteral("failed (no reply)")), kWaitMs);
    QVERIFY(m_window->connectionBar()->findChild<QLabel *>(QStringLiteral("linkState"))->text().contains(QStringLiteral("link failed")));
    QVERIFY(m_window->connectionBar()->findChild<QLabel *>(QStringLiteral("failureCounts"))->text().contains(QStringLiteral("no reply")));
    // The controller did write: only its replies were lost, so "failed"
    // means "not confirmed", which is all a host can know.
    QCOMPARE(line.controller.wordAt(kDBase + 22), quint16(77));

    // Disconnecting lets go of the line; a write then fails at once.
    QSignalSpy closed(m_window.get(), &PanelWindow::linkClosed);
    QTest::mouseClick(m_window->connectionBar()->connectButton(), Qt::LeftButton);
    QVERIFY(closed.wait(kWaitMs));
    writeInPlace(QStringLiteral("D10"), QStringLiteral("1"));
    QCOMPARE(table->writeState(0), VariableTable::WriteState::Failed);
}

// Stops and restarts the server on the same pseudo-terminal, so the port stays open and the panel
// has to recover by itself, without a new connection. Compare the next test, where the line itself
// disappears.
void PanelTest::valuesOfALineThatStopsAnsweringGoStale()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimulatedLine line;
    line.controller.setWord(kDBase, 321);
    addVariables({QStringLiteral("D0")});
    connectTo(line.port, 1);
    VariableTable *table = m_window->table();
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(0), QStringLiteral("321"), kWaitMs);
    // The age is blank while the value is live and appears only when the value is no longer
    // current.
    QCOMPARE(table->data(table->index(0, VariableTable::AgeColumn), Qt::DisplayRole).toString(), QString());

    line.server->stop();
    // Once its read is given up the value is no longer shown, only how long
    // ago it was last read; the trend gets no more of it.
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(0), QStringLiteral("--"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(table->data(table->index(0, VariableTable::AgeColumn), Qt::DisplayRole)
                                 .toString()
                                 .endsWith(QStringLiteral(" s")),
                             kWaitMs);
    double value = 0;
    // Consumers of the numeric value, not only the display, must see that there is none at
    // present.
    QVERIFY(!table->value(0, &value));

    // Served again, it is live again.
    line.controller.setWord(kDBase, 322);
    QString error;
    QVERIFY2(line.server->start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(0), QStringLiteral("322"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(table->data(table->index(0, VariableTable::AgeColumn), Qt::DisplayRole).toString(),
                              QString(), kWaitMs);
    QVERIFY(table->value(0, &value));
    QCOMPARE(value, 322.0);
}

void PanelTest::valuesAreMarkedAtOnceWhenTheLinkIsLost()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    // Held by pointer so that the line can be destroyed in the middle of the test, with its server
    // and its end of the terminal.
    std::unique_ptr<SimulatedLine> line(new SimulatedLine);
    line->controller.setWord(kDBase, 321);
    addVariables({QStringLiteral("D0")});
    connectTo(line->port, 1);
    VariableTable *table = m_window->table();
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(0), QStringLiteral("321"), kWaitMs);

    // The controller's side of the pseudo-terminal goes away, as when the
    // simulator is killed.
    QSignalSpy closed(m_window.get(), &PanelWindow::linkClosed);
    line.reset();
    QVERIFY(closed.wait(kWaitMs));
    // Marked by the time the window hears of it, not by a later snapshot.
    QCOMPARE(table->displayedValue(0), QStringLiteral("--"));
    // A cell that shows "--" still offers a tooltip, so the user is not left with a bare dash.
    QVERIFY(!table->data(table->index(0, VariableTable::ValueColumn), Qt::ToolTipRole).toString().isEmpty());
    QVERIFY(table->data(table->index(0, VariableTable::AgeColumn), Qt::DisplayRole).toString().endsWith(QStringLiteral(" s")));
    double value = 0;
    QVERIFY(!table->value(0, &value));
}

void PanelTest::theTrendKeepsEveryRowFromTheStartAndBreaksAtAGap()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimulatedLine line;
    // 65534 is chosen for the last step: unsigned and signed views of it lie far apart, at 65534
    // and -2.
    line.controller.setWord(kDBase, 65534);
    addVariables({QStringLiteral("D0")});
    connectTo(line.port, 1);
    VariableTable *table = m_window->table();
    TrendChart *trend = m_window->trend();
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(0), QStringLiteral("65534"), kWaitMs);
    // Recorded although no row is selected.
    QTRY_VERIFY_WITH_TIMEOUT(trend->pointCount(QStringLiteral("D0")) >= 3, kWaitMs);

    line.server->stop();
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(0), QStringLiteral("--"), kWaitMs);
    // The spy starts when the value is already marked. One more snapshot must then be shown, so
    // the trend has met the missing value before its points are counted.
    QSignalSpy shown(m_window.get(), &PanelWindow::snapshotShown);
    QVERIFY(shown.wait(kWaitMs));
    // While the server is stopped no points are added, so any count above this one comes from
    // after the restart.
    const int beforeGap = trend->pointCount(QStringLiteral("D0"));
    QString error;
    QVERIFY2(line.server->start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(0), QStringLiteral("65534"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(trend->pointCount(QStringLiteral("D0")) > beforeGap, kWaitMs);

    // Selected now, its line shows the past in two pieces, not one joined
    // across the gap.
    m_window->tableView()->selectRow(0);
    // The newly selected row is looked at after the next snapshot, when the chart has had a chance
    // to draw it.
    QVERIFY(shown.wait(kWaitMs));
    // One piece from before the stop and one from after the restart. A count of 1 would mean that
    // a line was drawn across the time without data.
    QCOMPARE(trend->segmentCount(QStringLiteral("D0")), 2);

    // Signed, the whole history is drawn as the same samples in that view:
    // -2 throughout, no point left over from the unsigned one.
    m_window->findChild<QAction *>(QStringLiteral("signedValues"))->trigger();
    // Goes through every series on the chart, as the two pieces may be separate ones. The cast is
    // unchecked, so the chart may hold nothing but line series here.
    for (QtCharts::QAbstractSeries *series : trend->chart()->series()) {
        for (const QPointF &point : static_cast<QtCharts::QLineSeries *>(series)->points())
            QCOMPARE(point.y(), -2.0);
    }
}

// Saves a table and a connection, loads them into a second window, compares field by field, then
// saves from there and compares the bytes.
void PanelTest::aSavedFileLoadsBackTheSameTable()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("panel.json"));
    addVariables({QStringLiteral("D0:4"), QStringLiteral("X17:8"), QStringLiteral("32CV200:2"), QStringLiteral("SM8000")});
    // The poll interval, the fixed timeout and the word order all differ from their defaults of 0,
    // 0 and low word first. A field that the file forgot would come back as its default and be
    // noticed.
    PanelConnection connection;
    connection.builtInSimulator = false;
    connection.session.line.port = QStringLiteral("/dev/ttyUSB3");
    connection.session.line.baud = 9600;
    connection.session.line.dataBits = 7;
    connection.session.line.parity = 'E';
    connection.session.line.stopBits = 2;
    connection.session.retryLimit = 5;
    connection.session.maxFrameCount = 16;
    connection.session.timeoutMs = 250;
    connection.session.timeoutMarginMs = 80;
    connection.pollIntervalMs = 500;
    m_window->connectionBar()->setConnection(connection);
    m_window->setWordOrder(WordOrder::HighFirst);
    QVERIFY(m_window->saveSettings(path));

    // A separate window on the same driver, so nothing can appear to be loaded merely because it
    // was still there.
    PanelWindow loaded(m_driver.api());
    QVERIFY(loaded.loadSettings(path));
    QCOMPARE(loaded.table()->texts(), m_window->table()->texts());
    const PanelConnection back = loaded.connectionBar()->connection();
    QCOMPARE(back.builtInSimulator, false);
    QCOMPARE(back.session.line.port, connection.session.line.port);
    QCOMPARE(back.session.line.baud, 9600);
    QCOMPARE(back.session.line.dataBits, 7);
    QCOMPARE(back.session.line.parity, 'E');
    QCOMPARE(back.session.line.stopBits, 2);
    QCOMPARE(back.session.retryLimit, 5);
    QCOMPARE(back.session.maxFrameCount, 16);
    QCOMPARE(back.session.timeoutMs, 250);
    QCOMPARE(back.session.timeoutMarginMs, 80);
    QCOMPARE(back.pollIntervalMs, 500);
    QCOMPARE(loaded.table()->wordOrder(), WordOrder::HighFirst);
    // The menu's check mark is tested apart from the table's setting, as the two could fall out of
    // step on loading.
    QVERIFY(loaded.findChild<QAction *>(QStringLiteral("highWordFirst"))->isChecked());
    // The bar shows them, with the words for the special values.
    ConnectionBar *bar = m_window->connectionBar();
    QCOMPARE(bar->findChild<QSpinBox *>(QStringLiteral("pollInterval"))->text(), QStringLiteral("500 ms"));
    QCOMPARE(bar->findChild<QSpinBox *>(QStringLiteral("replyTimeout"))->text(), QStringLiteral("250 ms"));
    // A default connection holds 0 for both, which the spin boxes show as words. This overwrites
    // the first window's settings, so the second save below has to come from the loaded window.
    bar->setConnection(PanelConnection());
    QCOMPARE(bar->findChild<QSpinBox *>(QStringLiteral("pollInterval"))->text(), QStringLiteral("no pause"));
    QCOMPARE(bar->findChild<QSpinBox *>(QStringLiteral("replyTimeout"))->text(), QStringLiteral("adaptive"));
    // Saved again, it is the same file.
    const QString again = folder.filePath(QStringLiteral("again.json"));
    QVERIFY(loaded.saveSettings(again));
    QFile first(path), second(again);
    QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    // Equal bytes mean that loading lost nothing that saving writes, and that the order and layout
    // of the keys do not vary.
    QCOMPARE(second.readAll(), first.readAll());
}

void PanelTest::badFilesAreRefusedAndChangeNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // A complete and valid connection. Each row that uses it spoils one thing, so the message can
    // only be about that. Every search text used in replace() below must match in one place: ":3,"
    // finds the retries but not the frame count of 32.
    const QByteArray connection =
        R"("connection":{"port":"","baud":115200,"dataBits":8,"parity":"N","stopBits":1,"retries":3,"maxFrameCount":32,"timeoutMarginMs":50})";
    QTest::newRow("not JSON") << QByteArray("{\"version\":1,") << "not a JSON file";
    QTest::newRow("a list") << QByteArray("[1,2]") << "not a kzm-panel file";
    QTest::newRow("newer version") << QByteArray("{\"version\":2," + connection + ",\"variables\":[]}") << "version 1";
    QTest::newRow("no connection") << QByteArray("{\"version\":1,\"variables\":[]}") << "\"connection\" is missing";
    // Wraps the altered connection into a whole file: the version goes in front and an empty
    // variable list behind, so only the baud rate is at fault.
    QTest::newRow("baud as text")
        << QByteArray(connection).replace("115200", "\"9600\"").prepend("{\"version\":1,").append(",\"variables\":[]}")
        << "\"baud\" must be a whole number from 50 to 4000000";
    QTest::newRow("frame limit too large")
        << QByteArray(connection).replace(":32", ":65").prepend("{\"version\":1,").append(",\"variables\":[]}")
        << "\"maxFrameCount\" must be a whole number from 2 to 64";
    QTest::newRow("fractional retries")
        << QByteArray(connection).replace(":3,", ":2.5,").prepend("{\"version\":1,").append(",\"variables\":[]}")
        << "\"retries\" must be a whole number";
    QTest::newRow("bad parity")
        << QByteArray(connection).replace("\"N\"", "\"X\"").prepend("{\"version\":1,").append(",\"variables\":[]}")
        << "\"parity\" must be";
    QTest::newRow("variables not a list") << QByteArray("{\"version\":1," + connection + ",\"variables\":\"D0\"}")
                                          << "must be a list of addresses";
    // D1 is good and comes first. The file must still be refused as a whole, not loaded up to the
    // bad entry.
    QTest::newRow("an address the driver refuses")
        << QByteArray("{\"version\":1," + connection + ",\"variables\":[\"D1\",\"D9000\"]}")
        << "variable \"D9000\": Address Format:dddd, range:0~7999";
    // A JSON number is not turned into an address. It counts as an empty text, hence the empty
    // quotes in the message.
    QTest::newRow("a number for an address") << QByteArray("{\"version\":1," + connection + ",\"variables\":[5]}")
                                             << "variable \"\"";
    QTest::newRow("twice") << QByteArray("{\"version\":1," + connection + ",\"variables\":[\"D1\",\"D1\"]}")
                           << "listed twice";
    QTest::newRow("empty file") << QByteArray() << "not a JSON file";
    QTest::newRow("negative poll interval")
        << QByteArray(connection).replace("\"baud\"", "\"pollIntervalMs\":-5,\"baud\"").prepend("{\"version\":1,").append(",\"variables\":[]}")
        << "\"pollIntervalMs\" must be a whole number from 0 to 3600000";
    // One above the limit, so it is the bound itself that is tested, as with 65 for the frame
    // count.
    QTest::newRow("fixed timeout too long")
        << QByteArray(connection).replace("\"baud\"", "\"timeoutMs\":60001,\"baud\"").prepend("{\"version\":1,").append(",\"variables\":[]}")
        << "\"timeoutMs\" must be a whole number from 0 to 60000";
    QTest::newRow("unknown word order")
        << QByteArray("{\"version\":1,\"wordOrder\":\"middle\"," + connection + ",\"variables\":[]}")
        << "\"wordOrder\" must be \"low-first\" or \"high-first\"";
}

void PanelTest::badFilesAreRefusedAndChangeNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // The table is not empty beforehand, so a load that clears it before finding the error would
    // be noticed.
    addVariables({QStringLiteral("D7"), QStringLiteral("M1")});
    // Taken before the attempt and compared as JSON afterwards, which covers the connection, the
    // word order and the variables in one go.
    const PanelSettings before = m_window->settings();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed so that the content is on disk before the window reads it.
    file.close();

    QVERIFY(!m_window->loadSettings(path));
    // Exactly one message for one bad file, beginning with its path so that the user knows which
    // file is meant.
    QCOMPARE(m_reported.size(), 1);
    QVERIFY2(m_reported.first().contains(message), qPrintable(m_reported.first()));
    QVERIFY(m_reported.first().startsWith(path));
    QCOMPARE(settingsToJson(m_window->settings()), settingsToJson(before));

    QVERIFY(!m_window->loadSettings(folder.filePath(QStringLiteral("missing.json"))));
    QVERIFY(m_reported.last().contains(QStringLiteral("cannot read")));
    QCOMPARE(settingsToJson(m_window->settings()), settingsToJson(before));
}

// Uses its own window instead of the shared one. The label's first text is set before any language
// is chosen, so changing the language must also translate a state that has not changed since.
void PanelTest::theLinkStateComesInTheChosenLanguageFromTheStart()
{
    // As main() does for --lang zh: a new window, then its language.
    PanelWindow window(m_driver.api());
    window.setLanguage(PanelLanguage::Chinese);
    QLabel *state = window.connectionBar()->findChild<QLabel *>(QStringLiteral("linkState"));
    QCOMPARE(state->text(), QString::fromUtf8(u8"未连接"));
    window.setLanguage(PanelLanguage::English);
    QCOMPARE(state->text(), QStringLiteral("not connected"));
}

void PanelTest::withoutADisplayOneLineAndAStatus_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("qtOptions");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no display set") << "xcb" << "" << QStringList() << "no display is set";
    QTest::newRow("a display that is not there") << "xcb" << ":97" << QStringList() << "the display :97 did not answer";
    QTest::newRow("no such window system") << "nowhere" << ":97" << QStringList()
                                           << "the window system \"nowhere\" (QT_QPA_PLATFORM)";
    // Qt's own options, as --help-all lists them, are Qt's to take.
    QTest::newRow("no such window system asked for with -platform")
        << "offscreen" << ":97"
        << QStringList{QStringLiteral("-platform"), QStringLiteral("nowhere"), QStringLiteral("-style=fusion"),
                       QStringLiteral("-reverse")}
        << "the window system \"nowhere\" (-platform)";
}

// Starts the real program in a process of its own, because a missing display is fatal to Qt when
// the application object is made and would take this test program down with it.
void PanelTest::withoutADisplayOneLineAndAStatus()
{
    SKIP_ON_WINDOWS("no X display");
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QStringList, qtOptions);
    QFETCH(QString, reason);
    QProcess panel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("DISPLAY"), display);
    // Removed so that a Wayland session on the developer's machine cannot provide the display that
    // the test wants to be missing.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    panel.setProcessEnvironment(environment);
    panel.start(QStringLiteral(KZM_PANEL_BINARY),
                QStringList{QStringLiteral("--driver"), QStringLiteral(KZM_DRIVER_LIBRARY)} + qtOptions);
    QVERIFY(panel.waitForFinished(kWaitMs));
    // An abort inside Qt would count as a crash here. The panel must notice the missing display
    // first and leave on its own with status 1.
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(panel.readAllStandardError());
    // A single newline means a single line: none of Qt's own messages may stand beside the
    // panel's.
    QVERIFY2(error.startsWith(QStringLiteral("kzm-panel: cannot open a window: ")) && error.count(QLatin1Char('\n')) == 1,
             qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void PanelTest::screenshotWithLiveValuesAndATrend()
{
    // The built-in simulator counts in "D" 0 and runs a light through "M" 8 to 15.
    addVariables({QStringLiteral("D0"), QStringLiteral("M8:8"), QStringLiteral("D100:4"), QStringLiteral("32CV200"),
                  QStringLiteral("D110:f32"), QStringLiteral("D112:i32"), QStringLiteral("D114:u32")});
    connectTo(QString());
    VariableTable *table = m_window->table();
    QTRY_VERIFY_WITH_TIMEOUT(valueOf(QStringLiteral("D0")) != QStringLiteral("--"), kWaitMs);
    // Written to D100 to D103, whose last digit is the index. The -2 goes to D103, where it is
    // used again for the signed view.
    const QStringList written{QStringLiteral("12"), QStringLiteral("345"), QStringLiteral("6789"), QStringLiteral("-2")};
    for (int i = 0; i < written.size(); ++i)
        writeInPlace(QStringLiteral("D10%1").arg(i), written[i]);
    writeInPlace(QStringLiteral("D110"), QStringLiteral("21.75"));
    writeInPlace(QStringLiteral("D112"), QStringLiteral("-100000"));
    writeInPlace(QStringLiteral("D114"), QStringLiteral("305419896"));
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D110")), QStringLiteral("21.75"), kWaitMs);
    // D103 was not the last write, but its state and value are needed next: the switch to signed
    // is only meaningful once -2 has been stored.
    QTRY_COMPARE_WITH_TIMEOUT(table->writeState(table->rowOf(QStringLiteral("D103"))), VariableTable::WriteState::Acknowledged,
                              kWaitMs);
    // Signed, -2 reads back as it was written.
    QAction *signedValues = m_window->findChild<QAction *>(QStringLiteral("signedValues"));
    QVERIFY(signedValues);
    signedValues->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D103")), QStringLiteral("-2"), kWaitMs);
    m_window->tableView()->selectRow(0);
    // Waits for enough points that the picture shows a real curve and the time axis has a span
    // worth checking.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->trend()->pointCount(QStringLiteral("D0")) >= 50, kWaitMs);

    // The title names the span that the time axis shows.
    TrendChart *trend = m_window->trend();
    // value(0) gives null when there is no horizontal axis, so the check after it fails cleanly
    // where an index would not.
    const auto *time = qobject_cast<QtCharts::QValueAxis *>(trend->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(time);
    // Time is counted back from now, so the axis ends at 0 and starts below it. With a minimum of
    // -30 the title must end in ", last 30 s".
    QCOMPARE(time->max(), 0.0);
    QVERIFY2(trend->chart()->title().endsWith(QStringLiteral(", last %1 s").arg(-time->min())),
             qPrintable(trend->chart()->title() + QStringLiteral(" against %1").arg(time->min())));

    // Tall enough for every row.
    m_window->resize(1280, 800);
    // Lets the layout and the chart settle at the new size before the window is painted into an
    // image.
    QTest::qWait(300);
    const QImage shot = m_window->grab().toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(KZM_PANEL_SCREENSHOT)));
}

// Each port with its description in the list; a picked one is its name
// alone, and a port named in a file picks its entry again.
void PanelTest::thePortPickerShowsWhatTheSystemCallsEachPort()
{
    ConnectionBar *bar = m_window->connectionBar();
    QComboBox *picker = bar->findChild<QComboBox *>(QStringLiteral("port"));
    QVERIFY(picker);
    // Entry 0 is not a port, so a single entry means that there is nothing to check. Whether this
    // test runs depends on the machine.
    if (picker->count() < 2)
        QSKIP("this machine has no serial port");
    for (int i = 1; i < picker->count(); ++i) {
        // The bare port name is stored with the item, while the visible text begins with it and
        // may go on with a description. The connection must carry the name and not the text.
        const QString name = picker->itemData(i).toString();
        QVERIFY2(!name.isEmpty() && picker->itemText(i).startsWith(name), qPrintable(picker->itemText(i)));
        picker->setCurrentIndex(i);
        QCOMPARE(bar->connection().builtInSimulator, false);
        QCOMPARE(bar->connection().session.line.port, name);
    }
    PanelConnection listed = bar->connection();
    // Moves away from the last port first. Otherwise the picker would already stand where
    // setConnection() has to bring it, and the check would prove nothing.
    picker->setCurrentIndex(0);
    bar->setConnection(listed);
    QCOMPARE(picker->currentIndex(), picker->count() - 1);
    // A name that is not in the list is taken as typed, so lines the system does not list, such as
    // pseudo-terminals, can be opened too.
    picker->setEditText(QStringLiteral("/tmp/typed-line"));
    QCOMPARE(bar->connection().session.line.port, QStringLiteral("/tmp/typed-line"));
}

// A file of an earlier panel, without the keys added since, loads with
// their defaults.
void PanelTest::aFileOfAnEarlierPanelLoadsWithTheDefaults()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("old.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Without "timeoutMs", "pollIntervalMs" and "wordOrder". The keys that are present must still
    // be honoured, which the baud rate of 9600 confirms.
    file.write(R"({"version":1,"connection":{"port":"/dev/ttyUSB1","baud":9600,"dataBits":8,"parity":"E","stopBits":1,)"
               R"("retries":2,"maxFrameCount":32,"timeoutMarginMs":50},"variables":["D100:u32"]})");
    file.close();
    // Set away from the default first: a missing key has to reset the order, not leave the one
    // that happens to be in use.
    m_window->setWordOrder(WordOrder::HighFirst);
    QVERIFY(m_window->loadSettings(path));
    const PanelConnection connection = m_window->connectionBar()->connection();
    QCOMPARE(connection.session.line.baud, 9600);
    QCOMPARE(connection.session.timeoutMs, 0);
    QCOMPARE(connection.pollIntervalMs, 0);
    QCOMPARE(m_window->table()->wordOrder(), WordOrder::LowFirst);
}

void PanelTest::saveAddsJsonWhenTheNameHasNoSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no suffix") << "line4" << "line4.json";
    // A trailing dot is not a suffix. It must not lead to a name with two dots.
    QTest::newRow("a dot at the end") << "line4." << "line4.json";
    QTest::newRow(".json given") << "line4.json" << "line4.json";
    QTest::newRow("a suffix of the user's") << "line4.panel" << "line4.panel";
}

void PanelTest::saveAddsJsonWhenTheNameHasNoSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QTemporaryDir folder;
    // Takes the place of the file dialog and answers with the name the user would have typed. It
    // captures locals by reference, so it may be called only while this function runs.
    m_window->setFileChooser([&](PanelWindow::FileUse use, const QString &, const QString &) {
        return use == PanelWindow::FileUse::SaveSettings ? folder.filePath(typed) : QString();
    });
    addVariables({QStringLiteral("D7")});
    QAction *save = nullptr;
    for (QAction *action : m_window->findChildren<QAction *>()) {
        // Save is found by the platform's standard shortcut, so the test also fails if the
        // shortcut is dropped or changed.
        if (action->shortcut() == QKeySequence(QKeySequence::Save))
            save = action;
    }
    QVERIFY(save);
    save->trigger();
    QVERIFY2(QFile::exists(folder.filePath(saved)), qPrintable(QDir(folder.path()).entryList(QDir::Files).join(QLatin1Char(' '))));
    // The only file in the folder, so nothing was left under the name as typed or as a temporary
    // file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    QCOMPARE(m_reported, QStringList());
}

// D100 and D101 hold one 32-bit value; the setting says which word is the
// low one, for what is read and for what is written.
void PanelTest::theWordOrderSwapsBothWordsOfReadsAndWrites()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimulatedLine line;
    line.controller.setWord(kDBase + 200, 0x0001);
    line.controller.setWord(kDBase + 202, 0x0002);
    addVariables({QStringLiteral("D100:u32"), QStringLiteral("D0")});
    connectTo(line.port);
    VariableTable *table = m_window->table();
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D100")), QStringLiteral("131073"), kWaitMs);  // 0x00020001
    QAction *highFirst = m_window->findChild<QAction *>(QStringLiteral("highWordFirst"));
    QVERIFY(highFirst);
    // The controller's memory does not change here. The same two words, 1 and 2, become 0x00010002
    // once the first is taken as the high one.
    highFirst->trigger();
    // Never the value in the old order under the new one.
    QVERIFY(valueOf(QStringLiteral("D100")) != QStringLiteral("131073"));
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D100")), QStringLiteral("65538"), kWaitMs);  // 0x00010002
    QVERIFY(table->data(table->index(0, VariableTable::TypeColumn), Qt::ToolTipRole).toString().contains(QStringLiteral("high word first")));
    writeInPlace(QStringLiteral("D100"), QStringLiteral("305419896"));  // 0x12345678
    QTRY_COMPARE_WITH_TIMEOUT(table->writeState(0), VariableTable::WriteState::Acknowledged, kWaitMs);
    QCOMPARE(line.controller.wordAt(kDBase + 200), quint16(0x1234));
    QCOMPARE(line.controller.wordAt(kDBase + 202), quint16(0x5678));
    // Variables added later take the setting too, and the file keeps it.
    addVariables({QStringLiteral("D102:i32")});
    // A variable carries the order with it, so one added after the switch must get the present
    // setting and not the default.
    QCOMPARE(table->variables().last().wordOrder, WordOrder::HighFirst);
    QCOMPARE(m_window->settings().wordOrder, WordOrder::HighFirst);
}

// A pause after each pass: passes come no faster than the interval, where
// without a pause they come hundreds a second.
void PanelTest::thePollIntervalRestsTheLineBetweenPasses()
{
    addVariables({QStringLiteral("D0")});
    ConnectionBar *bar = m_window->connectionBar();
    // Set in the bar before connecting; connectTo() reads the connection back from the bar and so
    // keeps it.
    bar->findChild<QSpinBox *>(QStringLiteral("pollInterval"))->setValue(400);
    QCOMPARE(bar->connection().pollIntervalMs, 400);
    connectTo(QString());
    VariableTable *table = m_window->table();
    QTRY_VERIFY_WITH_TIMEOUT(table->passes() >= 1, kWaitMs);
    QElapsedTimer clock;
    clock.start();
    // Read after the clock has started, so passes that finished earlier do not count towards the
    // three.
    const quint64 first = table->passes();
    QTRY_VERIFY_WITH_TIMEOUT(table->passes() >= first + 3, kWaitMs);
    // Three more passes took two whole pauses at least, begun after the
    // clock started (the first may have begun before).
    QVERIFY2(clock.elapsed() >= 2 * 400, qPrintable(QString::number(clock.elapsed())));
    // A write does not wait for the pause to end.
    writeInPlace(QStringLiteral("D0"), QStringLiteral("7"));
    QTRY_COMPARE_WITH_TIMEOUT(table->writeState(0), VariableTable::WriteState::Acknowledged, kWaitMs);
}

void PanelTest::theLogHoldsKzmHostsCsvRowsForEachPass()
{
    SKIP_ON_WINDOWS("no pseudo-terminal");
    SimulatedLine line;
    // Distinct values in D5 and D100, while D7000 and D7001 are left untouched and must be logged
    // as a plain 0 with status ok, not as missing.
    line.controller.setWord(kDBase + 2 * 5, 4660);
    line.controller.setWord(kDBase + 2 * 100, 0x7960);  // -100000, low word first
    line.controller.setWord(kDBase + 2 * 101, 0xFFFE);
    addVariables({QStringLiteral("D5"), QStringLiteral("D100:i32"), QStringLiteral("D7000:2")});
    QTemporaryDir folder;
    // Answers with a name that has no suffix. The log is later looked for as line4.csv, so the
    // panel has to add the suffix.
    m_window->setFileChooser([&](PanelWindow::FileUse use, const QString &, const QString &) {
        return use == PanelWindow::FileUse::Log ? folder.filePath(QStringLiteral("line4")) : QString();
    });
    QAction *logAction = m_window->findChild<QAction *>(QStringLiteral("logToFile"));
    QVERIFY(logAction);
    // Logging starts before the link, so the first records may hold no values yet. That is why
    // only the last pass is compared in full.
    logAction->trigger();
    QVERIFY(m_window->isLogging());
    QVERIFY(logAction->isChecked());
    connectTo(line.port);
    QTRY_COMPARE_WITH_TIMEOUT(valueOf(QStringLiteral("D100")), QStringLiteral("-100000"), kWaitMs);
    // A record for each snapshot that follows a pass: three more of them.
    QSignalSpy shown(m_window.get(), &PanelWindow::snapshotShown);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 3, kWaitMs);
    // The same action switches logging off again. The file is read only afterwards, when no more
    // records are being added.
    logAction->trigger();
    QVERIFY(!m_window->isLogging());

    QFile log(folder.filePath(QStringLiteral("line4.csv")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QStringLiteral("time,address,value,status,reason"));
    // Four rows a pass, in the table's order; every pass after the first
    // value holds the controller's values.
    QVERIFY2(lines.size() >= 1 + 4 * 3 && (lines.size() - 1) % 4 == 0, qPrintable(lines.join(QLatin1Char('\n'))));
    const QStringList last = lines.mid(lines.size() - 4);
    const QStringList expected{QStringLiteral("D5,4660,ok,"), QStringLiteral("D100,-100000,ok,"), QStringLiteral("D7000,0,ok,"),
                               QStringLiteral("D7001,0,ok,")};
    for (int i = 0; i < 4; ++i) {
        // The first comma ends the time stamp. It is cut off because it varies, and the rest of
        // the row can then be compared exactly.
        const int comma = last[i].indexOf(QLatin1Char(','));
        QCOMPARE(last[i].mid(comma + 1), expected[i]);
        const QDateTime time = QDateTime::fromString(last[i].left(comma), Qt::ISODateWithMs);
        // A stamp without its UTC mark would parse as local time and still be valid, so the time
        // zone is checked as well.
        QVERIFY2(time.isValid() && time.timeSpec() == Qt::UTC, qPrintable(last[i]));
        QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    }
    // Logging again to the same file appends, under the one header.
    QVERIFY(m_window->startLog(log.fileName()));
    // Only snapshots of the second logging session count from here.
    shown.clear();
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 2, kWaitMs);
    m_window->stopLog();
    // Closed and opened again so that reading starts at the beginning and includes what was
    // appended.
    log.close();
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(log.readAll());
    QCOMPARE(all.count(QStringLiteral("time,address")), 1);
    QVERIFY(all.count(QLatin1Char('\n')) > lines.size());
    // A log that cannot be opened is said, and nothing is logging.
    QVERIFY(!m_window->startLog(folder.filePath(QStringLiteral("no/such/folder/x.csv"))));
    // The action must not stay checked when logging did not start, or the menu would claim a log
    // that is not being written.
    QVERIFY(!logAction->isChecked());
    QCOMPARE(m_reported.size(), 1);
}

// At 1280x800 the table shows many rows at the text's height, the value
// column only as wide as a value; the splitters stay where the user left
// them, in the next window too.
void PanelTest::theGridShowsManyRowsAndTheLayoutIsRemembered()
{
    SKIP_ON_WINDOWS("no window laid out");
    addVariables({QStringLiteral("D0:60")});
    m_window->resize(1280, 800);
    QTRY_COMPARE(m_window->size(), QSize(1280, 800));
    QTableView *view = m_window->tableView();
    const int rowHeight = view->rowHeight(0);
    QVERIFY2(rowHeight <= view->fontMetrics().height() + 10, qPrintable(QString::number(rowHeight)));
    const int visibleRows = view->viewport()->height() / rowHeight;
    QVERIFY2(visibleRows >= 20, qPrintable(QString::number(visibleRows)));
    const int valueWidth = view->columnWidth(VariableTable::ValueColumn);
    QVERIFY2(valueWidth < m_window->width() / 8, qPrintable(QString::number(valueWidth)));
    // The longest whole number a row can show is the lowest signed 32-bit value, so the column
    // must be at least as wide as that text.
    QVERIFY(valueWidth >= view->fontMetrics().horizontalAdvance(QStringLiteral("-2147483648")));
    // Every column is in view: the table's pane is wide enough for them.
    int columns = 0;
    for (int c = 0; c < VariableTable::ColumnCount; ++c)
        columns += view->columnWidth(c);
    QVERIFY2(columns <= view->viewport()->width(), qPrintable(QStringLiteral("%1 %2").arg(columns).arg(view->viewport()->width())));

    m_window->tableSplitter()->setSizes({700, 560});
    m_window->trendSplitter()->setSizes({300, 340});
    // Read back instead of comparing with the sizes asked for, because a splitter scales them to
    // the room it has and respects minimum sizes.
    const QList<int> table = m_window->tableSplitter()->sizes();
    const QList<int> trend = m_window->trendSplitter()->sizes();
    // The first window has to be gone before the next is made, so that its layout has been stored
    // by then.
    m_window.reset();
    PanelWindow next(m_driver.api());
    // The same size as before, or the splitters would share out a different width and height and
    // could not be compared.
    next.resize(1280, 800);
    next.show();
    QTRY_COMPARE(next.size(), QSize(1280, 800));
    QCOMPARE(next.tableSplitter()->sizes(), table);
    QCOMPARE(next.trendSplitter()->sizes(), trend);
}

// --lang zh: Qt's own buttons from Qt's catalogue, and the trace's words.
void PanelTest::qtsOwnTextsAndTheTraceComeInChinese()
{
    // The language is switched before the message box is made, since its button texts are taken
    // when the buttons are created. The box is never shown.
    m_window->setLanguage(PanelLanguage::Chinese);
    QMessageBox question(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.button(QMessageBox::Yes)->text(), QString::fromUtf8(u8"是(&Y)"));
    QCOMPARE(question.button(QMessageBox::No)->text(), QString::fromUtf8(u8"否(&N)"));
    addVariables({QStringLiteral("D0")});
    connectTo(QString());
    // The simulator's D0 counts upwards, so a read of 1 passes by only briefly. The trace has to
    // keep that line long enough for the repeated check to find it.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->tracePane()->toPlainText().contains(QString::fromUtf8(u8" = 1 成功")), kWaitMs);
    QVERIFY(m_window->tracePane()->toPlainText().startsWith(QString::fromUtf8(u8"跟踪：")));
}

// Tests run in the order in which the class declares them, so it does not matter that one is
// defined after this line. The macro makes the application object before the first test. The
// included moc output below is needed because the class with Q_OBJECT lives in this source file.
QTEST_MAIN(PanelTest)
// No line of the test's own: the panel's built-in simulator, on Windows
// the in-memory line in front of it.
void PanelTest::theBuiltInSimulatorShowsLiveValuesAndAcknowledgesWrites()
{
    addVariables({QStringLiteral("D0"), QStringLiteral("D10")});
    connectTo(QString());
    VariableTable *table = m_window->table();
    // D0 counts up on its own.
    QTRY_VERIFY_WITH_TIMEOUT(table->displayedValue(0).toInt() > 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(1), QStringLiteral("0"), kWaitMs);
    writeInPlace(QStringLiteral("D10"), QStringLiteral("1234"));
    QTRY_COMPARE_WITH_TIMEOUT(table->writeState(1), VariableTable::WriteState::Acknowledged, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(table->displayedValue(1), QStringLiteral("1234"), kWaitMs);
}

#include "panel_test.moc"
