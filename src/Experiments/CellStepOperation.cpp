/*
 * Carries the step cycle that cell-pressure operations share. Holding the pore line starts a
 * single-shot timer that leads to the first step; each advance moves the step index and executes
 * that step, and once its load is held a delay restarts the scans. A scan stores a point and then
 * advances its timer. At the end the timers stop, units still setting a target are released and
 * the cell volume change goes into the specimen. The derived class supplies the steps and connects
 * the scan, duration and next-step timeouts, while m_ends selects the variations between
 * operations.
 */
#include "CellStepOperation.h"

#include "IncrementalTimer.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "ProcessVariables.h"
#include "SaturationRecords.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "TestClock.h"
#include "Volumeter.h"

#include <QDebug>
#include <QTimer>

using namespace Measurements;

CellStepOperation::CellStepOperation(LoadFrame *loadFrame, Volumeter *cellVolumeter, Volumeter *poreVolumeter,
                                     const Ends &ends, ProcessVariables *processVariables, Logger *logger,
                                     QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_loadFrame(loadFrame)
    , m_cellVolumeter(cellVolumeter)
    , m_poreVolumeter(poreVolumeter)
    , m_scanTimer(makeStepScanTimer())
    , m_durationTimer(new LongTimer(this))
    , m_nextStepTimer(new QTimer(this))
    , m_recordingDelayTimer(new QTimer(this))
    , m_ends(ends)
{
    // Single shot, so one start gives one attempt at a step change; a retry has to start the timer
    // again.
    m_nextStepTimer->setSingleShot(true);
    m_recordingDelayTimer->setSingleShot(true);
    connect(m_recordingDelayTimer, &QTimer::timeout, this, [this] {
        // A resumed step's scans go on as sparse as its age asks.
        const QDateTime began = m_resumedStepBegan;
        // Cleared as it is taken, so the age counts for one recording start only. A later step
        // finds an invalid time, gets 0 ms and scans from the start of the schedule.
        m_resumedStepBegan = QDateTime();
        const qint64 spentMs = began.isValid() ? began.msecsTo(TestClock::now()) : 0;
        m_scanTimer->restart();
        if (spentMs > 0)
            m_scanTimer->resumeSchedule(TimeInterval(spentMs / 1000.0));
    });
}

void CellStepOperation::continueScanSchedule(double spentMinutes)
{
    // The moment of beginning is kept rather than the age, so time spent before recording counts
    // too. 1.5 minutes is stored as now minus 90000 ms; if recording starts 10 s later on the
    // test's clock, the schedule resumes at 100 s.
    m_resumedStepBegan = spentMinutes > 0.0 ? TestClock::now().addMSecs(-qint64(spentMinutes * 60000.0))
                                            : QDateTime();
}

void CellStepOperation::unwatchUnits()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        disconnect(connection);
    // Emptied so that a second call has nothing to disconnect and the next watchUnit() begins a
    // fresh list.
    m_connections.clear();
}

bool CellStepOperation::holdPoreLine()
{
    ProcessVariables *pv = processVariables();
    // Held where it is: no aim past a pressure it already has.
    const bool held = m_poreVolumeter && m_poreVolumeter->holdPressure();
    // Without a pore volumeter, or when it refuses, the timer is not started and no first step
    // follows. With a poll period of 1000 ms the step comes after 4000 ms.
    if (held)
        m_nextStepTimer->start(pollPeriod() + FirstStepDelayMs);
    return held;
}

bool CellStepOperation::mayChangeStep()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "step" << m_currentStep;
    // Outside a run a step change would load the cell with nothing to stop it.
    if (!isRunning())
        return false;
    // The retry uses the timer whose timeout leads to the step change, so a caller just returns on
    // false and is called again after ConnectionRetryMs.
    if (isConnectionLost()) {
        m_nextStepTimer->start(ConnectionRetryMs);
        return false;
    }
    return true;
}

// True means a step was begun, not that it succeeded: a refused execution calls fail() and still
// returns true.
bool CellStepOperation::advanceStep(const QString &message)
{
    // The index starts at -1. With three steps the calls move it to 0, 1 and 2, and the fourth
    // returns false; an empty programme gives -1 >= -1 and returns false at once.
    if (m_currentStep >= stepCount() - 1)
        return false;
    // Moved before the announcement and the execution, because both work on the new current step.
    ++m_currentStep;
    announceStep(m_currentStep);
    logger()->info(message.arg(m_currentStep + 1));
    if (!executeCurrentStep())
        fail();
    return true;
}

bool CellStepOperation::scan()
{
    if (!isRunning())
        return false;
    if (!storeScan(m_scanTimer))
        return false;
    // Advanced only after a point was stored, so a refused scan does not lengthen the interval.
    m_scanTimer->advance();
    return true;
}

// A call while the delay is already running starts it over. At a clock rate of 10 the 2000 ms of
// test time become 200 ms of real time.
void CellStepOperation::waitForRecording(const QString &message)
{
    logger()->info(message);
    // On the test's clock, as the scans are.
    m_recordingDelayTimer->start(int(RecordingDelayMs / TestClock::rate()));
}

// Each volumeter by its own factor for experiments, the cell volumeter
// first; the pore volumeter is not asked once the cell volumeter refused.
bool CellStepOperation::setSpeedScaling(bool enable)
{
    // A missing unit counts as a refusal. A false return does not undo the scaling that an earlier
    // unit in the list has accepted.
    QList<Volumeter *> scaled{m_cellVolumeter};
    if (m_ends.poreScaled)
        scaled << m_poreVolumeter;
    for (Volumeter *unit : qAsConst(scaled)) {
        if (!unit)
            return false;
        const bool accepted = enable ? unit->setSpeedScaling(SaturationRecords::volumeterPidScaling(unit))
                                     : unit->resetSpeedScaling();
        if (!accepted)
            return false;
    }
    return true;
}

bool CellStepOperation::stopUnits()
{
    // Timers stop before the units are released, so no timeout sets a new target afterwards. The
    // search by type also reaches timers that a derived class adds as direct children, without
    // their being named here.
    for (QTimer *timer : findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    for (LongTimer *timer : findChildren<LongTimer *>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    QList<StepperUnit *> released{m_loadFrame, m_cellVolumeter};
    if (m_ends.poreReleased)
        released << m_poreVolumeter;
    for (StepperUnit *unit : qAsConst(released)) {
        // A unit in another state, such as Locked, is left as it is; a null one is skipped.
        if (unit && unit->state() == StepperUnit::Setting) {
            unit->unlock();
            unit->stop();
        }
    }
    return true;
}

void CellStepOperation::saveResult()
{
    ProcessVariables *pv = processVariables();
    if (m_ends.intervalClosed && pv->cellState().active)
        pv->endTransitionInterval();
    applyVolumeChange();
}

bool CellStepOperation::isChamberTypeB() const
{
    const InstrumentConfig *config = processVariables()->instrumentConfig();
    // Without an instrument configuration the answer is false, and no vertical force is asked for
    // on account of the chamber.
    return config && config->chamber.triaxialChamberType == int(ChamberType::TypeB);
}

bool CellStepOperation::sendVerticalForce(const Pressure &pressure)
{
    const Specimen *specimen = processVariables()->specimen();
    // False when the load frame or the specimen is absent, or when the frame refuses. For example,
    // 100 kPa over 10 cm2 gives 100 N.
    return m_loadFrame && specimen && m_loadFrame->setForce(pressure.toForce(specimen->area()));
}

// The caller passes the time it uses for its own points, so all readings of one row share a single
// timestamp.
void CellStepOperation::storeExtraPoints(const QDateTime &time)
{
    const ProcessVariables &pv = *processVariables();
    Logger &log = *logger();
    log.addPoint(QStringLiteral("VerticalDeform"), pv.verticalDeform().toMillimeters(), time);
    log.addPoint(QStringLiteral("ShearPressure"), pv.shearPressure().toKilopascals(), time);
    log.addPoint(QStringLiteral("ShearDeform"), pv.shearDeform().toMillimeters(), time);
    log.addPoint(QStringLiteral("PorePressureAux"), pv.porePressureAux().toKilopascals(), time);
    log.addPoint(QStringLiteral("PoreVolume"), pv.poreVolume().toCubicMillimeters(), time);
}

QString CellStepOperation::pressureRefusal(const LoadsBefore &) const
{
    return stepPressuresRefusal(m_cellVolumeter, cellStepPressures());
}

// Adds to the result without resetting it, and goes through the whole list, so one check reports
// all unsuitable steps together.
void CellStepOperation::checkStepPressures(const QList<Pressure> &pressures, bool emptyAllowed,
                                           SanityCheckResult &result) const
{
    if (pressures.isEmpty() && !emptyAllowed) {
        result.error = true;
        result.messages << tr("Не задано ни одной ступени консолидации.");
    }
    const Pressure maximum = SaturationRecords::volumeterMaxPressure(m_cellVolumeter);
    for (int i = 0; i < pressures.size(); ++i) {
        const Pressure p = pressures.at(i);
        // The maximum itself is accepted and zero is not: with a maximum of 1000 kPa, 1000 passes
        // while 0 and 1001 are reported.
        if (!(p > Pressure(0.0)) || p > maximum) {
            result.error = true;
            result.messages << tr("Недопустимое значение %1 кПа на ступени %2")
                                   .arg(SaturationRecords::kilopascals(p))
                                   .arg(i + 1);
        }
    }
}

void CellStepOperation::applyVolumeChange()
{
    ProcessVariables *pv = processVariables();
    Logger *log = logger();
    const Volume dV = pv->cellVolume();
    Specimen *specimen = pv->specimen();
    log->info(tr("Объемная деформация образца: %1 см3").arg(dV.toCubicCentimeters(), 0, 'f', 2));
    if (!dV.isValid() || !specimen)
        return;
    // Read before the specimen changes, so the stage report can give this stage's share: 0.5 mm
    // before and 0.8 mm after is reported as 0.300 mm.
    const Length heightChangeBefore = specimen->heightChange();
    if (SettingsManager::instance().specimenChange())
        specimen->applyVolumeChange(dV);
    else
        specimen->applyVolumeChangeToHeight(dV);
    if (m_ends.stageReport) {
        log->info(tr("Объёмная деформация образца накопленная: %1 см3")
                      .arg(specimen->volumeChange().toCubicCentimeters(), 0, 'f', 2));
        log->info(tr("Осевая деформация образца: %1 мм")
                      .arg((specimen->heightChange() - heightChangeBefore).toMillimeters(), 0, 'f', 3));
    } else {
        log->info(tr("Осевая деформация образца: %1 мм").arg(specimen->heightChange().toMillimeters(), 0, 'f', 3));
    }
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "shrinking specimen...";
}
