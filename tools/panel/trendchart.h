#ifndef KZM_PANEL_TRENDCHART_H
#define KZM_PANEL_TRENDCHART_H

#include <QtCharts/QChartView>
#include <QtCore/QHash>
#include <QtCore/QPointF>
#include <QtCore/QVector>

namespace QtCharts {
class QLineSeries;
class QValueAxis;
}

// The value of each selected register over the last minutes, against the
// seconds before now. The title names the span the time axis shows: the
// history there is until the window is full.
class TrendChart : public QtCharts::QChartView
{
    Q_OBJECT
public:
    static constexpr qint64 kWindowMs = 5 * 60 * 1000;

    explicit TrendChart(QWidget *parent = nullptr);

    // One line per name; lines of names no longer given are dropped, the
    // others keep their history.
    void track(const QStringList &names);
    void addPoint(const QString &name, qint64 msecsSinceEpoch, double value);
    // Moves the time axis to end at `msecsSinceEpoch` and forgets what fell out.
    void advance(qint64 msecsSinceEpoch);
    int pointCount(const QString &name) const;
    void retranslate();

private:
    void showTitle();

    struct Line
    {
        QtCharts::QLineSeries *series = nullptr;
        QVector<QPointF> points;  // x: milliseconds since the epoch
    };

    QHash<QString, Line> m_lines;
    QtCharts::QValueAxis *m_time;
    QtCharts::QValueAxis *m_values;
    int m_shownSeconds = 0;
};

#endif
