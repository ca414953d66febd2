/*
 * Prepares plots with time along the top and strain growing downward, adds curves and marker
 * lines, turns a click into a data index, and puts off drawing while a plot is hidden. setUpAxes
 * clears the graphs, so curves are added after it; addGraph ties them to the same top and left
 * axes. DeferredPlot keeps a draw callback and a pending flag, and draws at once, on the Show
 * event or on flush().
 */
#include "ConsProcPlot.h"

#include "AxisTicks.h"
#include "QCPAxisTickerSquare.h"

#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace ConsProcPlot {

namespace {
// The paddings of QCustomPlot's default axes around the time axis's tick
// labels and title, and the outer margin below the axis rectangle (pixels,
// with a few to spare).
constexpr int AxisPaddings = 40;
const char *const TicksFitted = "squareTicksFitted";
} // namespace

QString number(double value, bool valid)
{
    return valid ? QString::number(value, 'g', 6) : QStringLiteral("???");
}

void reserveWidths(QWidget *window, const QString &namePrefix, const QString &widest)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->objectName().startsWith(namePrefix))
            continue;
        // Polishing applies the style's font first; without it the width could be measured in a
        // font the label is not shown with.
        label->ensurePolished();
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 2 * label->margin()
                               + 2 * label->frameWidth());
    }
}

QString widestNumber()
{
    // Six significant figures below one, with a sign.
    return QStringLiteral("-0.00000000");
}

bool setRangeIfProper(QCPAxis *axis, double lower, double upper)
{
    // NaN, infinite, equal or reversed bounds leave the axis as it was, and the caller learns it
    // from the false.
    if (!std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper))
        return false;
    AxisTicks::widen(lower, upper);
    axis->setRange(lower, upper);
    return true;
}

void epsAxisRange(double minEps, double maxEps, int mode, double &lower, double &upper)
{
    // Strains 0.02 to 0.12 give a margin of 0.01 and the range 0.01 to 0.13. Mode 0 starts at 0
    // instead, mode 1 only when the widened lower bound is not positive; other modes may go below
    // zero.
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
    // QCustomPlot skips its own sorting when told the keys are in order, and its lookups by key
    // rely on that order, so the flag must be true to the data.
    const bool sorted = std::is_sorted(keys.cbegin(), keys.cend());
    plot->graph(graph)->setData(keys, values, sorted);
}

void setUpAxes(QCustomPlot *plot, const QString &timeLabel, const QSharedPointer<QCPAxisTicker> &ticker)
{
    plot->clearGraphs();
    plot->xAxis2->setLabel(timeLabel);
    plot->yAxis->setLabel(QString::fromUtf8("Относительная деформация εv"));
    plot->xAxis2->setTicker(ticker);
    plot->xAxis->setVisible(false);
    plot->xAxis2->setVisible(true);
    plot->yAxis->setRangeReversed(true);
    // The square-root time axis takes no more ticks than labels of a round
    // time fit along it at each redraw, whatever its width.
    if (dynamic_cast<QCPAxisTickerSquare *>(ticker.data()) && !plot->property(TicksFitted).toBool()) {
        // The property outlives the call, so a plot set up again does not gain a second handler.
        plot->setProperty(TicksFitted, true);
        QObject::connect(plot, &QCustomPlot::beforeReplot, plot, [plot] {
            QCPAxis *axis = plot->xAxis2;
            const QFontMetrics metrics(axis->tickLabelFont());
            const int label = metrics.horizontalAdvance(QStringLiteral("0,00000"));
            const int fit = AxisTicks::fittingCount(axis->axisRect()->width(), label, metrics.height());
            // The ticker is asked of the axis at each redraw, so one set by a later call gets the
            // count too; the floor of 1 covers a very narrow axis.
            axis->ticker()->setTickCount(std::max(1, fit - 1));
        });
    }
    // The ε axis title runs along the axis: the plot is never lower than the
    // title's length beside the axis, whatever the fonts, so the title is
    // never cut at its ends. Above the axis come the time axis's tick labels
    // and title; below it only the outer margin.
    const QFontMetrics title(plot->yAxis->labelFont());
    const QFontMetrics ticks(plot->xAxis2->tickLabelFont());
    const int aboveAndBelowAxis = ticks.height() + QFontMetrics(plot->xAxis2->labelFont()).height() + AxisPaddings;
    const int least = title.horizontalAdvance(plot->yAxis->label()) + aboveAndBelowAxis;
    // Taking the larger value means repeated calls can raise the minimum height but not lower it.
    plot->setMinimumHeight(std::max(plot->minimumHeight(), least));
}

QCPItemTracer *addPickTracer(QCustomPlot *plot)
{
    auto *tracer = new QCPItemTracer(plot);
    tracer->setStyle(QCPItemTracer::tsNone);
    return tracer;
}

void addGraph(QCustomPlot *plot, const QVector<double> &keys, const QVector<double> &values, const QPen &pen)
{
    QCPGraph *graph = plot->addGraph(plot->xAxis2, plot->yAxis);
    setGraphData(plot, plot->graphCount() - 1, keys, values);
    graph->setPen(pen);
}

void addMarkers(QCustomPlot *plot, double x, double y, const QPen &pen)
{
    // For x = 3, y = 0.05 the lines run from (0, 0.05) to (3, 0.05) and on to (3, 0). They are two
    // graphs, so graphs added later get indices two higher.
    addGraph(plot, {0, x}, {y, y}, pen);
    addGraph(plot, {x, x}, {y, 0}, pen);
}

int pickedPoint(QCustomPlot *plot, QCPItemTracer *tracer, int graph, const QPoint &pos, const QVector<double> &keys,
                const QVector<double> &values)
{
    const double x = plot->xAxis2->pixelToCoord(pos.x());
    const double y = plot->yAxis->pixelToCoord(pos.y());
    qDebug() << "MOUSE: " << "X=" << x << "    " << "Y=" << y;
    tracer->setGraph(plot->graph(graph));
    tracer->setStyle(QCPItemTracer::tsNone);
    tracer->setGraphKey(x);
    // The position must be updated before it is read. A tracer that does not interpolate, the
    // default, lands on the data point whose key is nearest the click; the click's y plays no
    // part.
    tracer->updatePosition();
    const double k = tracer->position->key();
    const double v = tracer->position->value();
    plot->replot(QCustomPlot::rpQueuedReplot);
    qDebug() << "GRAPH: " << "X=" << k << "    " << "Y=" << v;
    for (int i = 0; i < keys.size() && i < values.size(); ++i) {
        // Exact comparison works when the arrays hold the very values given to the graph. Of
        // identical points the first is returned.
        if (keys.at(i) == k && values.at(i) == v)
            return i;
    }
    return -1;
}

void paintPickButton(QPushButton *button, bool armed)
{
    // A button inside a window not yet shown also counts as invisible and keeps its old look, so
    // this has to be called again once it is shown.
    if (!button->isVisible())
        return;
    button->setText(armed ? QString::fromUtf8("Завершить") : QString::fromUtf8("Задать"));
    button->setStyleSheet(armed ? QStringLiteral("background-color:lightgreen")
                                : QStringLiteral("background-color:lightgray"));
}

} // namespace ConsProcPlot

// As a child of the plot this object is deleted with it; whatever the callback captures must stay
// valid as long.
DeferredPlot::DeferredPlot(QCustomPlot *plot, std::function<void()> draw)
    : QObject(plot)
    , m_plot(plot)
    , m_draw(std::move(draw))
{
    plot->installEventFilter(this);
}

// Several requests on a hidden plot merge into one drawing, made from the data current at that
// time.
void DeferredPlot::request()
{
    if (m_plot->isVisible())
        drawNow();
    else
        m_pending = true;
}

// Draws pending content even if the plot is still hidden.
void DeferredPlot::flush()
{
    if (m_pending)
        drawNow();
}

void DeferredPlot::drawNow()
{
    // Cleared before the callback, so that a request made while drawing a hidden plot is not lost.
    m_pending = false;
    m_draw();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

bool DeferredPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && event->type() == QEvent::Show && m_pending)
        drawNow();
    // The base class returns false, so the plot still handles the event itself.
    return QObject::eventFilter(watched, event);
}
