#include "trendchart.h"

#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtCore/QDateTime>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

TrendChart::TrendChart(QWidget *parent)
    : QChartView(new QChart, parent), m_time(new QDateTimeAxis), m_values(new QValueAxis)
{
    setRenderHint(QPainter::Antialiasing);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    chart()->setMargins(QMargins(4, 4, 4, 4));
    m_time->setFormat(QStringLiteral("HH:mm:ss"));
    m_time->setTickCount(6);
    m_values->setLabelFormat(QStringLiteral("%g"));
    chart()->addAxis(m_time, Qt::AlignBottom);
    chart()->addAxis(m_values, Qt::AlignLeft);
    setMinimumHeight(180);
    retranslate();
}

void TrendChart::track(const QStringList &names)
{
    for (auto it = m_series.begin(); it != m_series.end();) {
        if (names.contains(it.key())) {
            ++it;
            continue;
        }
        chart()->removeSeries(it.value());
        delete it.value();
        it = m_series.erase(it);
    }
    for (const QString &name : names) {
        if (m_series.contains(name))
            continue;
        QLineSeries *series = new QLineSeries;
        series->setName(name);
        chart()->addSeries(series);
        series->attachAxis(m_time);
        series->attachAxis(m_values);
        m_series.insert(name, series);
    }
}

void TrendChart::addPoint(const QString &name, qint64 msecsSinceEpoch, double value)
{
    QLineSeries *series = m_series.value(name);
    if (series)
        series->append(double(msecsSinceEpoch), value);
}

void TrendChart::advance(qint64 msecsSinceEpoch)
{
    const qint64 start = msecsSinceEpoch - kWindowMs;
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (QLineSeries *series : qAsConst(m_series)) {
        int old = 0;
        while (old < series->count() && series->at(old).x() < double(start))
            ++old;
        if (old > 0)
            series->removePoints(0, old);
        for (const QPointF &point : series->pointsVector()) {
            lowest = std::min(lowest, point.y());
            highest = std::max(highest, point.y());
        }
    }
    // Until the window is full the axis spans the history there is, so that
    // a fresh trend is not a sliver at the right edge.
    double earliest = double(msecsSinceEpoch) - 1000;
    for (QLineSeries *series : qAsConst(m_series)) {
        if (series->count() > 0)
            earliest = std::min(earliest, series->at(0).x());
    }
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(qint64(earliest)), QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch));
    if (lowest > highest) {
        lowest = 0;
        highest = 1;
    }
    // A little room above and below, and some height for a flat line.
    const double pad = std::max(1.0, (highest - lowest) * 0.08);
    m_values->setRange(lowest - pad, highest + pad);
}

int TrendChart::pointCount(const QString &name) const
{
    QLineSeries *series = m_series.value(name);
    return series ? series->count() : 0;
}

void TrendChart::retranslate()
{
    chart()->setTitle(tr("Trend of the selected rows (last %1 minutes)").arg(kWindowMs / 60000));
}
