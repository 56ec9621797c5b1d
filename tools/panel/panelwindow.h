#ifndef KZM_PANEL_PANELWINDOW_H
#define KZM_PANEL_PANELWINDOW_H

#include "csvlog.h"
#include "driverlibrary.h"
#include "panellanguage.h"
#include "panelsettings.h"

#include <QtCore/QThread>
#include <QtWidgets/QMainWindow>

#include <functional>

class ConnectionBar;
class LinkWorker;
class QAction;
class QActionGroup;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class TrendChart;
class VariableEditor;
class VariableTable;
struct LinkSnapshot;

// The panel: connection bar, variable editor and table, trend and trace.
// The link's loop runs on a thread of its own; the window hands it work
// through queued calls and shows what it reports, never waiting for it.
class PanelWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PanelWindow(const DriverApi &api, QWidget *parent = nullptr);
    ~PanelWindow() override;

    // Problems the user must see (a bad file, a port that would not open);
    // a message box unless replaced.
    void setReporter(std::function<void(const QString &message)> report) { m_report = std::move(report); }

    // The file the user picks to save to, open, or log to; a file dialog
    // unless replaced. Empty: the user cancelled.
    enum class FileUse { SaveSettings, OpenSettings, Log };
    typedef std::function<QString(FileUse use, const QString &title, const QString &filter)> FileChooser;
    void setFileChooser(FileChooser choose) { m_chooseFile = std::move(choose); }

    // Where the window keeps the layout the user gave it (the splitters),
    // read as it opens and written as it closes: the user's configuration
    // folder unless set (tests running side by side each set their own).
    static QString layoutFile();
    static void setLayoutFile(const QString &path);

    void connectLink();
    void disconnectLink();
    bool isConnected() const { return m_connected; }
    bool saveSettings(const QString &path);
    bool loadSettings(const QString &path);
    PanelSettings settings() const;
    void setLanguage(PanelLanguage::Language language);
    void setWordOrder(WordOrder order);
    // Each pass over the read list from now on, as kzm-host's CSV log.
    bool startLog(const QString &path);
    void stopLog();
    bool isLogging() const { return m_log.isRunning(); }

    ConnectionBar *connectionBar() const { return m_bar; }
    VariableEditor *editor() const { return m_editor; }
    VariableTable *table() const { return m_table; }
    QTableView *tableView() const { return m_view; }
    TrendChart *trend() const { return m_trend; }
    QPlainTextEdit *tracePane() const { return m_trace; }
    // Table | (trend over trace).
    QSplitter *tableSplitter() const { return m_tableSplitter; }
    QSplitter *trendSplitter() const { return m_trendSplitter; }

signals:
    // After every snapshot shown, for whoever waits for fresh values.
    void snapshotShown();
    void linkOpened(bool ok);
    void linkClosed();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildMenus();
    void restoreLayout();
    void saveLayout() const;
    void logPass();
    void chooseLog(bool start);
    void retranslate();
    void opened(bool ok, const QString &error);
    void closed(const QString &reason);
    void showSnapshot(const LinkSnapshot &snapshot);
    void sendVariables();
    void trackSelection();
    void removeSelected();
    void chooseAndSave();
    void chooseAndLoad();
    void report(const QString &message);

    const DriverApi &m_api;
    QThread m_linkThread;
    LinkWorker *m_worker;
    PanelLanguage m_language;
    std::function<void(const QString &)> m_report;
    FileChooser m_chooseFile;
    CsvLog m_log;
    quint64 m_loggedPasses = 0;
    bool m_connected = false;

    ConnectionBar *m_bar;
    VariableEditor *m_editor;
    VariableTable *m_table;
    QTableView *m_view;
    TrendChart *m_trend;
    QPlainTextEdit *m_trace;
    QSplitter *m_tableSplitter;
    QSplitter *m_trendSplitter;
    bool m_traceFollows = true;  // the user has not scrolled the trace up

    QMenu *m_fileMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_languageMenu = nullptr;
    QAction *m_open = nullptr;
    QAction *m_save = nullptr;
    QAction *m_logToFile = nullptr;
    QAction *m_quit = nullptr;
    QAction *m_unsigned = nullptr;
    QAction *m_signed = nullptr;
    QAction *m_hex = nullptr;
    QAction *m_lowWordFirst = nullptr;
    QAction *m_highWordFirst = nullptr;
    QAction *m_chinese = nullptr;
    QAction *m_english = nullptr;
};

#endif
