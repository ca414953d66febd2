#include "PlotAdapter.h"

#include "ExperimentData.h"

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

} // namespace

PlotAdapter::PlotAdapter(ExperimentData *series) : m_series(series) {}

size_t PlotAdapter::size() const
{
    return size_t(m_series->size());
}

QPointF PlotAdapter::sample(size_t i) const
{
    const int index = int(i);
    return QPointF(minutesBetween(m_series->timeKeyAt(0), m_series->timeKeyAt(index)), m_series->valueAt(index));
}

QRectF PlotAdapter::boundingRect() const
{
    const int n = m_series->size();
    const double right = n > 0 ? minutesBetween(m_series->timeKeyAt(0), m_series->timeKeyAt(n - 1)) : 0.0;
    return QRectF(QPointF(0.0, m_series->minValue()), QPointF(right, m_series->maxValue()));
}

QPolygonF PlotAdapter::visibleSamples(const QwtScaleMap &xMap) const
{
    const ExperimentData *series = m_series;
    const int n = series->size();
    const qint64 first = n > 0 ? series->timeKeyAt(0) : 0;
    return m_decimation.samples(n, series->revision(), 0, xMap, [series, first](int i) {
        return QPointF(minutesBetween(first, series->timeKeyAt(i)), series->valueAt(i));
    });
}

PlotXYAdapter::PlotXYAdapter(ExperimentData *seriesX, ExperimentData *seriesY)
    : m_seriesX(seriesX), m_seriesY(seriesY)
{
}

size_t PlotXYAdapter::size() const
{
    const int n = m_seriesX->size();
    return n == m_seriesY->size() ? size_t(n) : 0;
}

QPointF PlotXYAdapter::sample(size_t i) const
{
    return QPointF(m_seriesX->valueAt(int(i)), m_seriesY->valueAt(int(i)));
}

QRectF PlotXYAdapter::boundingRect() const
{
    if (size() == 0)
        return QRectF(0.0, 0.0, 0.0, 0.0);
    return QRectF(QPointF(m_seriesX->minValue(), m_seriesY->minValue()),
                  QPointF(m_seriesX->maxValue(), m_seriesY->maxValue()));
}

QPolygonF PlotXYAdapter::visibleSamples(const QwtScaleMap &xMap) const
{
    const ExperimentData *x = m_seriesX;
    const ExperimentData *y = m_seriesY;
    return m_decimation.samples(int(size()), x->revision(), y->revision(), xMap,
                                [x, y](int i) { return QPointF(x->valueAt(i), y->valueAt(i)); });
}
