#pragma once

// Ties the consolidation calculation to a running experiment: every point of
// the attached series of relative deformation enters the calculation and
// Method 1 is recalculated; once its t100 is found the processor says so
// (lineT100Plotted) and stores t50 and the deviator loading speeds derived
// from it in the specimen. A new loading step starts the calculation afresh;
// after a resume the numbering and deformation continue from the last stored
// point, and the time from the moment the test resumed at (resumeAt): the
// real time since the test began, the outage included; a series recorded only
// once its step's load is there is timed the same way (setTestTime). A load that takes a
// while to arrive is timed from the middle of its approach, and its readings
// before the load was reached are no part of the constructions (see
// ConsProcCalc::setLoadReached).

#include "ConsProcTypes.h"
#include "StepLoadReached.h"
#include "TestOutage.h"

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <limits>

class ConsProcInstanceInterface;
class ExperimentData;
class Specimen;
class StaticLoadingOperation;

class ConsolidationProcessor : public QObject
{
    Q_OBJECT

public:
    explicit ConsolidationProcessor(Specimen *specimen, QObject *parent = nullptr);
    ~ConsolidationProcessor() override;

    QWidget *createWidget(QWidget *parent);
    void setExperimentData(ExperimentData *series);
    void detachExperimentData(ExperimentData *series);
    bool restoreState();
    // A step of the loading starts a new calculation, its load reached ends
    // the approach.
    void followLoading(StaticLoadingOperation *loading);
    void setRestored(bool restored);
    // The points are timed on the test's clock, which reads `minutes` now,
    // rather than from the series' first point: a series that starts
    // recording after its step began (the triaxial cell's step) keeps the
    // step's start as its origin.
    void setTestTime(double minutes);
    // A resumed test: the series begins anew at `minutes` of the test's time
    // (the moment it resumes at, the outage included), so its points go on at
    // the real time since the test began; a running step that began at
    // `stepBeginMinutes` keeps that origin when the resumed step starts again
    // (clearData), so its times count the outage too. A negative begin: none.
    // The step's load reached before the cut as `loadReached` says (the
    // moment its loading reported and the span its reads gave, as the
    // record keeps them): the resumed step's approach ends there, known as
    // closely as the uninterrupted step knew it. Its `at` NaN: not known.
    void resumeAt(double minutes, double stepBeginMinutes = -1.0, const LoadArrival &loadReached = LoadArrival());
    // The rows the test recorded before it was cut (its minutes and the
    // values of the processed series, as the data file holds them): those of
    // the resumed step, from its origin on, enter the step's calculation
    // first when it starts again (clearData), its load held from the step's
    // start, so that the results are those of the whole step.
    void takeStepRows(const QVector<double> &minutes, const QVector<double> &values);
    // The test's outages (TestOutage: the program away), for the rows of
    // takeStepRows(): a gap in those rows broke the step's readings off only
    // where the program was away in it; a scan that came late while the
    // program ran (a machine too busy for a moment) is no outage, as it was
    // none to the uninterrupted step. Without them every gap far beyond the
    // scans' schedule is taken for one.
    void takeOutages(const TestOutages &outages);
    // The rows of the step's load the test recorded before it was cut, and
    // the series the resumed run records it in: when the resumed step
    // reports its load reached, the load was reached where it came to the
    // level it is held at, in the rows before the cut or after, and the
    // step's approach is timed to there, as the uninterrupted step's was.
    // Without them a resumed step's load is taken as held from its start.
    // Both stand in only where the record does not keep the moment the
    // step's loading reported (an older record; resumeAt).
    void takeLoadRows(const QVector<double> &minutes, const QVector<double> &loads, ExperimentData *live);

    ConsProcInstanceInterface *instance() const { return m_instance; }

signals:
    bool lineT100Plotted(bool flag);
    bool lineT90Plotted(bool flag);

public slots:
    void saveData(QString filename);
    void loadData(QString filename);
    void clearData();
    // A new step that began at `began` (the test's clock), now or a moment
    // ago: the moment the loading stamped on its step (followLoading).
    void clearDataFrom(const QDateTime &began);
    // The step's load was reached now.
    void loadReached();
    // The step's load was reached at `at` (the test's clock), now or a while ago.
    void loadReachedAt(const QDateTime &at);
    // Reached at `at`, as near as the reads tell: no earlier than `from`,
    // the load applied no later than `appliedBy` (invalid: at the step's
    // start); ConsProcCalc::setLoadReached.
    void loadReachedWithin(const QDateTime &at, const QDateTime &from, const QDateTime &appliedBy);
    void onStopRequested();
    void consolidationStarted();

private slots:
    void onPointInserted();
    void onT100Recalculated();

private:
    // The processing time of the series' last point, minutes.
    double lastPointTime() const;
    // The processing time of the present moment, minutes: the moment a step
    // begins and its load is reported.
    double presentTime() const;
    // The same of `moment`, now or a moment ago.
    double timeAt(const QDateTime &moment) const;
    // The processing time of a point recorded after the resume (or since
    // the test's clock was given, setTestTime), minutes.
    double resumedPointTime(const QDateTime &time) const;
    // Where the resumed step's load came to the level it is held at (the
    // last one known), minutes; the present moment when nothing tells.
    double resumedLoadReachedAt() const;
    // Whether the readings of the step broke off between the rows at `last`
    // and `next` (minutes of the test's time) of a step that began at `origin`.
    bool brokeOffBetween(double last, double next, double origin) const;
    void process(const ConsProcRecord &point);
    void storeSpeeds(double t50);

    bool m_stopped = false;
    bool m_restored = false;
    int m_indexOffset = 0;
    double m_timeOffset = 0.0;
    // The origin of the resumed step, for its first clearData; negative: none.
    double m_resumedStepOrigin = -1.0;
    // When that step's load was reached, for the same clearData; `at` NaN: not known.
    LoadArrival m_resumedLoadReached;
    // The rows recorded before the resume (takeStepRows).
    QVector<ConsProcRecord> m_resumedRows;
    // The test's outages among them, when known (takeOutages).
    bool m_outagesKnown = false;
    TestOutages m_outages;
    // The load's rows before the resume and its live series (takeLoadRows).
    QVector<QPair<double, double>> m_loadRows;
    QPointer<ExperimentData> m_loadSeries;
    // The resumed step waits for its load's report to time its approach.
    bool m_approachPending = false;
    // When the test resumed, and at which minute of its time.
    QDateTime m_resumedAt;
    double m_resumedMinutes = 0.0;
    // The resumed step's last reading before the cut and the step's origin,
    // until its first reading since then tells whether they broke off there.
    double m_cutAfter = std::numeric_limits<double>::quiet_NaN();
    double m_cutOrigin = 0.0;
    // When a step began before the series had a point (the test's first
    // step): its origin is that moment, and the series' first point, which
    // the scans take a moment later, is timed from it (onPointInserted).
    QDateTime m_stepBeganEmpty;
    double m_epsOffset = 0.0;
    // The deformation of the last point (offset included): the settlement
    // before the next step.
    double m_lastEps = 0.0;
    ConsProcInstanceInterface *m_instance = nullptr;
    QPointer<QWidget> m_widget;
    bool m_widgetCreated = false;
    QPointer<ExperimentData> m_series;
    QMetaObject::Connection m_seriesConnection;
    Specimen *m_specimen = nullptr;
    // Points that arrived while one was processed (a box's event loop).
    bool m_processing = false;
    QVector<ConsProcRecord> m_waiting;
};
