#ifndef KZM_HOST_WATCHSCREEN_H
#define KZM_HOST_WATCHSCREEN_H

#include "commloop.h"
#include "driverlibrary.h"
#include "linkservice.h"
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
    const LinkService *link;  // its tracked variables are the screen's
    qint64 elapsedMs;
    bool lineLost;  // the port went away: no value is current any more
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

    // At most `height` lines (0: no limit): rows that do not fit give way
    // to one "N more rows" line, and the counts below always show.
    QStringList lines(const WatchState &state, int width, int height) const;

private:
    QStringList valueCells(int v, const WatchState &state) const;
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

// The table's rows and then its counts in at most `height` lines (0: no
// limit): the top rows that fit, a line saying how many more there are,
// the counts.
QStringList fitted(const QStringList &rows, const QStringList &counts, int height);

// The link's counts in words: scans and passes, response times, failures by
// kind, and the likely causes when every reply failed the same way. The
// link shows "lost" once the line is gone.
QStringList statsLines(const LinkStats &stats, const ScanCounter &counter, qint64 elapsedMs, bool lineLost);

// One line for scripts, with the counts the last table shows: scans and
// passes count whole passes, the rest every exchange, those of an
// unfinished last pass too. The response times are left out when no good
// reply was timed.
QString summaryLine(const ScanCounter &counter, const LinkStats &stats);

#endif
