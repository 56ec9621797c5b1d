/*
 * Draws the recorded samples of the tracked registers as lines over a time axis that ends at zero.
 * History and drawn lines sit in two hashes under the same names, so a register tracked late still
 * shows what was gathered before. record() and setSigned() change only stored state; advance() has
 * to follow before the chart shows it. It trims the history, cuts each register's samples into
 * unbroken runs, hands these to drawPieces() and then fits both axes and the title.
 */
#include "trendchart.h"

#include "values.h"

#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

using namespace QtCharts;

// The axes are made without a parent and pass to the chart with addAxis(), which has to happen
// before a series can attach to them.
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
    for (auto it = m_drawn.begin(); it != m_drawn.end();) {
        if (names.contains(it.key())) {
            ++it;
            continue;
        }
        for (QLineSeries *piece : qAsConst(it->pieces)) {
            // Removing a series gives its ownership back to the caller, so it has to be deleted
            // here.
            chart()->removeSeries(piece);
            delete piece;
        }
        it = m_drawn.erase(it);
    }
    for (const QString &name : names) {
        // The new entry has no pieces yet; advance() creates them.
        if (!m_drawn.contains(name))
            m_drawn.insert(name, Drawn());
    }
}

void TrendChart::keepOnly(const QStringList &names)
{
    for (auto it = m_history.begin(); it != m_history.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = m_history.erase(it);
    }
}

void TrendChart::record(const QString &name, ElementKind element, qint64 msecsSinceEpoch, bool current, quint32 raw)
{
    History &history = m_history[name];
    // The kind is kept once per register, so a new one also governs how older samples are drawn.
    // Samples must arrive in time order, because advance() trims from the front and takes the
    // first as the oldest.
    history.element = element;
    history.samples.append({msecsSinceEpoch, current, raw});
}

void TrendChart::setSigned(bool signedValues)
{
    m_signed = signedValues;
}

void TrendChart::drawPieces(const QString &name, Drawn *drawn, const QVector<QVector<QPointF>> &runs)
{
    // At least one piece, so that the register keeps its legend entry.
    const int wanted = std::max(1, runs.size());
    while (drawn->pieces.size() < wanted) {
        QLineSeries *piece = new QLineSeries;
        piece->setName(name);
        chart()->addSeries(piece);
        piece->attachAxis(m_time);
        piece->attachAxis(m_values);
        // The chart gives a new series a colour and legend marker of its own; later pieces borrow
        // the first one's colour and hide their marker, so three runs still look like one
        // register.
        if (!drawn->pieces.isEmpty()) {
            piece->setColor(drawn->pieces.first()->color());
            for (QLegendMarker *marker : chart()->legend()->markers(piece))
                marker->setVisible(false);
        }
        drawn->pieces.append(piece);
    }
    while (drawn->pieces.size() > wanted) {
        // Pieces go from the end, so the first, with the legend entry, survives.
        QLineSeries *piece = drawn->pieces.takeLast();
        chart()->removeSeries(piece);
        delete piece;
    }
    for (int i = 0; i < drawn->pieces.size(); ++i)
        drawn->pieces[i]->replace(runs.value(i));
}

void TrendChart::advance(qint64 msecsSinceEpoch)
{
    const qint64 start = msecsSinceEpoch - kWindowMs;
    for (History &history : m_history) {
        const auto kept = std::find_if(history.samples.begin(), history.samples.end(),
                                       [start](const Sample &sample) { return sample.ms >= start; });
        history.samples.erase(history.samples.begin(), kept);
    }
    const double now = double(msecsSinceEpoch);
    double lowest = INFINITY;
    double highest = -INFINITY;
    // Until the window is full the axis spans the history there is, so that
    // a fresh trend is not a sliver at the right edge.
    double earliest = now - 5000;
    for (auto it = m_drawn.begin(); it != m_drawn.end(); ++it) {
        // value() gives an empty history for an unknown name without adding it to the hash.
        const History history = m_history.value(it.key());
        QVector<QVector<QPointF>> runs;
        bool inRun = false;
        for (const Sample &sample : history.samples) {
            if (!sample.current) {
                inRun = false;
                continue;
            }
            // A current sample after a gap opens a run, so runs.last() exists below. Current, gap,
            // current, current gives runs of one and two points.
            if (!inRun)
                runs.append(QVector<QPointF>());
            inRun = true;
            // Through the text, so that the trend shows what the table shows.
            const double y = formatValue(history.element, sample.raw, false, m_signed).toDouble();
            runs.last().append(QPointF((double(sample.ms) - now) / 1000.0, y));
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
        }
        if (!history.samples.isEmpty())
            earliest = std::min(earliest, double(history.samples.first().ms));
        drawPieces(it.key(), &it.value(), runs);
    }
    m_time->setRange((earliest - now) / 1000.0, 0);
    m_time->applyNiceNumbers();
    // The span is read back after applyNiceNumbers(), which may have widened the axis, so the
    // title agrees with what is shown.
    if (int(std::lround(-m_time->min())) != m_shownSeconds) {
        m_shownSeconds = int(std::lround(-m_time->min()));
        showTitle();
    }
    // With no point drawn the bounds are still infinite. 0 and 1 stand in, which the padding below
    // turns into 0 to 2.
    if (lowest > highest) {
        lowest = 0;
        highest = 1;
    }
    // Some room above and below, and some height for a flat line.
    const double pad = std::max(1.0, (highest - lowest) * 0.08);
    // Counters and bits never dip below zero; neither does their axis.
    m_values->setRange(lowest >= 0 ? std::max(0.0, lowest - pad) : lowest - pad, highest + pad);
    // Values from 100 to 200 ask for 92 to 208 before the ends are rounded.
    m_values->applyNiceNumbers();
}

int TrendChart::pointCount(const QString &name) const
{
    const QVector<Sample> samples = m_history.value(name).samples;
    return int(std::count_if(samples.begin(), samples.end(), [](const Sample &sample) { return sample.current; }));
}

int TrendChart::segmentCount(const QString &name) const
{
    int count = 0;
    // The empty piece kept for the legend is not a run and is left out.
    for (const QLineSeries *piece : m_drawn.value(name).pieces)
        count += piece->count() > 0 ? 1 : 0;
    return count;
}

void TrendChart::retranslate()
{
    showTitle();
}

void TrendChart::showTitle()
{
    // Whole minutes once the span reaches two of them, seconds before.
    const QString span = m_shownSeconds >= 120 && m_shownSeconds % 60 == 0
        ? tr("last %1 minutes").arg(m_shownSeconds / 60)
        : tr("last %1 s").arg(m_shownSeconds);
    // 180 gives "last 3 minutes" and 150 "last 150 s"; before the first advance() the span is 0
    // and is not named.
    chart()->setTitle(m_shownSeconds > 0 ? tr("Trend of the selected rows, %1").arg(span)
                                         : tr("Trend of the selected rows"));
}
