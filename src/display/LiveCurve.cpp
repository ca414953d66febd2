#include "LiveCurve.h"

#include "PlotAdapter.h"

#include <QPainter>
#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_point_mapper.h>

void LiveCurve::drawLines(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                          const QRectF &canvasRect, int from, int to) const
{
    const auto *live = dynamic_cast<const LiveSeriesData *>(data());
    const bool fitted = testCurveAttribute(Fitted) && curveFitter();
    const bool filled = brush().style() != Qt::NoBrush && brush().color().alpha() > 0;
    if (!live || fitted || filled || from != 0 || to != int(dataSize()) - 1) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }

    // The same steps as the plain curve's, on the reduced samples.
    const QwtPointSeriesData kept(live->visibleSamples(xMap));
    if (kept.size() == 0)
        return;
    QwtPointMapper mapper;
    mapper.setFlag(QwtPointMapper::RoundPoints, QwtPainter::roundingAlignment(painter));
    mapper.setFlag(QwtPointMapper::WeedOutPoints, testPaintAttribute(FilterPoints));
    mapper.setBoundingRect(canvasRect);
    QPolygonF polyline = mapper.toPolygonF(xMap, yMap, &kept, 0, int(kept.size()) - 1);
    if (testPaintAttribute(ClipPolygons)) {
        const qreal penWidth = qMax(qreal(1.0), painter->pen().widthF());
        const QRectF clipRect = canvasRect.adjusted(-penWidth, -penWidth, penWidth, penWidth);
        polyline = QwtClipper::clipPolygonF(clipRect, polyline, false);
    }
    // Qwt draws long polylines in short pieces, each starting the dash
    // pattern afresh, so a dense dashed curve came out solid; one polyline
    // keeps the pattern running along the curve.
    if (painter->pen().style() != Qt::SolidLine)
        painter->drawPolyline(polyline);
    else
        QwtPainter::drawPolyline(painter, polyline);
}
