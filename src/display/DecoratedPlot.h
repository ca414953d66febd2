#pragma once

// The live plot of the test panels: a Qwt plot with a light grid, carrying
// time curves (a series against the test's minutes, PlotAdapter) and XY
// curves (one series against another). The curves read the series in place
// through PlotAdapter and PlotXYAdapter; the series belong to the
// experiment's logger and must outlive their use here.
//
// New points schedule a redraw for the next turn of the event loop, however
// many arrive in one turn: at once for time curves, and for XY curves only
// when every XY pair holds as many X as Y points and at least two on each
// side. A plot that is hidden then redraws when it is shown.
//
// Its axes keep their tick labels readable (AxisTicks): a nearly constant
// series gets the least span, labels show the decimals of the tick step, and
// each redraw takes no more ticks than their labels fit along the axis.

#include <QList>
#include <QWidget>

class ExperimentData;
class QwtPlot;

class DecoratedPlot : public QWidget
{
    Q_OBJECT

public:
    explicit DecoratedPlot(QWidget *parent = nullptr);

    void addTimeCurve(ExperimentData *series, const QString &yTitle);
    void addTimeCurve(ExperimentData *series, const QString &xTitle, const QString &yTitle);
    void addXYCurve(ExperimentData *seriesX, ExperimentData *seriesY, const QString &xTitle, const QString &yTitle);
    // As addXYCurve, axis titles left alone, drawn dashed in `color`.
    void addDashedXYCurve(ExperimentData *seriesX, ExperimentData *seriesY, const QColor &color);
    // The recording of every series the plot shows broke off (the readings
    // stopped being current): each curve leaves a gap between its last point
    // so far and the next (ExperimentData::markBreak).
    void breakCurves();
    // The curves stay and show their series at the next redraw.
    void disconnectTimeSeries(ExperimentData *series);
    void disconnectXYSeries(ExperimentData *seriesX, ExperimentData *seriesY);

    QwtPlot *plot() const { return m_plot; }

public slots:
    // The even-growth rule of the XY curves.
    void onNewDataAvailable();

signals:
    // After every redraw of the plot.
    void replotted();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void addXYPair(ExperimentData *seriesX, ExperimentData *seriesY, const QPen &pen);
    void scheduleReplot();
    void replotNow();
    void fitTicks();

    QwtPlot *m_plot;
    QList<ExperimentData *> m_series;  // every series a curve shows
    QList<ExperimentData *> m_xSeries;
    QList<ExperimentData *> m_ySeries;
    bool m_replotScheduled = false;
    bool m_replotWhenShown = false;
};
