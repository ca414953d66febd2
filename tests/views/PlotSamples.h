#pragma once

// What a panel runner writes of the time plots within a widget, as the
// operator sees them: every sample each curve draws, "plot P.C X Y" (P the
// plot, C its curve, X the minutes the time axis shows), "plot P.C gap"
// where the curve leaves a gap, and then "plots end".

#include "DecoratedPlot.h"

#include <QWidget>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <cmath>
#include <cstdio>

inline void printTimeCurves(const QWidget *within)
{
    const QList<DecoratedPlot *> plots = within->findChildren<DecoratedPlot *>();
    for (int p = 0; p < plots.size(); ++p) {
        if (plots.at(p)->plot()->axisTitle(QwtPlot::xBottom).text() != QStringLiteral("Время, мин"))
            continue;
        const QwtPlotItemList curves = plots.at(p)->plot()->itemList(QwtPlotItem::Rtti_PlotCurve);
        for (int c = 0; c < curves.size(); ++c) {
            const auto *curve = static_cast<const QwtPlotCurve *>(curves.at(c));
            for (size_t i = 0; i < curve->dataSize(); ++i) {
                const QPointF sample = curve->sample(int(i));
                if (std::isfinite(sample.x()) && std::isfinite(sample.y()))
                    std::printf("plot %d.%d %.6f %.6g\n", p, c, sample.x(), sample.y());
                else
                    std::printf("plot %d.%d gap\n", p, c);
            }
        }
    }
    std::printf("plots end\n");
    std::fflush(stdout);
}
