/*
 * Runs the back-pressure saturation step by step. Each step starts in a cell phase, where the cell
 * pressure is set and the pore pressure answers it, and may pass to a back-pressure phase, where
 * the pore volumeter is driven to the cell pressure less the differential pressure. onScanTimeout
 * moves the step through these phases, with m_cellPhase naming the phase and m_stepPressurePending
 * telling that its pressure is not yet reached. nextStep then checks B and either ends the test,
 * begins the next row or calls pause, which ends the test or appends a higher step.
 */
#include "AdvancedSaturationOperation.h"

#include "AdvancedSaturationModel.h"
#include "Controller.h"
#include "ExperimentData.h"
#include "GlobalHelper.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SaturationRecords.h"
#include "SetupKeys.h"
#include "Specimen.h"
#include "StepCells.h"
#include "Volumeter.h"

#include <QDebug>
#include <QTimer>

#include <cmath>
#include <limits>

using namespace Measurements;
using namespace SaturationRecords;

AdvancedSaturationOperation::AdvancedSaturationOperation(ProcessVariables *processVariables, Logger *logger,
                                                         QObject *parent)
    : SaturationOperation(processVariables, logger, parent)
    , m_model(new AdvancedSaturationModel(volumeterMaxPressure(cellVolumeter()), volumeterMaxPressure(poreVolumeter()), this))
    , m_counterPressure(Pressure::fromKilopascals(0.0))
{
}

QList<Pressure> AdvancedSaturationOperation::cellStepPressures() const
{
    QList<Pressure> pressures;
    for (int i = 0; i < m_model->stepCount(); ++i)
        pressures << m_model->step(i).cellPressure;
    return pressures;
}

// The cell pressures are checked first by the base class, then the back pressure of each step: 300
// kPa cell and 20 kPa differential ask the pore volumeter for 280. A zero differential is passed
// over, because setCounterPressure replaces it with a value known only during the run. The first
// refusal is returned with its step counted from 1.
QString AdvancedSaturationOperation::pressureRefusal(const LoadsBefore &before) const
{
    const QString cell = SaturationOperation::pressureRefusal(before);
    if (!cell.isEmpty())
        return cell;
    for (int i = 0; i < m_model->stepCount(); ++i) {
        const AdvancedSaturationStep s = m_model->step(i);
        if (s.diffPressure.toPascals() == 0.0)
            continue;
        const QString refusal = targetRefusalOf(poreVolumeter(), (s.cellPressure - s.diffPressure).toPascals());
        if (!refusal.isEmpty())
            return tr("Рассчитанное противодавление: %1 (ступень %2)").arg(refusal).arg(i + 1);
    }
    return QString();
}

AbstractOperation::SanityCheckResult AdvancedSaturationOperation::checkSanity() const
{
    SanityCheckResult result;
    if (m_model->stepCount() == 0) {
        result.error = true;
        result.messages << tr("Не задано ни одной ступени (метод противодавления)");
    }
    return result;
}

void AdvancedSaturationOperation::setAutoRisePressure(bool enable)
{
    m_autoRisePressure = enable;
}

void AdvancedSaturationOperation::setCustomBigB(double value)
{
    m_customBigB = value;
}

void AdvancedSaturationOperation::setCustomBigBEnabled(bool enable)
{
    m_customBigBEnabled = enable;
}

// Takes B from the last two summary points alone, as the rise in pore pressure over the rise in
// cell pressure: pore 100 to 145 against cell 100 to 150 gives 45 / 50 = 0.9. A missing curve
// counts as empty, so one of the NaN returns is taken before its pointer is used. The decision to
// end the test rests on the fit in updateAndCheckBigB, not on this value.
double AdvancedSaturationOperation::bigB() const
{
    const ExperimentData *cell = logger()->curve(QStringLiteral("CellPressureSummary"));
    const ExperimentData *pore = logger()->curve(QStringLiteral("PorePressureSummary"));
    const int cellCount = cell ? cell->size() : 0;
    const int poreCount = pore ? pore->size() : 0;
    if (cellCount != poreCount) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("Не равное количество точек: cellPressure->pointCount=%1   "
                                             "porePressure->pointCount=%2")
                                  .arg(cellCount)
                                  .arg(poreCount)
                           << "Возвращаем NaN";
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (cellCount < FitPointCount) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("Недостаточное количество точек, cellPressure->pointCount=%1, "
                                             "необходимо 3")
                                  .arg(cellCount)
                           << "Возвращаем NaN";
        return std::numeric_limits<double>::quiet_NaN();
    }
    return (pore->valueAt(poreCount - 1) - pore->valueAt(poreCount - 2))
        / (cell->valueAt(cellCount - 1) - cell->valueAt(cellCount - 2));
}

bool AdvancedSaturationOperation::begin()
{
    startFirstStep(AdvancedFirstStepDelayMs);
    return true;
}

bool AdvancedSaturationOperation::hasCurrentStep() const
{
    return m_currentStep >= 0 && m_currentStep < m_model->stepCount();
}

void AdvancedSaturationOperation::nextStep()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "step" << m_currentStep;
    if (!isRunning())
        return;
    if (isConnectionLost()) {
        // Put off before anything is stored or counted, so that the later attempt finds the same
        // current step and adds no second summary point.
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "isCommucationObstrucred";
        nextStepTimer()->start(ConnectionRetryMs);
        return;
    }
    // The summary point of the step just ended is stored before B is checked, so that the fit can
    // take it in.
    storeSummaryPoint(*processVariables(), *logger());
    scanTimer()->restart();
    // At -1 no step has run yet, so there is no response to judge and the first row is begun
    // directly.
    if (m_currentStep != -1 && updateAndCheckBigB()) {
        logger()->info(tr("Водонасыщение методом противодавления достигнуто"));
        writePorePressure();
        stop();
        return;
    }
    // With three rows the index goes from -1 through 0 and 1 to 2; the call made at 2 finds no row
    // left and goes to pause.
    if (m_currentStep < m_model->stepCount() - 1) {
        ++m_currentStep;
        emit currentStepChanged(m_currentStep);
        logger()->info(tr("Ступень всестороннего давления %1...").arg(m_currentStep + 1));
        if (!executeCurrentStep())
            fail();
        return;
    }
    pause();
}

bool AdvancedSaturationOperation::executeCurrentStep()
{
    m_cellPhase = true;
    // Every step waits for its own pressure, however the step before ended.
    m_stepPressurePending = true;
    // Timers of the step before must not run on into this one. The new time counts from here,
    // before the pressure is commanded: of 15 minutes, 11 remain if the pressure takes 4 to
    // arrive. A manual step starts neither timer.
    stabilisationTimer()->stop();
    durationTimer()->stop();
    if (!hasCurrentStep())
        return false;
    const AdvancedSaturationStep s = m_model->step(m_currentStep);
    if (s.criterion == StepCells::Stabilisation)
        stabilisationTimer()->start(timerMs(s.duration));
    else if (s.criterion == StepCells::Duration)
        durationTimer()->start(timerMs(s.duration));
    return setCellPressure();
}

bool AdvancedSaturationOperation::setCellPressure()
{
    const Pressure p = m_model->step(m_currentStep).cellPressure;
    logger()->info(tr("Установка всестороннего давления %1 кПа ...").arg(kilopascals(p)));
    processVariables()->beginTransitionInterval();
    return cellVolumeter() && cellVolumeter()->setPressure(p);
}

void AdvancedSaturationOperation::onScanTimeout()
{
    if (!isRunning())
        return;
    if (!storeScan(scanTimer()))
        return;
    ProcessVariables *pv = processVariables();
    if (!hasCurrentStep()) {
        scanTimer()->advance();
        return;
    }
    const AdvancedSaturationStep s = m_model->step(m_currentStep);
    if (m_cellPhase) {
        // The pending flag makes this block run once per step; without it each later scan would
        // unlock the controller and log the step again.
        if (m_stepPressurePending && pressureReached(cellVolumeter(), s.cellPressure)) {
            // Undrained from here: the pore pressure answers the cell pressure.
            if (poreVolumeter())
                poreVolumeter()->controller()->unlock();
            m_stepPressurePending = false;
            logger()->info(tr("Установка ступени всестороннего давления %1 выполнена").arg(m_currentStep + 1));
            pv->endTransitionInterval();
            const InstrumentConfig *config = pv->instrumentConfig();
            // The vertical load is commanded from within the condition, so it is sent for a type B
            // chamber alone, and a refusal fails the test.
            if (config && config->chamber.triaxialChamberType == int(ChamberType::TypeB) && !setVerticalPressure()) {
                fail();
                return;
            }
        }
        // Two things are needed to leave the cell phase here: the step's time has run out and the
        // pore pressure has settled. Under the other criteria the scans go on without starting the
        // back pressure from here.
        if (s.criterion == StepCells::Stabilisation && !stabilisationTimer()->isActive()
            && porePressureSettled(*logger(), s.stabilisationType, s.stabilisationAbsolute, s.stabilisationRelative,
                                   s.duration)) {
            m_stepPressurePending = true;
            if (!setCounterPressure()) {
                fail();
                return;
            }
        }
        scanTimer()->advance();
        return;
    }
    if (m_stepPressurePending && pressureReached(poreVolumeter(), m_counterPressure)) {
        logger()->info(tr("Установка противодавления выполнена"));
        m_stepPressurePending = false;
        poreVolumeter()->controller()->unlock();
    }
    // The back-pressure phase asks for settling under each criterion, unlike the cell phase.
    // nextStep restarts or stops the scan timer itself, hence the return before the advance below.
    if (!stabilisationTimer()->isActive()
        && porePressureSettled(*logger(), s.stabilisationType, s.stabilisationAbsolute, s.stabilisationRelative,
                               s.duration)) {
        m_cellPhase = true;
        m_stepPressurePending = true;
        nextStep();
        return;
    }
    scanTimer()->advance();
}

// Begins the back-pressure phase. A step with its own differential uses it: 200 kPa cell less 20
// gives a back pressure of 180. A zero differential is replaced by the previous effective cell
// pressure, and if that is missing or invalid it stays zero, which makes the back pressure equal
// to the cell pressure.
bool AdvancedSaturationOperation::setCounterPressure()
{
    m_cellPhase = false;
    m_stepPressurePending = true;
    scanTimer()->restart();
    AdvancedSaturationStep s = m_model->step(m_currentStep);
    Pressure d = s.diffPressure;
    if (d.toPascals() == 0.0) {
        const QVariant effective = previousValue(QStringLiteral("CellPressureEffective"));
        const Pressure carried = effective.isValid() ? effective.value<Pressure>() : Pressure(0.0);
        d = carried.isValid() ? carried : Pressure(0.0);
    }
    m_counterPressure = s.cellPressure - d;
    logger()->info(tr("Установка противодавления %1 кПа ...").arg(kilopascals(m_counterPressure)));
    // The back-pressure phase lasts at least the step's time, whatever its criterion.
    stabilisationTimer()->start(timerMs(s.duration));
    // The row shows the differential pressure actually applied.
    s.diffPressure = d;
    m_model->editStep(m_currentStep, s);
    return poreVolumeter() && poreVolumeter()->setPressure(m_counterPressure);
}

bool AdvancedSaturationOperation::setVerticalPressure()
{
    const Pressure p = m_model->step(m_currentStep).cellPressure;
    logger()->info(tr("Установка вертикальной нагрузки %1 кПа ...").arg(kilopascals(p)));
    return setVerticalForce(p);
}

// A locked frame starts the back-pressure phase of the current step at once, whatever the step's
// criterion and without the settling test of onScanTimeout. Other states are logged and otherwise
// ignored.
void AdvancedSaturationOperation::onLoadFrameStateChanged(int state)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << StepperUnit::stateName(state);
    if (state != StepperUnit::Locked || !hasCurrentStep())
        return;
    logger()->info(tr("Установка ступени вертикальной нагрузки %1 выполнена").arg(m_currentStep + 1));
    if (!setCounterPressure())
        fail();
}

bool AdvancedSaturationOperation::updateAndCheckBigB()
{
    const std::optional<BLine> line = fitBLine(*logger(), FitPointCount);
    if (!line)
        return false;
    const double b = line->b;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << QStringLiteral("bigB1=%1").arg(b);
    plotBLine(*logger(), *line, tracePrefix(Q_FUNC_INFO));
    emit bigBRecalculated(b);
    const double threshold = m_customBigBEnabled ? m_customBigB : DefaultTargetB;
    // Written as a negation so that a NaN also counts as not reached; b < threshold would let it
    // through.
    if (!(b >= threshold)) {
        logger()->info(tr("Бетта %1 меньше %2 ...").arg(number(b), number(threshold)));
        return false;
    }
    // A very high B brings a warning but does not hold up the decision below.
    if (b > SuspiciousB)
        warnOperator(this, *logger(), tr("Высокое значение порового давления, проверте герметичность образца"));
    logger()->info(tr("Бетта %1 первысила %2 ...").arg(number(b), number(threshold)));
    const Pressure pore = poreVolumeter() ? poreVolumeter()->pressure() : Pressure::fromPascals(0.0);
    // B alone does not end the test: with B at 0.96 against a custom 0.9, a pore pressure of 250
    // kPa still returns false and the steps go on. A missing pore volumeter is taken as 0 Pa.
    if (pore.toKilopascals() >= LeastEndPorePressureKpa) {
        logger()->info(tr("Текущее поровое давление (%1 кПа) превысило 300 кПа ...").arg(kilopascals(pore)));
        return true;
    }
    logger()->info(tr("Текущее поровое давление (%1 кПа) меньше 300 кПа, продолжаем ВПД ...").arg(kilopascals(pore)));
    return false;
}

// Both endings, by B and by pause, call this before stop(), so the value kept is the pore pressure
// at the moment the test is ended.
void AdvancedSaturationOperation::writePorePressure()
{
    ProcessVariables *pv = processVariables();
    writeExperimentValue(*pv, SetupKeys::VpdPorePressure, pv->porePressure().toKilopascals());
}

// Called when the rows have run out. With m_endOnPause clear it appends a step, runs it and sets
// the flag, so that the next call ends the test. With the automatic rise on, the flag is cleared
// first, and each call therefore adds another step instead of ending.
void AdvancedSaturationOperation::pause()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "m_autoRisePressure" << m_autoRisePressure << " endOnPause"
                       << m_endOnPause;
    if (!isRunning())
        return;
    scanTimer()->stop();
    durationTimer()->stop();
    nextStepTimer()->stop();
    if (m_autoRisePressure)
        m_endOnPause = false;
    if (m_endOnPause) {
        writePorePressure();
        stop();
        return;
    }
    AdvancedSaturationStep added = m_model->step(qMax(0, m_currentStep));
    added.cellPressure = added.cellPressure + Pressure::fromKilopascals(AddedStepRiseKpa);
    // Zero makes setCounterPressure take the differential from the effective pressure of that
    // time, not repeat the one copied from the step before.
    added.diffPressure = Pressure::fromKilopascals(0.0);
    m_model->addStep(added);
    m_endOnPause = true;
    scanTimer()->restart();
    ++m_currentStep;
    emit currentStepChanged(m_currentStep);
    logger()->info(tr("Ступень всестороннего давления %1... ВПД").arg(m_currentStep + 1));
    if (!executeCurrentStep())
        fail();
}

bool AdvancedSaturationOperation::setSpeedScaling(bool enable)
{
    Volumeter *cell = cellVolumeter();
    Volumeter *pore = poreVolumeter();
    // Both volumeters must be present before either is touched. Further down, a refusal by the
    // cell volumeter leaves the pore volumeter unasked, since && stops at the first false.
    if (!cell || !pore)
        return false;
    if (enable)
        return cell->setSpeedScaling(volumeterPidScaling(cell)) && pore->setSpeedScaling(volumeterPidScaling(pore));
    return cell->resetSpeedScaling() && pore->resetSpeedScaling();
}
