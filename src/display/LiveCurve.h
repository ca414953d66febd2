#pragma once

// A Qwt curve that draws its lines from the reduced samples of its series
// (LiveSeriesData::visibleSamples) instead of from every sample; the picture
// is the same. A dashed pen runs its pattern along the whole curve. Fitted
// or filled curves, partial draws and other series are drawn the usual way.
// A sample that is not a finite number (a break of the series) leaves a gap:
// the line stops at the sample before it and starts again at the one after.
// A sample alone between two gaps, or between a gap and an end of the series
// (a reading between two outages, or the first after the last), makes no
// line and is drawn as a dot.
//
// A solid curve keeps the part of its picture that new points cannot change
// (the pieces of the polyline drawn from final samples) in an image of its
// own, so that a redraw after new points composes that image and draws only
// the pieces after it. Any change of scales, size, pen, the painter or the
// reduction draws the whole curve again.

#include <qwt_plot_curve.h>

#include <memory>

class LiveCurve : public QwtPlotCurve
{
public:
    LiveCurve();
    ~LiveCurve() override;

    // Polyline points the kept image holds (for tests and measurements).
    int keptPicturePoints() const;

protected:
    void drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                   int from, int to) const override;

private:
    struct Picture;
    const std::unique_ptr<Picture> m_picture;
};
