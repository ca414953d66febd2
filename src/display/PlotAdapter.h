#pragma once

// Experiment series as the point sequences that Qwt curves draw. The
// adapters read the series in place (no copy). Besides the samples a curve
// asks for one by one, they hand a LiveCurve the reduced sequence that draws
// the same picture (ColumnDecimation), kept between draws.
//
// Where a series breaks (ExperimentData::breaks), a sample of not-a-number
// coordinates stands between the points before and after the break, once
// the point after it has come: the curve leaves a gap there.

#include "ColumnDecimation.h"

#include <qwt_series_data.h>

class ExperimentData;

// A series whose curve can be drawn from a reduced set of samples.
class LiveSeriesData : public QwtSeriesData<QPointF>
{
public:
    // The samples that draw what all samples draw under this x map, in order.
    virtual QPolygonF visibleSamples(const QwtScaleMap &xMap) const = 0;
    // How many samples the last visibleSamples() kept.
    int keptCount() const { return m_decimation.keptCount(); }
    // How many of them, in front, come back unchanged from later calls while
    // the generation stays (ColumnDecimation::finalCount, generation).
    int finalSampleCount() const { return m_decimation.finalCount(); }
    quint64 reductionGeneration() const { return m_decimation.generation(); }

protected:
    mutable ColumnDecimation m_decimation;
};

// One series against the test's time, in minutes with a resolution of one
// second: the minutes of the clock the series is timed on (as the data file's
// rows count them; ExperimentData::setClock), else the minutes since its
// first point.
class PlotAdapter : public LiveSeriesData
{
public:
    explicit PlotAdapter(ExperimentData *series);

    // The points and the gaps between its pieces.
    size_t size() const override;
    QPointF sample(size_t i) const override;
    // (0, smallest value) to (the last point's minute, largest value), from
    // the extremes and times the series keeps.
    QRectF boundingRect() const override;

    QPolygonF visibleSamples(const QwtScaleMap &xMap) const override;

private:
    ExperimentData *m_series;
};

// One series against another, point by point.
class PlotXYAdapter : public LiveSeriesData
{
public:
    PlotXYAdapter(ExperimentData *seriesX, ExperimentData *seriesY);

    // The common point count and the gaps where either series breaks; 0
    // while the two counts differ.
    size_t size() const override;
    QPointF sample(size_t i) const override;
    // The extremes of both series; the empty rectangle at the origin when
    // size() is 0.
    QRectF boundingRect() const override;

    QPolygonF visibleSamples(const QwtScaleMap &xMap) const override;

private:
    ExperimentData *m_seriesX;
    ExperimentData *m_seriesY;
};
