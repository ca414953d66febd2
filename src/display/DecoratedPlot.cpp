#include "DecoratedPlot.h"

#include "ExperimentData.h"
#include "LiveCurve.h"
#include "PlotAdapter.h"

#include <QTimer>
#include <QVBoxLayout>
#include <qwt_plot.h>
#include <qwt_plot_grid.h>

namespace {
constexpr int Margin = 9;
constexpr int PenWidth = 2;
} // namespace

DecoratedPlot::DecoratedPlot(QWidget *parent) : QWidget(parent), m_plot(new QwtPlot(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    // Qwt asks for its full size hint as the least size (MinimumExpanding),
    // which with long axis titles makes a panel wider than a 1280 px screen;
    // the plot can shrink to its minimum hint and grows into any room.
    m_plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_plot);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(Qt::lightGray, 1, Qt::SolidLine);
    grid->setMinorPen(Qt::lightGray, 1, Qt::DotLine);
    grid->enableXMin(true);
    grid->enableYMin(true);
    grid->attach(m_plot);
}

void DecoratedPlot::addTimeCurve(ExperimentData *series, const QString &yTitle)
{
    addTimeCurve(series, QStringLiteral("Время, мин"), yTitle);
}

void DecoratedPlot::addTimeCurve(ExperimentData *series, const QString &xTitle, const QString &yTitle)
{
    m_plot->setAxisTitle(QwtPlot::xBottom, xTitle);
    m_plot->setAxisTitle(QwtPlot::yLeft, yTitle);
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
    m_plot->replot();
    emit replotted();
}

void DecoratedPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_replotWhenShown)
        scheduleReplot();
}
