#ifndef KZM_HOST_WATCHSCREEN_H
#define KZM_HOST_WATCHSCREEN_H

#include "commloop.h"
#include "driverlibrary.h"
#include "freshness.h"
#include "output.h"
#include "scancounter.h"
#include "variables.h"

#include <QtCore/QStringList>
#include <QtCore/QVector>

struct ValueStyle
{
    bool hex = false;
    bool signedValues = false;
    bool onePerLine = false;  // "D100=5", one element a line
};

// What the watch table is drawn from at one moment.
struct WatchState
{
    const LinkStats *stats;
    const ScanCounter *counter;
    const Freshness *freshness;
    qint64 elapsedMs;
};

// The watch table: each variable's values ("--" where no good read stands
// behind them), its age when it lags a few scans behind, and the link's
// counts, as lines folded to the terminal's width.
class WatchScreen
{
public:
    WatchScreen(const DriverApi &api, const QVector<Variable> &variables, const ValueStyle &style)
        : m_api(api), m_variables(variables), m_style(style)
    {
    }

    QStringList lines(const WatchState &state, int width) const;

private:
    QStringList valueCells(int v, const Freshness &freshness) const;
    QString lagNote(int v, const WatchState &state) const;

    const DriverApi &m_api;
    const QVector<Variable> &m_variables;
    const ValueStyle m_style;
};

// The failure counts the screen, the summary line and the records show.
struct KindCount
{
    FailureKind kind;
    const char *label;  // on the screen
    const char *key;    // in the summary line and the records
};
constexpr int kKindCountEntries = 5;
extern const KindCount kKindCounts[kKindCountEntries];

// True when a variable's oldest value has missed a few scans' worth of time
// (the screen's "age" note, the records' "stale").
bool isLagging(const VariableFreshness &freshness, quint64 passes, qint64 elapsedMs);

// The link's counts in words: scans and passes, response times, failures by
// kind, and the likely causes when every reply failed the same way.
QStringList statsLines(const LinkStats &stats, const ScanCounter &counter, qint64 elapsedMs);

// One line for scripts: `stats` is the link's counts when the last pass
// ended.
QString summaryLine(const ScanCounter &counter, const LinkStats &stats);

#endif
