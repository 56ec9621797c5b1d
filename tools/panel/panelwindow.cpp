#include "panelwindow.h"

#include "connectionbar.h"
#include "linkworker.h"
#include "trendchart.h"
#include "variableeditor.h"
#include "variabletable.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QSet>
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

// Fills an editor once, when it opens: the view refreshes open editors on
// every change of their cell, and live values change ten times a second,
// which would undo what the user is typing.
class ValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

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
      m_trace(new QPlainTextEdit)
{
    m_report = [this](const QString &message) { QMessageBox::warning(this, windowTitle(), message); };
    m_worker->moveToThread(&m_linkThread);
    m_linkThread.setObjectName(QStringLiteral("link"));
    m_linkThread.start();

    m_view->setModel(m_table);
    m_view->setItemDelegate(new ValueDelegate(m_view));
    m_view->setItemDelegateForColumn(VariableTable::TypeColumn, new TypeDelegate(m_table, m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setSectionResizeMode(VariableTable::ValueColumn, QHeaderView::Stretch);
    m_view->verticalHeader()->hide();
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
    QSplitter *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(top);
    splitter->addWidget(m_trend);
    splitter->addWidget(m_trace);
    splitter->setSizes({300, 280, 110});
    // A taller window goes mostly to the table: a variable of several
    // registers takes a row for each.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    QWidget *central = new QWidget;
    QVBoxLayout *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->addWidget(m_bar);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    buildMenus();
    resize(980, 720);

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
    // An editor still open commits as the window goes; nothing is sent then.
    m_table->disconnect(this);
    // The worker lets go of the line on its own thread, then the thread ends.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_linkThread.quit();
    m_linkThread.wait();
}

void PanelWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QString());
    m_open = m_fileMenu->addAction(QString(), this, &PanelWindow::chooseAndLoad, QKeySequence::Open);
    m_save = m_fileMenu->addAction(QString(), this, &PanelWindow::chooseAndSave, QKeySequence::Save);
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
    m_quit->setText(tr("&Quit"));
    m_viewMenu->setTitle(tr("&View"));
    m_unsigned->setText(tr("&Unsigned values"));
    m_signed->setText(tr("&Signed values"));
    m_hex->setText(tr("&Hexadecimal values"));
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
    const PanelConnection connection = m_bar->connection();
    const quint64 generation = m_table->generation();
    const QVector<Variable> variables = m_table->variables();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, connection, generation, variables] {
        worker->setVariables(generation, variables);
        worker->open(connection);
    });
}

void PanelWindow::disconnectLink()
{
    if (!m_connected)
        return;
    m_bar->setBusy(tr("disconnecting..."));
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->close(); });
}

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
    emit snapshotShown();
}

void PanelWindow::sendVariables()
{
    const quint64 generation = m_table->generation();
    const QVector<Variable> variables = m_table->variables();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, generation, variables] {
        worker->setVariables(generation, variables);
    });
}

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
    const QString path = QFileDialog::getSaveFileName(this, tr("Save settings"), QString(), tr("Panel files (*.json)"));
    if (!path.isEmpty())
        saveSettings(path);
}

void PanelWindow::chooseAndLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open settings"), QString(), tr("Panel files (*.json)"));
    if (!path.isEmpty())
        loadSettings(path);
}

void PanelWindow::report(const QString &message)
{
    statusBar()->showMessage(message, kStatusMs);
    m_report(message);
}
