#include "ConsProcPlot.h"

#include <QEvent>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace ConsProcPlot {

QString number(double value, bool valid)
{
    return valid ? QString::number(value, 'g', 6) : QStringLiteral("???");
}

bool setRangeIfProper(QCPAxis *axis, double lower, double upper)
{
    if (!std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper))
        return false;
    axis->setRange(lower, upper);
    return true;
}

void epsAxisRange(double minEps, double maxEps, int mode, double &lower, double &upper)
{
    const double margin = 0.1 * (maxEps - minEps);
    upper = maxEps + margin;
    lower = minEps - margin;
    if (mode == 0)
        lower = 0;
    else if (mode == 1 && !(lower > 0))
        lower = 0;
}

void setGraphData(QCustomPlot *plot, int graph, const QVector<double> &keys, const QVector<double> &values)
{
    const bool sorted = std::is_sorted(keys.cbegin(), keys.cend());
    plot->graph(graph)->setData(keys, values, sorted);
}

} // namespace ConsProcPlot

DeferredPlot::DeferredPlot(QCustomPlot *plot, std::function<void()> draw)
    : QObject(plot)
    , m_plot(plot)
    , m_draw(std::move(draw))
{
    plot->installEventFilter(this);
}

void DeferredPlot::request()
{
    if (m_plot->isVisible())
        drawNow();
    else
        m_pending = true;
}

void DeferredPlot::flush()
{
    if (m_pending)
        drawNow();
}

void DeferredPlot::drawNow()
{
    m_pending = false;
    m_draw();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

bool DeferredPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && event->type() == QEvent::Show && m_pending)
        drawNow();
    return QObject::eventFilter(watched, event);
}
