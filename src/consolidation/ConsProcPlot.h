#pragma once

// What the method windows share about their plots.
//
// A window redraws its plot from the record after every change and every
// new point, but a plot is only painted when it can be seen: while it is
// hidden (the other method of the common widget, a tab in the background)
// the drawing waits and is done once when it is shown; a visible plot is
// repainted once per turn of the event loop however many redraws asked for
// it. What the labels show and what is committed do not wait.

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <functional>

class QCustomPlot;
class QCPAxis;
class QCPAxisTicker;
class QCPItemTracer;
class QPen;
class QPoint;
class QPushButton;
class QWidget;

namespace ConsProcPlot {

// A value as the windows show it: general format, 6 significant figures, or
// "???" when it is not valid.
QString number(double value, bool valid = true);

// The labels of a window whose names begin with namePrefix are as wide as
// the widest text the window writes into them (widest), from the start: the
// window keeps its width when the results come.
void reserveWidths(QWidget *window, const QString &namePrefix, const QString &widest);
// The widest text number() gives for the values the windows show.
QString widestNumber();

// [lower, upper] becomes the axis range only when it is a proper interval
// (both finite, lower below upper), widened to its least span
// (AxisTicks::widen); otherwise the axis keeps its range.
bool setRangeIfProper(QCPAxis *axis, double lower, double upper);

// The lower and upper ends of the ε axis for a range-begin choice (0: from 0,
// 1: from above 0 only, 2: from the data) with a margin of a tenth of the
// data's span above and below.
void epsAxisRange(double minEps, double maxEps, int mode, double &lower, double &upper);

// Sets the graph's data without sorting it again when the keys already ascend.
void setGraphData(QCustomPlot *plot, int graph, const QVector<double> &keys, const QVector<double> &values);

// Clears a method window's plot and sets its axes up: time on the top axis
// (`timeLabel`, `ticker`), ε on the left axis growing downwards. The plot
// becomes at least as high as the ε axis title is long, with the room above
// and below the axis.
void setUpAxes(QCustomPlot *plot, const QString &timeLabel, const QSharedPointer<QCPAxisTicker> &ticker);

// A tracer that only finds the curve point nearest to a click; it draws nothing.
QCPItemTracer *addPickTracer(QCustomPlot *plot);

// Adds a graph of the points on the top (time) and left (ε) axes.
void addGraph(QCustomPlot *plot, const QVector<double> &keys, const QVector<double> &values, const QPen &pen);

// A horizontal line from the ε axis to the point and a vertical one from the
// point to ε = 0.
void addMarkers(QCustomPlot *plot, double x, double y, const QPen &pen);

// The data point a click at `pos` picks: the tracer finds the point of
// graph `graph` nearest in time, and the index is that of the record's point
// (keys, values) it stands on; -1 when none.
int pickedPoint(QCustomPlot *plot, QCPItemTracer *tracer, int graph, const QPoint &pos, const QVector<double> &keys,
                const QVector<double> &values);

// A point's pick button: "Завершить" on green while a click on the plot
// sets the point, else "Задать" on grey; a hidden button is left alone.
void paintPickButton(QPushButton *button, bool armed);

} // namespace ConsProcPlot

// Runs a window's drawing of its plot now when the plot is visible, else
// when it is next shown; the plot is then repainted on the next turn of the
// event loop.
class DeferredPlot : public QObject
{
    Q_OBJECT

public:
    DeferredPlot(QCustomPlot *plot, std::function<void()> draw);

    // Draw now (visible) or on the next show (hidden).
    void request();
    // Draw now if a drawing is waiting (before the plot is rendered hidden).
    void flush();
    bool pending() const { return m_pending; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawNow();

    QCustomPlot *m_plot;
    std::function<void()> m_draw;
    bool m_pending = false;
};
