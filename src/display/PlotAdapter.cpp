#include "PlotAdapter.h"

#include "ExperimentData.h"

#include <algorithm>

namespace {

// Minutes from `first` to `key` in whole seconds, the fraction of the
// difference dropped (as QDateTime::secsTo counts); 0 when either time is
// invalid.
double minutesBetween(qint64 first, qint64 key)
{
    if (first == ExperimentData::InvalidTimeKey || key == ExperimentData::InvalidTimeKey)
        return 0.0;
    return double((key - first) / 1000) / 60.0;
}

// The minute of the series' clock at `key`, as the data file's rows count
// it: the clock's minute at its start plus the whole seconds since (the
// points the run measured); a point placed before the start (the rows of an
// earlier run, read back) keeps its place to the millisecond. Without a
// clock, the minutes since the first point.
double minuteAt(const ExperimentData *series, qint64 key)
{
    const qint64 start = series->clockStartKey();
    if (start == ExperimentData::InvalidTimeKey)
        return minutesBetween(series->timeKeyAt(0), key);
    if (key == ExperimentData::InvalidTimeKey)
        return series->clockMinutes();
    if (key >= start)
        return series->clockMinutes() + minutesBetween(start, key);
    return series->clockMinutes() + double(key - start) / 60000.0;
}

QPointF gapSample()
{
    return QPointF(qQNaN(), qQNaN());
}

// The gaps among the first `points` points: the breaks that have a point
// after them.
int gapCount(const QVector<int> &breaks, int points)
{
    int count = 0;
    while (count < breaks.size() && breaks.at(count) < points)
        ++count;
    return count;
}

// The point that plotted sample `i` shows, or -1 for a gap: the gap of the
// j-th break stands at the break's point index plus j.
int pointIndex(const QVector<int> &breaks, int i)
{
    int j = 0;
    for (; j < breaks.size(); ++j) {
        const int gapAt = breaks.at(j) + j;
        if (i < gapAt)
            break;
        if (i == gapAt)
            return -1;
    }
    return i - j;
}

// The breaks of two series together.
QVector<int> joinedBreaks(const ExperimentData *a, const ExperimentData *b)
{
    if (b->breaks().isEmpty())
        return a->breaks();
    if (a->breaks().isEmpty())
        return b->breaks();
    QVector<int> joined = a->breaks() + b->breaks();
    std::sort(joined.begin(), joined.end());
    joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
    return joined;
}

} // namespace

PlotAdapter::PlotAdapter(ExperimentData *series) : m_series(series) {}

size_t PlotAdapter::size() const
{
    const int n = m_series->size();
    return size_t(n + gapCount(m_series->breaks(), n));
}

QPointF PlotAdapter::sample(size_t i) const
{
    const int index = pointIndex(m_series->breaks(), int(i));
    if (index < 0)
        return gapSample();
    return QPointF(minuteAt(m_series, m_series->timeKeyAt(index)), m_series->valueAt(index));
}

QRectF PlotAdapter::boundingRect() const
{
    const int n = m_series->size();
    const double right = n > 0 ? minuteAt(m_series, m_series->timeKeyAt(n - 1)) : 0.0;
    return QRectF(QPointF(0.0, m_series->minValue()), QPointF(right, m_series->maxValue()));
}

QPolygonF PlotAdapter::visibleSamples(const QwtScaleMap &xMap) const
{
    const ExperimentData *series = m_series;
    const int n = series->size();
    const QVector<int> &breaks = series->breaks();
    return m_decimation.samples(n + gapCount(breaks, n), series->revision(), 0, xMap,
                                [series, &breaks](int i) {
                                    const int index = pointIndex(breaks, i);
                                    if (index < 0)
                                        return gapSample();
                                    return QPointF(minuteAt(series, series->timeKeyAt(index)),
                                                   series->valueAt(index));
                                });
}

PlotXYAdapter::PlotXYAdapter(ExperimentData *seriesX, ExperimentData *seriesY)
    : m_seriesX(seriesX), m_seriesY(seriesY)
{
}

size_t PlotXYAdapter::size() const
{
    const int n = m_seriesX->size();
    return n == m_seriesY->size() ? size_t(n + gapCount(joinedBreaks(m_seriesX, m_seriesY), n)) : 0;
}

QPointF PlotXYAdapter::sample(size_t i) const
{
    const int index = pointIndex(joinedBreaks(m_seriesX, m_seriesY), int(i));
    if (index < 0)
        return gapSample();
    return QPointF(m_seriesX->valueAt(index), m_seriesY->valueAt(index));
}

QRectF PlotXYAdapter::boundingRect() const
{
    if (m_seriesX->size() == 0 || m_seriesX->size() != m_seriesY->size())
        return QRectF(0.0, 0.0, 0.0, 0.0);
    return QRectF(QPointF(m_seriesX->minValue(), m_seriesY->minValue()),
                  QPointF(m_seriesX->maxValue(), m_seriesY->maxValue()));
}

QPolygonF PlotXYAdapter::visibleSamples(const QwtScaleMap &xMap) const
{
    const ExperimentData *x = m_seriesX;
    const ExperimentData *y = m_seriesY;
    const QVector<int> breaks = joinedBreaks(x, y);
    return m_decimation.samples(int(size()), x->revision(), y->revision(), xMap, [x, y, &breaks](int i) {
        const int index = pointIndex(breaks, i);
        if (index < 0)
            return gapSample();
        return QPointF(x->valueAt(index), y->valueAt(index));
    });
}
