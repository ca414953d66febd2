#pragma once

// A Qwt curve that draws its lines from the reduced samples of its series
// (LiveSeriesData::visibleSamples) instead of from every sample; the picture
// is the same. A dashed pen runs its pattern along the whole curve. Fitted
// or filled curves, partial draws and other series are drawn the usual way.

#include <qwt_plot_curve.h>

class LiveCurve : public QwtPlotCurve
{
public:
    LiveCurve() = default;

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;
};
