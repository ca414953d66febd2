#include "ConsolidationProcessor.h"

#include "ConsProcPluginInstance.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "TestClock.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace {
// The calculation needs 20 points; the point numbered 19 is the 20th.
constexpr int LastPointBeforeResults = 19;
// The scans of a step come at most this far apart (IncrementalTimer).
constexpr qint64 LongestScanIntervalMs = 1800 * 1000;
// Two rows of a step further apart than this many of the schedule's
// intervals at that age, and this many minutes more (a late reading, a
// retried scan), broke its readings off when the program was away between
// them (or nothing tells where it was away).
constexpr double OutageIntervals = 1.5;
constexpr double OutageSlack = 0.05;

// Whether a gap between a reading at `last` and the next at `next` of a
// step that began at `origin` (minutes) is far beyond the scans' schedule.
bool beyondSchedule(double last, double next, double origin)
{
    const double age = std::max(0.0, next - origin);
    const double scheduled = IncrementalTimer::intervalAt(Measurements::TimeInterval(60.0 * age)).toSeconds() / 60.0;
    return next - last > OutageIntervals * scheduled + OutageSlack;
}
} // namespace

ConsolidationProcessor::ConsolidationProcessor(Specimen *specimen, QObject *parent)
    : QObject(parent)
    , m_instance(new ConsProcPluginInstance(this))
    , m_specimen(specimen)
{
}

// A widget made without a parent has no owner but this processor; it goes
// first, while the calculation it shows is still there.
ConsolidationProcessor::~ConsolidationProcessor()
{
    if (m_widget && !m_widget->parent())
        delete m_widget;
}

QWidget *ConsolidationProcessor::createWidget(QWidget *parent)
{
    if (!m_instance)
        return nullptr;
    if (m_widgetCreated)
        return m_widget;
    m_widgetCreated = true;
    m_widget = m_instance->createCommonWidget(parent);
    if (m_specimen)
        m_instance->setH(m_specimen->height().toCentimeters());
    if (m_widget)
        m_instance->redrawCommonWidget(m_widget);
    return m_widget;
}

void ConsolidationProcessor::setExperimentData(ExperimentData *series)
{
    if (m_seriesConnection)
        disconnect(m_seriesConnection);
    m_series = series;
    if (series)
        m_seriesConnection =
            connect(series, &ExperimentData::pointInserted, this, &ConsolidationProcessor::onPointInserted);
}

void ConsolidationProcessor::detachExperimentData(ExperimentData *series)
{
    if (m_seriesConnection)
        disconnect(m_seriesConnection);
    m_seriesConnection = {};
    if (series)
        disconnect(series, &ExperimentData::pointInserted, this, &ConsolidationProcessor::onPointInserted);
    m_series = series;
}

void ConsolidationProcessor::setRestored(bool restored)
{
    m_restored = restored;
}

void ConsolidationProcessor::saveData(QString filename)
{
    if (m_instance)
        m_instance->saveToFile(filename);
}

void ConsolidationProcessor::loadData(QString filename)
{
    if (m_instance)
        m_instance->loadFromFile(filename);
}

void ConsolidationProcessor::consolidationStarted()
{
    m_stopped = false;
}

void ConsolidationProcessor::onStopRequested()
{
    m_stopped = true;
    emit lineT100Plotted(false);
    if (m_widget && m_instance)
        m_instance->redrawCommonWidget(m_widget);
}

// A new loading step: its points are timed from now and computed with the
// specimen's height at the step's start, its height less the settlement so
// far (the deformation is relative to that height; nothing shortens the
// specimen itself during the test). A height that is not a positive number
// is passed on as it is, so that no Cv is made from it. The choices in
// force stay.
void ConsolidationProcessor::clearData()
{
    clearDataFrom(TestClock::now());
}

void ConsolidationProcessor::clearDataFrom(const QDateTime &began)
{
    if (!m_instance)
        return;
    // The step begins at its own moment, not at the series' last point,
    // which may be a sparse scan up to a minute before.
    double origin = timeAt(began);
    const bool resumedStep = m_resumedStepOrigin >= 0.0 && m_resumedStepOrigin <= origin;
    if (resumedStep)
        origin = m_resumedStepOrigin;
    m_resumedStepOrigin = -1.0;
    // The series' points are timed from its first one: a step that begins
    // before it has one begins at the present moment, a little before that
    // point, which is timed from here when it comes.
    m_stepBeganEmpty =
        !resumedStep && !m_resumedAt.isValid() && m_series && m_series->isEmpty() ? began : QDateTime();
    QVector<ConsProcRecord> before;
    // The settlement before a resumed step is that of the test's last row
    // before it, as the uninterrupted test had it from its last point.
    double settledBefore = qQNaN();
    if (resumedStep) {
        for (const ConsProcRecord &row : qAsConst(m_resumedRows)) {
            if (row.tMin >= origin)
                before.append(row);
            else
                settledBefore = row.eps + m_epsOffset;
        }
    }
    m_resumedRows.clear();
    QVector<QPair<double, double>> loads;
    for (const auto &row : qAsConst(m_loadRows)) {
        if (resumedStep && row.first >= origin)
            loads.append(row);
    }
    m_loadRows = loads;
    // The moment the step's loading reported its load before the cut, when
    // the record keeps it: the approach is timed to it as the uninterrupted
    // step's was. Without it (an older record) the resumed step's report
    // waits to guess it from the load's rows.
    const LoadArrival kept = m_resumedLoadReached;
    const double reported = resumedStep && kept.at >= origin ? kept.at : qQNaN();
    m_resumedLoadReached = LoadArrival();
    m_approachPending = !std::isfinite(reported) && !before.isEmpty() && !loads.isEmpty();
    const double settled = std::isfinite(settledBefore) ? settledBefore : std::isfinite(m_lastEps) ? m_lastEps : 0.0;
    const double height = m_specimen ? m_specimen->height().toCentimeters() * (1.0 - settled) : m_instance->h();
    m_waiting.clear();
    m_cutAfter = qQNaN();
    m_instance->startStep(height, origin);
    // With the span the reads gave it: the step is judged as the
    // uninterrupted one was.
    if (std::isfinite(reported))
        m_instance->loadReached(reported, kept.from, kept.appliedBy);
    if (!before.isEmpty()) {
        // The step's rows before the cut come first, the resumed run's
        // points numbered on after them. Without the load's rows the load is
        // taken as held from the step's start; with them the approach waits
        // for the resumed step's report (loadReached).
        if (!m_approachPending && !std::isfinite(reported))
            m_instance->loadReached(origin, qQNaN(), qQNaN());
        // The readings broke off at every earlier cut the rows show, where
        // the next reading came far later than the scans' schedule takes at
        // that age of the step; at the last cut, if the resumed run's first
        // reading does (process).
        for (int i = 1; i < before.size(); ++i) {
            if (brokeOffBetween(before.at(i - 1).tMin, before.at(i).tMin, origin))
                m_instance->readingsBrokeOff(before.at(i - 1).tMin);
        }
        m_cutAfter = before.last().tMin;
        m_cutOrigin = origin;
        for (int i = 0; i < before.size(); ++i)
            process({i, before.at(i).eps + m_epsOffset, before.at(i).tMin});
        m_indexOffset = before.size() - (m_series ? m_series->size() : 0);
    } else if (resumedStep) {
        // Cut before the step's first row: its readings broke off at its
        // start if the resumed run's first one comes far later.
        m_cutAfter = origin;
        m_cutOrigin = origin;
    }
    // What the widget shows belongs to the step that ended.
    if (m_widget)
        m_instance->redrawCommonWidget(m_widget);
}

// Stamped on the clock of the points and of the step's origin (clearData),
// so that the approach is the time from the step's start to its load: both
// are the moment they happen (presentTime).
void ConsolidationProcessor::loadReached()
{
    loadReachedAt(TestClock::now());
}

void ConsolidationProcessor::loadReachedAt(const QDateTime &at)
{
    loadReachedWithin(at, at, QDateTime());
}

void ConsolidationProcessor::loadReachedWithin(const QDateTime &at, const QDateTime &from, const QDateTime &appliedBy)
{
    // A resumed step may report its load as its run starts, before a panel
    // that attaches the series once its run has started (the double
    // compression panel's frames) has attached it: the moment is on the
    // resumed run's clock all the same.
    if (!m_instance || (!m_series && !m_resumedAt.isValid()))
        return;
    if (m_approachPending) {
        m_approachPending = false;
        m_instance->loadReached(resumedLoadReachedAt(), qQNaN(), qQNaN());
        m_loadRows.clear();
        return;
    }
    // A moment before the present (a hold the loading read late) is that
    // much earlier on the points' clock, as the step's origin is.
    const QDateTime now = TestClock::now();
    const double present = presentTime();
    const auto onPointsClock = [&](const QDateTime &moment) {
        const qint64 ago = std::max<qint64>(0, moment.msecsTo(now));
        return present - ago / 60000.0;
    };
    const double reached = at.isValid() ? onPointsClock(at) : present;
    const double earliest = from.isValid() && from != at ? onPointsClock(from) : qQNaN();
    const double applied = appliedBy.isValid() ? onPointsClock(appliedBy) : qQNaN();
    m_instance->loadReached(reached, earliest, applied);
}

// The load came to its level when it first came within 2 % of it: a
// frame's regulator holds it closer, a ramp comes that close only at its
// end; a dip of the load once it was there (a step set again at a resume)
// does not move that moment.
double ConsolidationProcessor::resumedLoadReachedAt() const
{
    QVector<QPair<double, double>> loads = m_loadRows;
    if (m_loadSeries && m_resumedAt.isValid()) {
        for (int i = 0; i < m_loadSeries->size(); ++i) {
            const ExperimentData::Point point = m_loadSeries->pointAt(i);
            if (std::isfinite(point.value))
                loads.append({resumedPointTime(point.time), point.value});
        }
    }
    if (loads.isEmpty())
        return resumedPointTime(TestClock::now());
    const double held = loads.last().second;
    const double band = 0.02 * std::abs(held);
    for (const auto &load : qAsConst(loads)) {
        if (std::abs(load.second - held) <= band)
            return load.first;
    }
    return loads.last().first;
}

void ConsolidationProcessor::followLoading(StaticLoadingOperation *loading)
{
    if (!loading)
        return;
    connect(loading, &StaticLoadingOperation::currentStepChanged, this,
            [this, loading] { clearDataFrom(loading->stepBeganAt()); });
    connect(loading, &StaticLoadingOperation::stepLoadReached, this,
            [this, loading] {
                const HeldSpan span = loading->heldSpan();
                loadReachedWithin(span.at, span.from, span.appliedBy);
            });
}

void ConsolidationProcessor::onPointInserted()
{
    if (!m_series || !m_instance)
        return;
    const ExperimentData::Point last = m_series->lastPoint();
    if (m_stepBeganEmpty.isValid() && m_series->size() == 1) {
        // The first reading came this long after its step began: the
        // series' clock, which starts at it, runs on from there.
        const qint64 lag = m_stepBeganEmpty.msecsTo(last.time);
        if (lag > 0 && lag <= LongestScanIntervalMs)
            m_timeOffset += lag / 60000.0;
    }
    m_stepBeganEmpty = QDateTime();
    const ConsProcRecord point{m_series->size() - 1 + m_indexOffset, last.value + m_epsOffset, lastPointTime()};
    if (!std::isfinite(point.eps) || !std::isfinite(point.tMin)) {
        qDebug() << Q_FUNC_INFO << "point" << point.n << "left out: not a number";
        return;
    }
    if (m_processing) {
        m_waiting.append(point);
        return;
    }
    m_processing = true;
    process(point);
    while (!m_waiting.isEmpty())
        process(m_waiting.takeFirst());
    m_processing = false;
}

void ConsolidationProcessor::process(const ConsProcRecord &point)
{
    if (std::isfinite(m_cutAfter) && point.tMin > m_cutAfter) {
        if (brokeOffBetween(m_cutAfter, point.tMin, m_cutOrigin))
            m_instance->readingsBrokeOff(m_cutAfter);
        m_cutAfter = qQNaN();
    }
    m_lastEps = point.eps;
    m_instance->addPointAndRecalcMethod1(point);
    const Meth1Results r = m_instance->method1Results();
    // The flags are only set on results that the readings back (a time
    // within them, past their first readings): nothing else reaches the
    // specimen or ends a consolidation step.
    if (point.n > LastPointBeforeResults && r.t100Valid) {
        if (r.t50Valid && std::isfinite(r.t50) && r.t50 > 0)
            storeSpeeds(r.t50);
        emit lineT100Plotted(true);
    } else {
        emit lineT100Plotted(false);
    }
    if (m_widget)
        m_instance->redrawCommonWidget(m_widget);
}

void ConsolidationProcessor::onT100Recalculated()
{
    if (!m_instance)
        return;
    const Meth1Results r = m_instance->method1Results();
    if (r.t50Valid && std::isfinite(r.t50) && r.t50 > 0)
        storeSpeeds(r.t50);
}

void ConsolidationProcessor::storeSpeeds(double t50)
{
    if (!m_specimen)
        return;
    const double heightMm = m_specimen->height().toMillimeters();
    if (!std::isfinite(heightMm) || !(heightMm > 0))
        return;
    m_specimen->setSpeedCD(Measurements::Speed::fromMillimetersPerMinute(0.1 * heightMm / (34 * t50)));
    m_specimen->setSpeedCU(Measurements::Speed::fromMillimetersPerMinute(0.1 * heightMm / (2.1 * t50)));
    m_specimen->setT50(t50);
}

void ConsolidationProcessor::resumeAt(double minutes, double stepBeginMinutes, const LoadArrival &loadReached)
{
    setTestTime(minutes);
    m_resumedStepOrigin = stepBeginMinutes;
    m_resumedLoadReached = loadReached;
}

void ConsolidationProcessor::setTestTime(double minutes)
{
    // The clock the series' points are stamped with.
    m_resumedAt = TestClock::now();
    m_resumedMinutes = std::max(0.0, minutes);
}

void ConsolidationProcessor::takeStepRows(const QVector<double> &minutes, const QVector<double> &values)
{
    m_resumedRows.clear();
    for (int i = 0; i < minutes.size() && i < values.size(); ++i) {
        if (std::isfinite(minutes.at(i)) && std::isfinite(values.at(i)))
            m_resumedRows.append({i, values.at(i), minutes.at(i)});
    }
}

void ConsolidationProcessor::takeOutages(const TestOutages &outages)
{
    m_outages = outages;
    m_outagesKnown = true;
}

bool ConsolidationProcessor::brokeOffBetween(double last, double next, double origin) const
{
    if (!beyondSchedule(last, next, origin))
        return false;
    if (!m_outagesKnown)
        return true;
    return std::any_of(m_outages.cbegin(), m_outages.cend(),
                       [&](const TestOutage &outage) { return outage.to > last && outage.from < next; });
}

void ConsolidationProcessor::takeLoadRows(const QVector<double> &minutes, const QVector<double> &loads,
                                          ExperimentData *live)
{
    m_loadRows.clear();
    for (int i = 0; i < minutes.size() && i < loads.size(); ++i) {
        if (std::isfinite(minutes.at(i)) && std::isfinite(loads.at(i)))
            m_loadRows.append({minutes.at(i), loads.at(i)});
    }
    m_loadSeries = live;
}

double ConsolidationProcessor::resumedPointTime(const QDateTime &time) const
{
    return m_resumedMinutes + m_resumedAt.msecsTo(time) / 60000.0;
}

// The series' clock runs on from its last point while the scans would add
// one: a series with no point for longer than the longest scan interval, or
// with one stamped after the present, is not being recorded on the test's
// clock, and its last point stands for the present.
double ConsolidationProcessor::presentTime() const
{
    return timeAt(TestClock::now());
}

double ConsolidationProcessor::timeAt(const QDateTime &moment) const
{
    if (m_resumedAt.isValid())
        return resumedPointTime(moment);
    if (m_series && m_series->isEmpty() && m_stepBeganEmpty.isValid()) {
        // The step's first reading has not come yet.
        const qint64 sinceStart = m_stepBeganEmpty.msecsTo(moment);
        if (sinceStart >= 0 && sinceStart <= LongestScanIntervalMs)
            return m_timeOffset + sinceStart / 60000.0;
    }
    if (!m_series || m_series->isEmpty())
        return lastPointTime();
    const qint64 sinceLast = m_series->lastPoint().time.msecsTo(moment);
    if (sinceLast < 0 || sinceLast > LongestScanIntervalMs)
        return lastPointTime();
    return lastPointTime() + sinceLast / 60000.0;
}

double ConsolidationProcessor::lastPointTime() const
{
    if (!m_series)
        return 0.0;
    // After a resume the series holds only what came since: its points are
    // timed from the moment the test resumed at.
    if (m_resumedAt.isValid())
        return m_series->isEmpty() ? m_resumedMinutes : resumedPointTime(m_series->lastPoint().time);
    if (m_series->isEmpty())
        return m_timeOffset;
    // To the millisecond: the first readings of a step come a second or two
    // apart.
    return m_series->pointAt(0).time.msecsTo(m_series->lastPoint().time) / 60000.0 + m_timeOffset;
}

bool ConsolidationProcessor::restoreState()
{
    if (!m_instance)
        return false;
    QList<ConsProcRecord> points;
    m_instance->experimentData(points);
    if (points.isEmpty()) {
        qInfo() << "[ConsolidationProcessor] Can't obtain consolidation data!";
        return false;
    }
    if (m_restored) {
        const ConsProcRecord &last = points.last();
        m_indexOffset = last.n;
        m_timeOffset = last.tMin;
        m_epsOffset = last.eps;
        m_lastEps = last.eps;
    }
    if (m_widget)
        m_instance->redrawCommonWidget(m_widget);
    return true;
}

