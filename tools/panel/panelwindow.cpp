#include "panelwindow.h"

#include "connectionbar.h"
#include "linkworker.h"
#include "trendchart.h"
#include "variableeditor.h"
#include "variabletable.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

namespace {

// Lines the trace pane keeps; older ones scroll away.
constexpr int kTraceLines = 2000;
constexpr int kStatusMs = 8000;

// The layout file's keys.
const char kTableSplitterKey[] = "layout/tableSplitter";
const char kTrendSplitterKey[] = "layout/trendSplitter";

// `path` with `suffix` added when the user gave the file no suffix of its own.
QString withSuffix(const QString &path, const char *suffix)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + (path.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + QLatin1String(suffix);
}

// The widest text a value cell shows in any view: a 32-bit signed number,
// the longest of them (a float's "-3.40282e+38" is as long).
const char kWidestValue[] = "-2147483648";

// Fills an editor once, when it opens: the view refreshes open editors on
// every change of their cell, and live values change ten times a second,
// which would undo what the user is typing.
class ValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The mark sits on the editor itself, so each newly opened editor is filled once from the
    // model and later refreshes leave its text alone.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        static const char kFilled[] = "kzmFilled";
        if (editor->property(kFilled).toBool())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
        editor->setProperty(kFilled, true);
    }
};

// A row's type, chosen from those its register takes; the choice applies
// at once.
class TypeDelegate : public QStyledItemDelegate
{
public:
    TypeDelegate(const VariableTable *table, QObject *parent) : QStyledItemDelegate(parent), m_table(table) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        QComboBox *box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("typeChoice"));
        box->addItems(m_table->typeChoices(index.row()));
        connect(box, QOverload<int>::of(&QComboBox::activated), box, [this, box] {
            emit const_cast<TypeDelegate *>(this)->commitData(box);
            emit const_cast<TypeDelegate *>(this)->closeEditor(box);
        });
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        QComboBox *box = static_cast<QComboBox *>(editor);
        box->setCurrentText(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText(), Qt::EditRole);
    }

private:
    const VariableTable *m_table;
};

} // namespace

PanelWindow::PanelWindow(const DriverApi &api, QWidget *parent)
    : QMainWindow(parent),
      m_api(api),
      m_worker(new LinkWorker(api)),
      m_bar(new ConnectionBar),
      m_editor(new VariableEditor(api)),
      m_table(new VariableTable(api, this)),
      m_view(new QTableView),
      m_trend(new TrendChart),
      m_trace(new QPlainTextEdit),
      m_tableSplitter(new QSplitter(Qt::Horizontal)),
      m_trendSplitter(new QSplitter(Qt::Vertical))
{
    m_report = [this](const QString &message) { QMessageBox::warning(this, windowTitle(), message); };
    m_chooseFile = [this](FileUse use, const QString &title, const QString &filter) {
        QFileDialog dialog(this, title, QString(), filter);
        const bool saving = use != FileUse::OpenSettings;
        dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The dialog adds it before it asks whether to replace a file.
        dialog.setDefaultSuffix(use == FileUse::Log ? QStringLiteral("csv") : QStringLiteral("json"));
        // Appending to a log is what a log does: no question for it.
        if (use == FileUse::Log)
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    m_worker->moveToThread(&m_linkThread);
    m_linkThread.setObjectName(QStringLiteral("link"));
    m_linkThread.start();

    m_view->setModel(m_table);
    m_view->setItemDelegate(new ValueDelegate(m_view));
    m_view->setItemDelegateForColumn(VariableTable::TypeColumn, new TypeDelegate(m_table, m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    // A dense grid: rows of the text's height, columns as wide as what
    // they hold, the value column as wide as the widest value of any type,
    // so that it does not jump as values change; the rest of the width
    // goes to the trend beside it.
    QHeaderView *columns = m_view->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(VariableTable::ValueColumn, QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    const int cellMargins = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1) + 8;
    columns->resizeSection(VariableTable::ValueColumn,
                           m_view->fontMetrics().horizontalAdvance(QLatin1String(kWidestValue)) + cellMargins);
    QHeaderView *rows = m_view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(m_view->fontMetrics().height()
                                + 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, m_view) + 1));
    rows->hide();
    m_view->setWordWrap(false);
    m_trace->setReadOnly(true);
    QScrollBar *traceBar = m_trace->verticalScrollBar();
    connect(traceBar, &QScrollBar::actionTriggered, this,
            [this, traceBar] { m_traceFollows = traceBar->sliderPosition() >= traceBar->maximum(); });
    m_trace->setMaximumBlockCount(kTraceLines);
    m_trace->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_trace->setFont(QFont(QStringLiteral("monospace"), 8));

    QWidget *top = new QWidget;
    QVBoxLayout *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(m_editor);
    topLayout->addWidget(m_view);
    // The table the whole height on the left, the trend over the trace on
    // the right; the user moves both splitters, and they stay where left.
    m_tableSplitter->setObjectName(QStringLiteral("tableSplitter"));
    m_trendSplitter->setObjectName(QStringLiteral("trendSplitter"));
    m_trendSplitter->addWidget(m_trend);
    m_trendSplitter->addWidget(m_trace);
    m_trendSplitter->setStretchFactor(0, 3);
    m_trendSplitter->setStretchFactor(1, 1);
    m_tableSplitter->addWidget(top);
    m_tableSplitter->addWidget(m_trendSplitter);
    m_tableSplitter->setStretchFactor(0, 0);
    m_tableSplitter->setStretchFactor(1, 1);
    for (QSplitter *splitter : {m_tableSplitter, m_trendSplitter})
        splitter->setChildrenCollapsible(false);
    QWidget *central = new QWidget;
    QVBoxLayout *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->addWidget(m_bar);
    layout->addWidget(m_tableSplitter, 1);
    setCentralWidget(central);
    buildMenus();
    // A laptop's screen, or as much as a smaller one has.
    resize(QSize(1280, 800).boundedTo(screen()->availableSize()));
    // The table's pane as wide as the editor above it needs; the trend
    // takes the rest.
    const int tableWidth = m_editor->sizeHint().width();
    m_tableSplitter->setSizes({tableWidth, width() - tableWidth});
    m_trendSplitter->setSizes({460, 200});
    restoreLayout();

    connect(m_bar, &ConnectionBar::connectRequested, this, &PanelWindow::connectLink);
    connect(m_bar, &ConnectionBar::disconnectRequested, this, &PanelWindow::disconnectLink);
    connect(m_editor, &VariableEditor::variablesAdded, this, [this](const QVector<Variable> &variables) {
        for (const Variable &variable : variables)
            m_table->addVariable(variable);
    });
    connect(m_editor, &VariableEditor::removeRequested, this, &PanelWindow::removeSelected);
    connect(m_table, &VariableTable::listChanged, this, &PanelWindow::sendVariables);
    connect(m_table, &VariableTable::listChanged, this, &PanelWindow::trackSelection);
    connect(m_table, &VariableTable::writeRejected, this,
            [this](const QString &message) { statusBar()->showMessage(message, kStatusMs); });
    connect(m_table, &VariableTable::writeRequested, this, [this](int writeId, const WriteItem &item) {
        if (!m_connected) {
            m_table->setWriteState(writeId, VariableTable::WriteState::Failed);
            statusBar()->showMessage(tr("Not connected: nothing was written"), kStatusMs);
            return;
        }
        QMetaObject::invokeMethod(m_worker, [worker = m_worker, writeId, item] { worker->write(writeId, item); });
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PanelWindow::trackSelection);
    connect(m_worker, &LinkWorker::opened, this, &PanelWindow::opened);
    connect(m_worker, &LinkWorker::closed, this, &PanelWindow::closed);
    connect(m_worker, &LinkWorker::snapshot, this, &PanelWindow::showSnapshot);
    connect(m_worker, &LinkWorker::writeDone, this, [this](int writeId, bool acknowledged) {
        m_table->setWriteState(writeId, acknowledged ? VariableTable::WriteState::Acknowledged
                                                     : VariableTable::WriteState::Failed);
    });
    setLanguage(PanelLanguage::English);
}

PanelWindow::~PanelWindow()
{
    saveLayout();
    // An editor still open commits as the window goes; nothing is sent then.
    m_table->disconnect(this);
    // The worker lets go of the line on its own thread, then the thread ends.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_linkThread.quit();
    m_linkThread.wait();
}

namespace {

QString g_layoutFile;

} // namespace

QString PanelWindow::layoutFile()
{
    return g_layoutFile.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/layout.ini")
                                  : g_layoutFile;
}

void PanelWindow::setLayoutFile(const QString &path)
{
    g_layoutFile = path;
}

void PanelWindow::restoreLayout()
{
    const QSettings layout(layoutFile(), QSettings::IniFormat);
    m_tableSplitter->restoreState(layout.value(QLatin1String(kTableSplitterKey)).toByteArray());
    m_trendSplitter->restoreState(layout.value(QLatin1String(kTrendSplitterKey)).toByteArray());
}

void PanelWindow::saveLayout() const
{
    QSettings layout(layoutFile(), QSettings::IniFormat);
    layout.setValue(QLatin1String(kTableSplitterKey), m_tableSplitter->saveState());
    layout.setValue(QLatin1String(kTrendSplitterKey), m_trendSplitter->saveState());
}

void PanelWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QString());
    m_open = m_fileMenu->addAction(QString(), this, &PanelWindow::chooseAndLoad, QKeySequence::Open);
    m_save = m_fileMenu->addAction(QString(), this, &PanelWindow::chooseAndSave, QKeySequence::Save);
    m_fileMenu->addSeparator();
    m_logToFile = m_fileMenu->addAction(QString());
    m_logToFile->setObjectName(QStringLiteral("logToFile"));
    m_logToFile->setCheckable(true);
    connect(m_logToFile, &QAction::triggered, this, &PanelWindow::chooseLog);
    m_fileMenu->addSeparator();
    m_quit = m_fileMenu->addAction(QString(), this, &QWidget::close, QKeySequence::Quit);
    m_viewMenu = menuBar()->addMenu(QString());
    // Words and 32-bit values as unsigned or signed numbers or in hex: a
    // value written as -2 reads back as 65534 unsigned, -2 signed.
    QActionGroup *formats = new QActionGroup(this);
    const struct {
        QAction **action;
        VariableTable::NumberFormat format;
        const char *name;
    } kFormats[] = {{&m_unsigned, VariableTable::NumberFormat::Unsigned, "unsignedValues"},
                    {&m_signed, VariableTable::NumberFormat::Signed, "signedValues"},
                    {&m_hex, VariableTable::NumberFormat::Hex, "hexValues"}};
    for (const auto &entry : kFormats) {
        QAction *action = m_viewMenu->addAction(QString());
        action->setObjectName(QLatin1String(entry.name));
        action->setCheckable(true);
        formats->addAction(action);
        const VariableTable::NumberFormat format = entry.format;
        connect(action, &QAction::triggered, m_table, [this, format] {
            m_table->setNumberFormat(format);
            m_trend->setSigned(format == VariableTable::NumberFormat::Signed);
            m_trend->advance(QDateTime::currentMSecsSinceEpoch());
        });
        *entry.action = action;
    }
    m_unsigned->setChecked(true);
    // The words of a 32-bit value in two word registers (D100:f32 in D100
    // and D101): low word first, as the controller keeps its own 32-bit
    // counters, unless the program on it keeps them the other way.
    m_viewMenu->addSeparator();
    QActionGroup *orders = new QActionGroup(this);
    m_lowWordFirst = m_viewMenu->addAction(QString(), this, [this] { setWordOrder(WordOrder::LowFirst); });
    m_highWordFirst = m_viewMenu->addAction(QString(), this, [this] { setWordOrder(WordOrder::HighFirst); });
    m_lowWordFirst->setObjectName(QStringLiteral("lowWordFirst"));
    m_highWordFirst->setObjectName(QStringLiteral("highWordFirst"));
    for (QAction *action : {m_lowWordFirst, m_highWordFirst}) {
        action->setCheckable(true);
        orders->addAction(action);
    }
    m_lowWordFirst->setChecked(true);
    m_languageMenu = menuBar()->addMenu(QString());
    QActionGroup *languages = new QActionGroup(this);
    // Each language is named in itself, so that either can be found.
    m_english = m_languageMenu->addAction(QStringLiteral("English"));
    m_chinese = m_languageMenu->addAction(QStringLiteral("中文"));
    for (QAction *action : {m_english, m_chinese}) {
        action->setCheckable(true);
        languages->addAction(action);
    }
    connect(m_english, &QAction::triggered, this, [this] { setLanguage(PanelLanguage::English); });
    connect(m_chinese, &QAction::triggered, this, [this] { setLanguage(PanelLanguage::Chinese); });
}

void PanelWindow::setLanguage(PanelLanguage::Language language)
{
    if (!m_language.apply(language))
        statusBar()->showMessage(QStringLiteral("Translation files not found; texts stay in English"), kStatusMs);
    else if (language == PanelLanguage::Chinese && !m_language.qtBaseTranslated())
        statusBar()->showMessage(tr("Qt's translations (qtbase_zh_CN.qm) not found; its buttons and dialogs stay in English"),
                                 kStatusMs);
    (language == PanelLanguage::Chinese ? m_chinese : m_english)->setChecked(true);
    m_table->setLanguage(language);
    m_editor->setLanguage(language);
    // Installing a translator sends LanguageChange; retranslating here as well
    // covers English, where nothing may have been installed.
    retranslate();
}

void PanelWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

void PanelWindow::retranslate()
{
    setWindowTitle(tr("kzm-panel"));
    m_fileMenu->setTitle(tr("&File"));
    m_open->setText(tr("&Open settings..."));
    m_save->setText(tr("&Save settings..."));
    m_logToFile->setText(tr("&Log to CSV file..."));
    m_quit->setText(tr("&Quit"));
    m_viewMenu->setTitle(tr("&View"));
    m_unsigned->setText(tr("&Unsigned values"));
    m_signed->setText(tr("&Signed values"));
    m_hex->setText(tr("&Hexadecimal values"));
    m_lowWordFirst->setText(tr("32-bit values &low word first"));
    m_highWordFirst->setText(tr("32-bit values hi&gh word first"));
    m_languageMenu->setTitle(tr("&Language"));
    m_trace->setPlaceholderText(tr("Trace: every request and reply, with the kind of each failure"));
    m_bar->retranslate();
    m_editor->retranslate();
    m_table->retranslate();
    m_trend->retranslate();
}

void PanelWindow::connectLink()
{
    if (m_connected)
        return;
    m_bar->setBusy(tr("connecting..."));
    m_table->forgetValues();
    // The settings and the list are copied on this thread, as the worker may not touch widgets.
    // setVariables() is called first, so that open() finds the list to build its read list from.
    const PanelConnection connection = m_bar->connection();
    const quint64 generation = m_table->generation();
    const QVector<Variable> variables = m_table->variables();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, connection, generation, variables] {
        worker->setVariables(generation, variables);
        worker->open(connection);
    });
}

// The worker serves its queued writes before it lets go, so m_connected stays true until closed()
// arrives. A write requested in between is still posted; if it reaches the worker after the
// session has ended, it comes back as failed.
void PanelWindow::disconnectLink()
{
    if (!m_connected)
        return;
    m_bar->setBusy(tr("disconnecting..."));
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->close(); });
}

// On a failed start the worker may have sent closed() with an empty reason just before. The error
// is shown after it and so is the one that stays.
void PanelWindow::opened(bool ok, const QString &error)
{
    m_connected = ok;
    m_bar->setConnected(ok);
    if (!ok) {
        m_bar->showClosed(error);
        report(tr("Cannot connect: %1").arg(error));
    }
    emit linkOpened(ok);
}

void PanelWindow::closed(const QString &reason)
{
    m_connected = false;
    m_bar->setConnected(false);
    m_bar->showClosed(reason);
    // No value is the controller's current one any more, whoever closed.
    m_table->markLinkLost(reason.isEmpty() ? tr("disconnected") : reason);
    emit linkClosed();
}

void PanelWindow::showSnapshot(const LinkSnapshot &snapshot)
{
    m_table->showSnapshot(snapshot);
    m_bar->showLink(snapshot);
    // The trace follows its newest line unless the user scrolled up to
    // read. Whether it follows is the user's scrolling to say, not where
    // the bar stands after lines came: the pane lays out new lines lazily,
    // so its range lags behind what it holds.
    for (const QString &line : snapshot.trace)
        m_trace->appendPlainText(line);
    if (m_traceFollows && !snapshot.trace.isEmpty()) {
        m_trace->moveCursor(QTextCursor::End);
        m_trace->ensureCursorVisible();
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Every row from the start, so that a row selected later shows its past;
    // a register in two variables (D100:4 and D101) is one line.
    QStringList recorded;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QString name = m_table->rowAddress(row);
        if (recorded.contains(name))
            continue;
        quint32 raw = 0;
        const bool current = m_table->rawValue(row, &raw);
        m_trend->record(name, m_table->elementOf(row), now, current, raw);
        recorded.append(name);
    }
    m_trend->keepOnly(recorded);
    m_trend->advance(now);
    logPass();
    emit snapshotShown();
}

void PanelWindow::setWordOrder(WordOrder order)
{
    (order == WordOrder::LowFirst ? m_lowWordFirst : m_highWordFirst)->setChecked(true);
    if (order == m_table->wordOrder())
        return;
    // What the trend holds of two-word values was read in the other order:
    // it would draw values the controller never held.
    QStringList kept;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (!m_table->isWordPair(row))
            kept.append(m_table->rowAddress(row));
    }
    m_trend->keepOnly(kept);
    m_table->setWordOrder(order);
}

bool PanelWindow::startLog(const QString &path)
{
    QString error;
    if (!m_log.start(path, &error)) {
        m_logToFile->setChecked(false);
        report(error);
        return false;
    }
    // From the next pass on: the one shown already may be logged before.
    m_loggedPasses = m_table->passes();
    m_logToFile->setChecked(true);
    statusBar()->showMessage(tr("Logging to %1").arg(path), kStatusMs);
    return true;
}

void PanelWindow::stopLog()
{
    if (m_log.isRunning())
        statusBar()->showMessage(tr("Log %1 closed").arg(m_log.path()), kStatusMs);
    m_log.stop();
    m_logToFile->setChecked(false);
}

void PanelWindow::chooseLog(bool start)
{
    if (!start) {
        stopLog();
        return;
    }
    const QString path = withSuffix(m_chooseFile(FileUse::Log, tr("Log to CSV file"), tr("CSV files (*.csv)")), "csv");
    if (path.isEmpty())
        m_logToFile->setChecked(false);
    else
        startLog(path);
}

// One record for each snapshot that follows at least one more pass: at the
// poll interval when there is one, at most at the snapshots' rate.
void PanelWindow::logPass()
{
    if (!m_log.isRunning() || m_table->passes() <= m_loggedPasses)
        return;
    m_loggedPasses = m_table->passes();
    ScanRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    record.elements = m_table->records();
    QString error;
    if (!m_log.write(record, m_table->hexValues(), &error)) {
        m_logToFile->setChecked(false);
        report(error);
    }
}

// Generation and list are taken together, so a snapshot that comes back can be matched to the list
// its readings follow; one already on its way still carries the old number.
void PanelWindow::sendVariables()
{
    const quint64 generation = m_table->generation();
    const QVector<Variable> variables = m_table->variables();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, generation, variables] {
        worker->setVariables(generation, variables);
    });
}

// Also called when the list changes, as a row number may then stand for another register. With the
// rows of D100:4 and D101 selected, D101 is listed once.
void PanelWindow::trackSelection()
{
    QStringList names;
    for (const QModelIndex &index : m_view->selectionModel()->selectedRows()) {
        const QString name = m_table->rowAddress(index.row());
        if (!names.contains(name))
            names.append(name);
    }
    m_trend->track(names);
}

// Row numbers are collected before the single call that removes, because removing rows changes the
// selection being walked.
void PanelWindow::removeSelected()
{
    QVector<int> rows;
    for (const QModelIndex &index : m_view->selectionModel()->selectedRows())
        rows.append(index.row());
    m_table->removeVariables(rows);
}

PanelSettings PanelWindow::settings() const
{
    PanelSettings settings;
    settings.connection = m_bar->connection();
    settings.variables = m_table->texts();
    settings.wordOrder = m_table->wordOrder();
    return settings;
}

bool PanelWindow::saveSettings(const QString &path)
{
    QString error;
    if (!saveSettingsFile(path, settings(), &error)) {
        report(error);
        return false;
    }
    statusBar()->showMessage(tr("Saved %1").arg(path), kStatusMs);
    return true;
}

bool PanelWindow::loadSettings(const QString &path)
{
    PanelSettings loaded;
    QString error;
    if (!loadSettingsFile(path, m_api, m_language.current(), &loaded, &error)) {
        report(error);
        return false;
    }
    m_bar->setConnection(loaded.connection);
    setWordOrder(loaded.wordOrder);
    QVector<Variable> variables;
    for (const QString &text : loaded.variables) {
        Variable variable;
        parseVariable(m_api, text, m_language.current(), &variable, &error);
        variables.append(variable);
    }
    m_table->clear();
    for (const Variable &variable : variables)
        m_table->addVariable(variable);
    statusBar()->showMessage(m_connected ? tr("Loaded %1; the connection settings apply from the next connect").arg(path)
                                         : tr("Loaded %1").arg(path),
                             kStatusMs);
    return true;
}

void PanelWindow::chooseAndSave()
{
    // Added here too: a platform's own dialog may not.
    const QString path =
        withSuffix(m_chooseFile(FileUse::SaveSettings, tr("Save settings"), tr("Panel files (*.json)")), "json");
    if (!path.isEmpty())
        saveSettings(path);
}

void PanelWindow::chooseAndLoad()
{
    const QString path = m_chooseFile(FileUse::OpenSettings, tr("Open settings"), tr("Panel files (*.json)"));
    if (!path.isEmpty())
        loadSettings(path);
}

// The status bar is set first, because the default m_report opens a modal box and returns only
// once the user has closed it.
void PanelWindow::report(const QString &message)
{
    statusBar()->showMessage(message, kStatusMs);
    m_report(message);
}
