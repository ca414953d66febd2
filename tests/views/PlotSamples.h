#pragma once

// What a panel runner writes of the time plots within a widget, as the
// operator sees them: every sample each curve draws, "plot P.C X Y" (P the
// plot, C its curve, X the minutes the time axis shows), "plot P.C gap"
// where the curve leaves a gap, and then "plots end". Asked for the ink, each
// plot is drawn first and every point's line ends with the most ink (0 to 255,
// on the plot's light canvas) within a pixel of the place it is drawn at:
// "plot P.C X Y INK".

#include "DecoratedPlot.h"

#include <QImage>
#include <QWidget>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Every time plot within a widget (its x axis "Время, мин"), as `visit(p,
// plot)`, p its index among the widget's plots.
template <typename Visit>
void forEachTimePlot(const QWidget *within, Visit visit)
{
    const QList<DecoratedPlot *> plots = within->findChildren<DecoratedPlot *>();
    for (int p = 0; p < plots.size(); ++p) {
        QwtPlot *plot = plots.at(p)->plot();
        if (plot->axisTitle(QwtPlot::xBottom).text() == QStringLiteral("Время, мин"))
            visit(p, plot);
    }
}

inline bool isGap(const QPointF &sample)
{
    return !std::isfinite(sample.x()) || !std::isfinite(sample.y());
}

// How many gaps the time plots within a widget draw, over all their curves.
inline int timeCurveGaps(const QWidget *within)
{
    int gaps = 0;
    forEachTimePlot(within, [&gaps](int, QwtPlot *plot) {
        for (const QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            const auto *curve = static_cast<const QwtPlotCurve *>(item);
            for (size_t i = 0; i < curve->dataSize(); ++i)
                gaps += isGap(curve->sample(int(i))) ? 1 : 0;
        }
    });
    return gaps;
}

inline void printTimeCurves(const QWidget *within, bool inked = false)
{
    forEachTimePlot(within, [inked](int p, QwtPlot *plot) {
        QImage canvas;
        if (inked) {
            plot->replot();
            canvas = plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        }
        const QwtPlotItemList curves = plot->itemList(QwtPlotItem::Rtti_PlotCurve);
        for (int c = 0; c < curves.size(); ++c) {
            const auto *curve = static_cast<const QwtPlotCurve *>(curves.at(c));
            const QwtScaleMap xMap = plot->canvasMap(curve->xAxis());
            const QwtScaleMap yMap = plot->canvasMap(curve->yAxis());
            for (size_t i = 0; i < curve->dataSize(); ++i) {
                const QPointF sample = curve->sample(int(i));
                if (isGap(sample)) {
                    std::printf("plot %d.%d gap\n", p, c);
                    continue;
                }
                if (!inked) {
                    std::printf("plot %d.%d %.6f %.6g\n", p, c, sample.x(), sample.y());
                    continue;
                }
                const QPoint at = QPointF(xMap.transform(sample.x()), yMap.transform(sample.y())).toPoint();
                int ink = 0;
                for (int dx = -1; dx <= 1; ++dx) {
                    for (int dy = -1; dy <= 1; ++dy) {
                        if (canvas.rect().contains(at + QPoint(dx, dy)))
                            ink = std::max(ink, 255 - qGray(canvas.pixel(at + QPoint(dx, dy))));
                    }
                }
                std::printf("plot %d.%d %.6f %.6g %d\n", p, c, sample.x(), sample.y(), ink);
            }
        }
    });
    std::printf("plots end\n");
    std::fflush(stdout);
}
