#ifndef KZM_PANEL_TRENDCHART_H
#define KZM_PANEL_TRENDCHART_H

#include "registernames.h"

#include <QtCharts/QChartView>
#include <QtCore/QHash>
#include <QtCore/QPointF>
#include <QtCore/QVector>

namespace QtCharts {
class QLineSeries;
class QValueAxis;
}

// The value of each selected register over the last minutes, against the
// seconds before now. Every register's history is kept from its first
// snapshot, selected or not, as the raw values the controller gave; a line
// is drawn in the number view chosen, and breaks where the value was not
// current (a read given up, the link down, a value gone stale) instead of
// joining across the gap. The title names the span the time axis shows.
class TrendChart : public QtCharts::QChartView
{
    Q_OBJECT
public:
    static constexpr qint64 kWindowMs = 5 * 60 * 1000;

    explicit TrendChart(QWidget *parent = nullptr);

    // The registers drawn, one line each; the others keep their history.
    void track(const QStringList &names);
    // The registers whose history is kept: the others' is dropped.
    void keepOnly(const QStringList &names);
    // One snapshot's sample of a register: its raw value when `current`,
    // else a gap.
    void record(const QString &name, ElementKind element, qint64 msecsSinceEpoch, bool current, quint32 raw);
    // Words and 32-bit values drawn as signed numbers, else unsigned (hex
    // is drawn unsigned); the history is drawn again, the samples unchanged.
    void setSigned(bool signedValues);
    // Moves the time axis to end at `msecsSinceEpoch` and forgets what fell out.
    void advance(qint64 msecsSinceEpoch);
    // Samples with a value in the register's history.
    int pointCount(const QString &name) const;
    // Unbroken runs of samples of a drawn register: one per line piece.
    int segmentCount(const QString &name) const;
    void retranslate();

private:
    void showTitle();

    struct Sample
    {
        qint64 ms;
        bool current;
        quint32 raw;
    };
    struct History
    {
        ElementKind element = ElementKind::Word;
        QVector<Sample> samples;
    };
    struct Drawn
    {
        QVector<QtCharts::QLineSeries *> pieces;  // the first carries the legend
    };

    void drawPieces(const QString &name, Drawn *drawn, const QVector<QVector<QPointF>> &runs);

    QHash<QString, History> m_history;
    QHash<QString, Drawn> m_drawn;
    bool m_signed = false;
    QtCharts::QValueAxis *m_time;
    QtCharts::QValueAxis *m_values;
    int m_shownSeconds = 0;
};

#endif
