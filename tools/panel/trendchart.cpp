/*
 * Plots the recent values of each tracked name as a line over the seconds before now. track()
 * decides which names have a line, addPoint() only stores a point, and advance() trims, converts
 * and draws, so a new point stays unseen until the next advance(). Points keep their epoch time
 * and are converted afresh on each advance, because their distance from now changes while their
 * time does not.
 */
#include "trendchart.h"

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

TrendChart::TrendChart(QWidget *parent) : QChartView(new QChart, parent), m_time(new QValueAxis), m_values(new QValueAxis)
{
    setRenderHint(QPainter::Antialiasing);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    m_time->setLabelFormat(QStringLiteral("%.0f s"));
    m_time->setTickCount(6);
    m_values->setLabelFormat(QStringLiteral("%g"));
    chart()->addAxis(m_time, Qt::AlignBottom);
    chart()->addAxis(m_values, Qt::AlignLeft);
    setMinimumHeight(220);
    retranslate();
}

void TrendChart::track(const QStringList &names)
{
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (names.contains(it.key())) {
            ++it;
            continue;
        }
        // removeSeries() gives the series back to the caller, so it is deleted here. erase()
        // returns the next entry, which is why this branch does not step the iterator.
        chart()->removeSeries(it->series);
        delete it->series;
        it = m_lines.erase(it);
    }
    for (const QString &name : names) {
        if (m_lines.contains(name))
            continue;
        Line line;
        line.series = new QLineSeries;
        line.series->setName(name);
        // A series can be attached only to axes of the chart it is already in, so it is added
        // first.
        chart()->addSeries(line.series);
        line.series->attachAxis(m_time);
        line.series->attachAxis(m_values);
        m_lines.insert(name, line);
    }
}

void TrendChart::addPoint(const QString &name, qint64 msecsSinceEpoch, double value)
{
    const auto line = m_lines.find(name);
    if (line != m_lines.end())
        line->points.append(QPointF(double(msecsSinceEpoch), value));
}

void TrendChart::advance(qint64 msecsSinceEpoch)
{
    const double now = double(msecsSinceEpoch);
    const double start = now - double(kWindowMs);
    double lowest = INFINITY;
    double highest = -INFINITY;
    // Until the window is full the axis spans the history there is, so that
    // a fresh trend is not a sliver at the right edge.
    double earliest = now - 5000;
    for (Line &line : m_lines) {
        // Relies on points arriving in time order: everything before the first point inside the
        // window is dropped, and a line with no such point is emptied.
        const auto kept = std::find_if(line.points.begin(), line.points.end(),
                                       [start](const QPointF &point) { return point.x() >= start; });
        line.points.erase(line.points.begin(), kept);
        QVector<QPointF> shown;
        shown.reserve(line.points.size());
        for (const QPointF &point : qAsConst(line.points)) {
            shown.append(QPointF((point.x() - now) / 1000.0, point.y()));
            lowest = std::min(lowest, point.y());
            highest = std::max(highest, point.y());
        }
        if (!line.points.isEmpty())
            earliest = std::min(earliest, line.points.first().x());
        line.series->replace(shown);
    }
    m_time->setRange((earliest - now) / 1000.0, 0);
    m_time->applyNiceNumbers();
    // Read after the rounding, so the title names the span the axis really has; it is rebuilt only
    // when the whole seconds change.
    if (int(std::lround(-m_time->min())) != m_shownSeconds) {
        m_shownSeconds = int(std::lround(-m_time->min()));
        showTitle();
    }
    // The limits are still crossed only when no line has a point; 0 to 1 then gets a pad of 1 and
    // a range of 0 to 2 before rounding.
    if (lowest > highest) {
        lowest = 0;
        highest = 1;
    }
    // Some room above and below, and some height for a flat line.
    const double pad = std::max(1.0, (highest - lowest) * 0.08);
    // Counters and bits never dip below zero; neither does their axis.
    m_values->setRange(lowest >= 0 ? std::max(0.0, lowest - pad) : lowest - pad, highest + pad);
    m_values->applyNiceNumbers();
}

int TrendChart::pointCount(const QString &name) const
{
    return m_lines.value(name).points.size();
}

void TrendChart::retranslate()
{
    showTitle();
}

// 300 gives 5 minutes, 150 stays 150 s, and 0, before the first advance(), leaves the span out.
void TrendChart::showTitle()
{
    // Whole minutes once the span reaches two of them, seconds before.
    const QString span = m_shownSeconds >= 120 && m_shownSeconds % 60 == 0
        ? tr("last %1 minutes").arg(m_shownSeconds / 60)
        : tr("last %1 s").arg(m_shownSeconds);
    chart()->setTitle(m_shownSeconds > 0 ? tr("Trend of the selected rows, %1").arg(span)
                                         : tr("Trend of the selected rows"));
}
