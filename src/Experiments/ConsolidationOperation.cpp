/*
 * Takes the specimen through its cell pressure steps and records the consolidation on the last
 * one. executeCurrentStep() gives the cell volumeter its pressure, and the volumeter's Locked
 * state carries the step on: it starts the time of an inner step and, in a type B chamber, sends
 * the matching vertical force, whose hold the load frame then reports. On the last step the
 * completed load leads to beginRecording(), and after that the scans ask stepCompleted() whether
 * to move on. nextStep() is the common way forward, and pause() ends the run when no further step
 * can be taken. m_currentStep and m_recordStarted tie the handlers together.
 */
#include "ConsolidationOperation.h"

#include "ConsolidationModel.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "ProcessVariables.h"
#include "SaturationRecords.h"
#include "SetupKeys.h"
#include "Volumeter.h"
#include "TestClock.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

using namespace Measurements;
using SaturationRecords::kilopascals;

// Both volumeters scaled; the pore line stays closed at the end; the report
// covers this stage.
ConsolidationOperation::ConsolidationOperation(LoadFrame *loadFrame, Volumeter *cellVolumeter, Volumeter *poreVolumeter,
                                               ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : CellStepOperation(loadFrame, cellVolumeter, poreVolumeter,
                        {/*poreScaled*/ true, /*poreReleased*/ false, /*intervalClosed*/ true, /*stageReport*/ true},
                        processVariables, logger, parent)
    , m_model(new ConsolidationModel(this))
{
    // Two of these timers lead straight to nextStep(); the scan timer gets there only through the
    // completion check of the step.
    connect(m_scanTimer, &QTimer::timeout, this, &ConsolidationOperation::onScanTimeout);
    connect(m_durationTimer, &LongTimer::timeout, this, &ConsolidationOperation::nextStep);
    connect(m_nextStepTimer, &QTimer::timeout, this, &ConsolidationOperation::nextStep);
}

QList<Pressure> ConsolidationOperation::cellStepPressures() const
{
    QList<Pressure> pressures;
    for (int i = 0; i < m_model->stepCount(); ++i)
        pressures << m_model->step(i).cellPressure;
    return pressures;
}

QString ConsolidationOperation::pressureRefusal(const LoadsBefore &before) const
{
    // A refusal of the table's own steps comes first. The calculated pressure is examined only if
    // m_stepCalculated is set and returns true, and an empty string means there is nothing to
    // refuse.
    const QString steps = CellStepOperation::pressureRefusal(before);
    if (!steps.isEmpty() || !m_stepCalculated || !m_stepCalculated())
        return steps;
    const ProcessVariables *pv = processVariables();
    if (!pv || !pv->experimentDescription || pv->experimentDescription->isEmpty())
        return QString();
    const QJsonObject &description = *pv->experimentDescription;
    // While an earlier stage is still pending, the cell pressure is taken as unknown, which leads
    // to the check of the least pressure below.
    const std::optional<Pressure> cell = before.earlierStagePending() ? std::nullopt : before.cellPressure(pv);
    if (cell) {
        const Pressure calculated = calculatedPressure(description, *cell);
        const QString refusal = targetRefusalOf(m_cellVolumeter, calculated.toPascals());
        return refusal.isEmpty() ? QString() : tr("Рассчитанное давление консолидации: %1").arg(refusal);
    }
    // Before the stages that set the cell pressure and the pore pressure the
    // calculation reads have run, only its least pressure is known.
    const Pressure least = Pressure::fromMegapascals(
        description.value(SetupKeys::Experiment).toObject().value(SetupKeys::EffectivePressureConsolidation).toDouble());
    const QString refusal = targetRefusalOf(m_cellVolumeter, least.toPascals());
    return refusal.isEmpty() ? QString()
                             : tr("Рассчитанное давление консолидации не менее %1 кПа: %2")
                                   .arg(kilopascals(least), refusal);
}

// Adds a share of the effective pressure to the cell pressure: a quarter, a half or the whole for
// codes 0, 1 and 2. With building 100, ground 60 and pore 40 kPa the effective pressure is 120, so
// a cell at 200 kPa gives 230, 260 or 320. A code missing from the description reads as 0. If
// sigmac is given, it receives the effective pressure itself, without the cell pressure.
Pressure ConsolidationOperation::calculatedPressure(const QJsonObject &description, const Pressure &cell,
                                                    Pressure *sigmac)
{
    const QJsonObject specimen = description.value(SetupKeys::Specimen).toObject();
    const QJsonObject experiment = description.value(SetupKeys::Experiment).toObject();
    const Pressure building = Pressure::fromKilopascals(specimen.value(SetupKeys::PressureBuilding).toDouble());
    const Pressure ground = Pressure::fromKilopascals(specimen.value(SetupKeys::PressureGround).toDouble());
    const Pressure pore = experiment.contains(SetupKeys::VfsPorePressure)
                              ? Pressure::fromKilopascals(experiment.value(SetupKeys::VfsPorePressure).toDouble())
                              : Pressure(0.0);
    const Pressure effective = (building + ground) - pore;
    if (sigmac)
        *sigmac = effective;
    Pressure p(0.0);
    switch (experiment.value(SetupKeys::PressureConsolidationNum).toInt()) {
    case 0:
        p = cell + effective / 4.0;
        break;
    case 1:
        p = cell + effective / 2.0;
        break;
    case 2:
        p = cell + effective;
        break;
    // Any other code leaves p at 0, so the result comes from the minimum or, without one, from the
    // 50 kPa below.
    default:
        break;
    }
    // The minimum is stored in megapascals while the loads above are in kilopascals. A minimum of
    // 0.3 raises a calculated 230 kPa to 300 kPa.
    const Pressure minimum =
        Pressure::fromMegapascals(experiment.value(SetupKeys::EffectivePressureConsolidation).toDouble());
    if (p < minimum)
        p = minimum;
    // Not above 0 Pa, or not a number: the smallest step of the table.
    return p.toPascals() > 0.0 ? p : Pressure::fromKilopascals(50.0);
}

AbstractOperation::SanityCheckResult ConsolidationOperation::checkSanity() const
{
    SanityCheckResult result;
    const ProcessVariables *pv = processVariables();
    const QJsonObject setup = pv->experimentDescription ? *pv->experimentDescription : QJsonObject();
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << QJsonDocument(setup).toJson(QJsonDocument::Compact);
    // With the pressure calculated the panel writes the single step itself.
    const QJsonObject consolidation =
        setup.value(SetupKeys::Experiment).toObject().value(SetupKeys::Consolidation).toObject();
    const bool calculated = consolidation.value(SetupKeys::CalcPressure).toString() == SetupKeys::Yes;
    const int count = m_model->stepCount();
    checkStepPressures(cellStepPressures(), calculated, result);
    // The last step's own duration is neither shown nor used: only the
    // preparatory steps are held for their time.
    for (int i = 0; i + 1 < count; ++i) {
        // A duration equal to the limit is refused as well.
        if (!(m_model->step(i).duration.toSeconds() < RefusedPreparatorySeconds)) {
            result.error = true;
            result.messages << tr("Недопустимая длительность подготовительной ступени %1").arg(i + 1);
        }
    }
    if (count > 0) {
        const ConsolidationStep last = m_model->step(count - 1);
        // The negated comparison also refuses a value that is not a number. It is applied whatever
        // the criterion of the last step is.
        if (!(last.stabilisation > 0.0)) {
            result.error = true;
            result.messages << tr("Недопустимое значение параметра стабилизации");
        }
        // A resumed recording has only what is left of its time to run.
        if (!m_recordStarted && !(last.finalDuration.toSeconds() > RefusedFinalSeconds)) {
            result.error = true;
            result.messages << tr("Недопустимая длительность консолидации");
        }
    }
    return result;
}

int ConsolidationOperation::stepCount() const
{
    return m_model->stepCount();
}

void ConsolidationOperation::connectSlots()
{
    // The state handlers below drive the steps, so without these connections a reached pressure
    // would start neither a step's time nor the recording.
    watchUnit(m_loadFrame, &ConsolidationOperation::onLoadFrameStateChanged);
    watchUnit(m_cellVolumeter, &ConsolidationOperation::onCellVolumeterStateChanged);
    watchUnit(m_poreVolumeter, &ConsolidationOperation::onPoreVolumeterStateChanged);
}

void ConsolidationOperation::disconnectSlots()
{
    unwatchUnits();
}

bool ConsolidationOperation::begin()
{
    const CellState &cell = processVariables()->cellState();
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("cellState.prev=%1   cellState.offset=%2    cellState.transit=%3")
                              .arg(cell.prev.toCubicMillimeters())
                              .arg(cell.offset.toCubicMillimeters())
                              .arg(cell.active);
    // A table left empty (a calculated pressure that was refused) has no
    // step to take: the stage stops here, the pressures as they are.
    if (m_model->stepCount() == 0) {
        fail(tr("Не задано ни одной ступени консолидации."));
        return false;
    }
    // The result of holding the pore line decides whether the stage begins.
    return holdPoreLine();
}

void ConsolidationOperation::nextStep()
{
    // If the step may not change now, nothing happens at all. If it may but advanceStep() fails,
    // the run ends through pause().
    if (mayChangeStep() && !advanceStep(tr("Ступень всестороннего давления %1 ...")))
        pause();
}

void ConsolidationOperation::announceStep(int step)
{
    // The step is noted and the clock restarted before the signal goes out, so a receiver finds
    // both up to date. reportLoadReached() measures the time to the hold from this clock.
    m_loadReached.stepTaken(step);
    // The cell's target goes out as the step begins.
    m_sinceTargetGiven.start();
    emit currentStepChanged(step);
}

void ConsolidationOperation::reportLoadReached(const StepperUnit &unit)
{
    // Dated where the unit's reads put its hold, not when the program read
    // it: a hold read only after the program stood still came before.
    const HeldSpan span = HeldSpan::ofHold(unit, m_sinceTargetGiven, tracePrefix(Q_FUNC_INFO));
    // If reach() does not accept the report, the earlier span stays and no signal is sent. The
    // span is stored first, so that a receiver of the signal can already use it.
    if (m_loadReached.reach(m_currentStep, span.inMinutes(*logger()))) {
        m_heldSpan = span;
        emit stepLoadReached(m_currentStep);
    }
}

bool ConsolidationOperation::executeCurrentStep()
{
    // The timer of the previous step must not run out during the new one and skip it. It is
    // started again only when the new pressure is held, so the time taken to reach the pressure is
    // not part of the step's duration.
    m_durationTimer->stop();
    if (!hasStep(m_currentStep) || !m_cellVolumeter)
        return false;
    const ConsolidationStep s = m_model->step(m_currentStep);
    // The interval is opened before the command, so that the volume moved while the pressure is
    // being set falls inside it. The Locked state closes it.
    beginLoadChange();
    logger()->info(tr("Установка всестороннего давления %1 кПа ...").arg(kilopascals(s.cellPressure)));
    return m_cellVolumeter->setPressure(s.cellPressure);
}

// Opens a transition interval only while m_loadReached has no finite time. The state handlers of
// the cell volumeter and the load frame close it.
void ConsolidationOperation::beginLoadChange()
{
    // A resumed step whose load was there before the cut: the board has held
    // it since (the cell's pressure and, in a type B chamber, the frame's
    // force over it), and what the volumeter moves now is the specimen's
    // consolidation, not the cell or the frame taking a new load.
    if (!std::isfinite(m_loadReached.time()))
        processVariables()->beginTransitionInterval();
}

void ConsolidationOperation::onCellVolumeterStateChanged(int state)
{
    if (m_currentStep < 0) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "m_currentStep < 0";
        return;
    }
    // Other states pass without effect; the step goes on only once the volumeter holds its
    // pressure.
    if (state != StepperUnit::Locked || !hasStep(m_currentStep))
        return;
    ProcessVariables *pv = processVariables();
    // The interval of the cell pressure is closed before a type B chamber opens another one for
    // the vertical force.
    pv->endTransitionInterval();
    logger()->info(tr("Установка ступени всестороннего давления %1 завершена").arg(m_currentStep + 1));
    const ConsolidationStep s = m_model->step(m_currentStep);
    // In a type B chamber the time of an inner step already runs while the frame takes its force:
    // a step of 5 minutes counts from the hold of the cell pressure. The last step has no such
    // timer and ends through stepCompleted().
    if (!isLastStep())
        m_durationTimer->start(LongTimer::spanMs(s.duration.toMilliseconds()));
    if (isChamberTypeB()) {
        // The clock starts anew because the load of a type B chamber is complete only with the
        // frame's force, so its time is measured from that command.
        m_sinceTargetGiven.start();
        if (!sendVerticalForce(s.cellPressure)) {
            fail();
            return;
        }
        beginLoadChange();
        logger()->info(tr("Установка вертикального давления %1 кПа ...").arg(kilopascals(s.cellPressure)));
        // Neither the load report nor the recording may follow yet; onLoadFrameStateChanged()
        // takes both over once the force is held.
        return;
    }
    // In the other chambers the cell pressure is the whole load, so its hold completes the step's
    // loading.
    reportLoadReached(*m_cellVolumeter);
    if (isLastStep())
        beginRecording();
}

void ConsolidationOperation::onLoadFrameStateChanged(int state)
{
    if (state != StepperUnit::Locked || !hasStep(m_currentStep))
        return;
    processVariables()->endTransitionInterval();
    logger()->info(tr("Установка ступени вертикального давления %1 завершена").arg(m_currentStep + 1));
    // Outside a type B chamber the cell volumeter has made this report already.
    if (isChamberTypeB() && m_loadFrame)
        reportLoadReached(*m_loadFrame);
    if (isLastStep())
        beginRecording();
}

void ConsolidationOperation::onPoreVolumeterStateChanged(int state)
{
    Q_UNUSED(state)
}

void ConsolidationOperation::beginRecording()
{
    // A restored test keeps the zeros its recording began with.
    if (!m_recordStarted) {
        ProcessVariables *pv = processVariables();
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("%1mmCub").arg(std::abs(pv->cellState().offset.toCubicMillimeters()));
        // The volume and deformation zeros are set before the wait for the recording begins, so
        // the recorded values count from the start of the consolidation. Setting them again on a
        // resumed test would shift its later points against the earlier ones.
        pv->resetTransitionInterval();
        if (m_cellVolumeter)
            m_cellVolumeter->setPositionZero();
        if (m_loadFrame)
            m_loadFrame->setDeformZero();
    }
    waitForRecording(tr("Ожидание консолидации ..."));
}

void ConsolidationOperation::onScanTimeout()
{
    // The completion check runs only after a successful scan, so a failed one neither adds to the
    // count of stable scans nor resets it.
    if (scan() && stepCompleted(recordedSeconds()))
        nextStep();
}

// Counts from the first point of the cell volume curve, not from a timer, so a curve that already
// holds points keeps its elapsed time. It uses the clock that also dates the points, and gives 0
// while there is no curve or no first point.
qint64 ConsolidationOperation::recordedSeconds() const
{
    const ExperimentData *volume = logger()->curve(QStringLiteral("CellVolume"));
    const QDateTime first = volume ? volume->firstPointTime() : QDateTime();
    return first.isValid() ? first.secsTo(TestClock::now()) : 0;
}

// Judges the current step by its criterion. Apart from the step and the elapsed time it relies on
// the t90 and t100 flags, and it changes the count of stable scans, so it should be called once
// per scan.
bool ConsolidationOperation::stepCompleted(qint64 elapsedSeconds)
{
    if (!hasStep(m_currentStep))
        return false;
    const ConsolidationStep s = m_model->step(m_currentStep);
    switch (s.criterion) {
    case ConsolidationModel::Stabilisation:
        // The step's stabilisation value takes no part: the processor decides.
        if (!(m_t100Calculated && elapsedSeconds > StabilisationLeastSeconds)) {
            // One scan that misses the condition starts the count over, so the scans must follow
            // one another without a gap. With a limit of n, the step ends at scan n + 1.
            m_stabilisedScanCount = 0;
            return false;
        }
        ++m_stabilisedScanCount;
        return m_stabilisedScanCount > StabilisedScansBeyond;
    case ConsolidationModel::Time:
        // Both the time and a calculated t90 or t100 are needed. With the default of 2 h 30 min,
        // the recording goes on past 9000 s until one of them is there.
        return double(elapsedSeconds) >= s.finalDuration.toSeconds() && (m_t100Calculated || m_t90Calculated);
    default:
        // A manual step does not complete by itself, however long it lasts; it needs a call from
        // elsewhere.
        return false;
    }
}

void ConsolidationOperation::writeDataPoint()
{
    const ProcessVariables &pv = *processVariables();
    Logger &log = *logger();
    // One time is taken for the whole scan, so the points of all curves and the table row line up
    // exactly.
    const QDateTime t = TestClock::now();
    log.addPoint(QStringLiteral("CellPressure"), pv.cellPressure().toKilopascals(), t);
    log.addPoint(QStringLiteral("PorePressure"), pv.porePressure().toKilopascals(), t);
    log.addPoint(QStringLiteral("VerticalPressure"), pv.verticalPressure().toKilopascals(), t);
    log.addPoint(QStringLiteral("CellVolume"), pv.cellVolume().toCubicMillimeters(), t);
    log.addPoint(QStringLiteral("CellVolumeRelative"), pv.cellVolumeRelative(), t);
    if (m_readAllSensors)
        storeExtraPoints(t);
    // The row is written after the points have been added and carries the step index, which counts
    // from 0, unlike the step numbers in the messages.
    log.writeDataRow(log.elapsedTime(t).toMinutes(), QStringLiteral("Consolidation"), m_currentStep);
}

void ConsolidationOperation::pause()
{
    if (!isRunning())
        return;
    // The flag is set before stop(), so that whatever runs during the stop already sees the run as
    // paused.
    m_paused = true;
    stop();
}
