#include "DecoratedPlot.h"

#include "AxisTicks.h"
#include "ExperimentData.h"
#include "LiveCurve.h"
#include "PlotAdapter.h"

#include <QFontMetrics>
#include <QTimer>
#include <QVBoxLayout>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr int Margin = 9;
constexpr int PenWidth = 2;
// Qwt's own most major steps of an axis, taken where the labels fit.
constexpr int MostMajorSteps = 8;
// The least size of the plot with its axes, whatever its ticks read.
constexpr int LeastPlotWidth = 240;
constexpr int LeastPlotHeight = 180;

// The autoscale of an axis widened to the least span of its values.
class ReadableScaleEngine : public QwtLinearScaleEngine
{
public:
    void autoScale(int maxNumSteps, double &x1, double &x2, double &stepSize) const override
    {
        AxisTicks::widen(x1, x2);
        QwtLinearScaleEngine::autoScale(maxNumSteps, x1, x2, stepSize);
    }
};

// Tick labels with the decimals of the axis' tick step.
class ReadableScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override
    {
        const QList<double> ticks = scaleDiv().ticks(QwtScaleDiv::MajorTick);
        double step = 0.0;
        for (int i = 1; i < ticks.size(); ++i) {
            const double d = std::fabs(ticks.at(i) - ticks.at(i - 1));
            if (d > 0.0 && (step == 0.0 || d < step))
                step = d;
        }
        return QwtText(AxisTicks::label(value, AxisTicks::decimals(step)));
    }
};
} // namespace

DecoratedPlot::DecoratedPlot(QWidget *parent) : QWidget(parent), m_plot(new QwtPlot(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    // Qwt asks for its full size hint as the least size (MinimumExpanding),
    // which with long axis titles makes a panel wider than a 1280 px screen;
    // the plot grows into any room. Its own least size counts the labels of
    // every tick its axes have at that moment (before fitTicks() thins them,
    // a dozen labels of seven decimals): a window would grow past the screen
    // and stay so. The least size is fixed instead; fitTicks() keeps the
    // labels apart at any size.
    m_plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_plot->setMinimumSize(LeastPlotWidth, LeastPlotHeight);
    layout->addWidget(m_plot);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(Qt::lightGray, 1, Qt::SolidLine);
    grid->setMinorPen(Qt::lightGray, 1, Qt::DotLine);
    grid->enableXMin(true);
    grid->enableYMin(true);
    grid->attach(m_plot);

    for (const int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        m_plot->setAxisScaleEngine(axis, new ReadableScaleEngine);
        m_plot->setAxisScaleDraw(axis, new ReadableScaleDraw);
    }
}

void DecoratedPlot::addTimeCurve(ExperimentData *series, const QString &yTitle)
{
    addTimeCurve(series, QStringLiteral("Время, мин"), yTitle);
}

void DecoratedPlot::addTimeCurve(ExperimentData *series, const QString &xTitle, const QString &yTitle)
{
    m_plot->setAxisTitle(QwtPlot::xBottom, xTitle);
    m_plot->setAxisTitle(QwtPlot::yLeft, yTitle);
    m_series.append(series);
    auto *curve = new LiveCurve;
    curve->setData(new PlotAdapter(series));
    curve->setPen(Qt::darkGreen, PenWidth, Qt::SolidLine);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->attach(m_plot);
    connect(series, &ExperimentData::pointInserted, this, &DecoratedPlot::scheduleReplot);
    scheduleReplot();
}

void DecoratedPlot::addXYCurve(ExperimentData *seriesX, ExperimentData *seriesY, const QString &xTitle,
                               const QString &yTitle)
{
    m_plot->setAxisTitle(QwtPlot::xBottom, xTitle);
    m_plot->setAxisTitle(QwtPlot::yLeft, yTitle);
    addXYPair(seriesX, seriesY, QPen(QBrush(Qt::darkGreen), PenWidth, Qt::SolidLine));
}

void DecoratedPlot::addDashedXYCurve(ExperimentData *seriesX, ExperimentData *seriesY, const QColor &color)
{
    addXYPair(seriesX, seriesY, QPen(QBrush(color), PenWidth, Qt::DashLine));
}

void DecoratedPlot::addXYPair(ExperimentData *seriesX, ExperimentData *seriesY, const QPen &pen)
{
    m_series << seriesX << seriesY;
    m_xSeries.append(seriesX);
    m_ySeries.append(seriesY);
    auto *curve = new LiveCurve;
    curve->setData(new PlotXYAdapter(seriesX, seriesY));
    curve->setPen(pen);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->attach(m_plot);
    connect(seriesX, &ExperimentData::pointInserted, this, &DecoratedPlot::onNewDataAvailable);
    connect(seriesY, &ExperimentData::pointInserted, this, &DecoratedPlot::onNewDataAvailable);
    scheduleReplot();
}

void DecoratedPlot::breakCurves()
{
    for (ExperimentData *series : qAsConst(m_series))
        series->markBreak();
}

void DecoratedPlot::disconnectTimeSeries(ExperimentData *series)
{
    disconnect(series, &ExperimentData::pointInserted, this, &DecoratedPlot::scheduleReplot);
}

void DecoratedPlot::disconnectXYSeries(ExperimentData *seriesX, ExperimentData *seriesY)
{
    disconnect(seriesX, &ExperimentData::pointInserted, this, &DecoratedPlot::onNewDataAvailable);
    disconnect(seriesY, &ExperimentData::pointInserted, this, &DecoratedPlot::onNewDataAvailable);
}

void DecoratedPlot::onNewDataAvailable()
{
    bool even = true;
    bool grown = false;
    for (int i = 0; i < m_xSeries.size(); ++i) {
        const int nx = m_xSeries.at(i)->size();
        const int ny = m_ySeries.at(i)->size();
        even = even && nx == ny;
        grown = grown || (nx > 1 && ny > 1);
    }
    if (even && grown)
        scheduleReplot();
}

// One redraw for everything that arrives before the event loop turns: a
// redraw walks the curves, so one per point would stall a panel whose series
// hold weeks of points.
void DecoratedPlot::scheduleReplot()
{
    if (m_replotScheduled)
        return;
    m_replotScheduled = true;
    QTimer::singleShot(0, this, &DecoratedPlot::replotNow);
}

void DecoratedPlot::replotNow()
{
    m_replotScheduled = false;
    if (!isVisible()) {
        m_replotWhenShown = true;
        return;
    }
    m_replotWhenShown = false;
    fitTicks();
    m_plot->replot();
    emit replotted();
}

void DecoratedPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_replotWhenShown)
        scheduleReplot();
}

// No axis carries more major ticks than its labels fit along it: from Qwt's
// own most, fewer until the widest label of the ticks taken fits.
void DecoratedPlot::fitTicks()
{
    for (const int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        const bool horizontal = axis == QwtPlot::xBottom;
        const double length = horizontal ? m_plot->canvas()->width() : m_plot->canvas()->height();
        const QFont font = m_plot->axisWidget(axis)->font();
        const QFontMetrics metrics(font);
        m_plot->setAxisMaxMajor(axis, MostMajorSteps);
        for (int pass = 0; pass < MostMajorSteps; ++pass) {
            m_plot->updateAxes();
            const QList<double> ticks = m_plot->axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick);
            const QwtScaleDraw *draw = m_plot->axisScaleDraw(axis);
            double widest = 0.0;
            for (double tick : ticks) {
                const QSizeF size = draw->labelSize(font, tick);
                widest = std::max(widest, horizontal ? size.width() : size.height());
            }
            const double gap = horizontal ? metrics.height() : metrics.height() / 2.0;
            const int fit = AxisTicks::fittingCount(length, widest, gap);
            if (ticks.size() <= fit || m_plot->axisMaxMajor(axis) <= 1)
                break;
            m_plot->setAxisMaxMajor(axis, std::max(1, std::min(m_plot->axisMaxMajor(axis) - 1, fit - 1)));
        }
    }
}
