/*
 * Runs a stepped vertical loading in which each step drives the load frame at its own speed to a
 * pressure or a deformation. begin() arms a timer, nextStep() advances the index and starts the
 * move, and the scan timer then stores rows and judges them until the step's criterion has held
 * for enough scans in a row, which leads back to nextStep(). A separate limit on the total
 * deformation ends the test from any step. The criteria read the logger's last values, so a row
 * has to be stored before it can be judged. The drainage switch may rewrite the targets in the
 * step table during the run.
 */
#include "AdvancedKinematicDeviatorOperation.h"

#include "AdvancedKinematicLoadingModel.h"
#include "ExperimentData.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicLoadingOperation.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "StepCells.h"
#include "TestClock.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

using namespace Measurements;

namespace {

// Used by begin() when there is no instrument configuration to give the period.
constexpr int DefaultPollPeriodMs = 1000;
// A deformation target must lie this far (in per cent) ahead of the present one.
constexpr double DeformationMarginPercent = 0.005;
// A pressure target below this loads without an end of its own.
constexpr double OpenTargetKpa = 0.1;
// A pressure target below this is not judged at all, so the step runs on until something else ends
// it, such as the deformation limit or an overload.
constexpr double NoCriterionKpa = 0.01;
// The next step of a chained test unloads to the anisotropy level plus this.
constexpr double NextStepMarginKpa = 10.0;

QString number(double value)
{
    return QString::number(value, 'g');
}

} // namespace

AdvancedKinematicDeviatorOperation::AdvancedKinematicDeviatorOperation(ProcessVariables *processVariables,
                                                                       Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_model(new AdvancedKinematicLoadingModel(this))
    , m_maxDeformModel(new MaxDeformModel(this))
    , m_maxPressureModel(new MaxPressureModel(
          tr("Дополнительное вертикальное эффективное напряжение анизотропного состояния"), this))
    , m_stepTimer(new QTimer(this))
    , m_scanTimer(makeRowScanTimer())
{
    // Single shot, so one start gives one nextStep(); begin() and the retry after a lost
    // connection arm it anew.
    m_stepTimer->setSingleShot(true);
    connect(m_stepTimer, &QTimer::timeout, this, &AdvancedKinematicDeviatorOperation::nextStep);
    connect(m_scanTimer, &QTimer::timeout, this, &AdvancedKinematicDeviatorOperation::onScanTimeout);
}

// Fetched anew on each call and possibly null, so callers test the result.
LoadFrame *AdvancedKinematicDeviatorOperation::loadFrame() const
{
    return unitsOf(processVariables()).loadFrame;
}

// Goes through the whole table and collects a message per bad value, so the operator sees them all
// at once. Step numbers in the messages count from 1.
AbstractOperation::SanityCheckResult AdvancedKinematicDeviatorOperation::checkSanity() const
{
    SanityCheckResult result;
    if (m_model->stepCount() == 0)
        result.messages << tr("Не задано ни одной ступени нагружения");
    const LoadFrame *frame = loadFrame();
    const UnitConfig *config = frame ? frame->unitConfig() : nullptr;
    // Without a frame or its settings the force limit is that of a default UnitConfig.
    const Force maxForce = config ? config->maxForce : UnitConfig(QString()).maxForce;
    const Specimen *specimen = processVariables() ? processVariables()->specimen() : nullptr;
    // The highest pressure the frame can reach on this specimen: 1000 N on 1000 mm² gives 1 MPa,
    // so targets up to 1000 kPa pass.
    const double maxKpa = Pressure::fromForceAndArea(maxForce, specimen ? specimen->area() : Area()).toKilopascals();
    for (int i = 0; i < m_model->stepCount(); ++i) {
        const AdvancedKinematicLoadingStep s = m_model->step(i);
        const double speed = s.loadingSpeed.toMillimetersPerMinute();
        // Written as a negated range so that NaN, for which each comparison is false, is reported
        // too. The checks below use the same form.
        if (!(speed > 0.0 && speed < MaxSpeedMmPerMin))
            result.messages << tr("Недопустимое значение %1 мм/мин на ступени %2").arg(number(speed)).arg(i + 1);
        if (s.criterion == AdvancedKinematicLoadingModel::TargetPressure) {
            const double kpa = s.pressureCriterion.toKilopascals();
            if (!(kpa <= maxKpa))
                result.messages << tr("Недопустимое значение %1 кПа на ступени %2").arg(number(kpa)).arg(i + 1);
        } else if (s.criterion == AdvancedKinematicLoadingModel::TargetDeformation) {
            // The table holds per cent: 15 becomes 0.15 and passes, while 0 and 100 are both
            // refused.
            const double fraction = s.deformationCriterion / 100.0;
            if (!(fraction > 0.0 && fraction < 1.0))
                result.messages << tr("Недопустимое значение %1% на ступени %2")
                                       .arg(number(s.deformationCriterion))
                                       .arg(i + 1);
        }
    }
    result.error = !result.messages.isEmpty();
    return result;
}

// Nothing moves yet: the first step starts one poll period plus FirstStepDelayMs later, from the
// timer.
bool AdvancedKinematicDeviatorOperation::begin()
{
    const InstrumentConfig *config = processVariables() ? processVariables()->instrumentConfig() : nullptr;
    m_stepTimer->start((config ? config->pollPeriodPort : DefaultPollPeriodMs) + FirstStepDelayMs);
    return true;
}

bool AdvancedKinematicDeviatorOperation::stopUnits()
{
    // Both timers stop before the frame does, so neither can start another move afterwards. Having
    // no frame counts as success, since there is nothing to stop.
    m_scanTimer->stop();
    m_stepTimer->stop();
    LoadFrame *frame = loadFrame();
    return frame ? frame->stop() : true;
}

void AdvancedKinematicDeviatorOperation::setScanning(bool on)
{
    if (on)
        m_scanTimer->start(ScanIntervalMs);
    else
        m_scanTimer->stop();
}

// ---- steps

void AdvancedKinematicDeviatorOperation::nextStep()
{
    // Outside a run a step change would drive the frame with nothing to stop it.
    if (!isRunning())
        return;
    // The step index is left alone while the connection is down; the same call is tried again
    // after ConnectionRetryMs, so no step is lost.
    if (isConnectionLost()) {
        m_stepTimer->start(ConnectionRetryMs);
        return;
    }
    // Taken before the index moves on, so the point shows the state in which the previous step
    // ended, or the state before loading for the first step.
    storeSummaryPoint();
    setScanning(true);
    // With three steps, index 1 advances to 2, while index 2 has no successor and goes to pause(),
    // which halts the frame.
    if (m_currentStep < m_model->stepCount() - 1) {
        ++m_currentStep;
        // Each step needs its own consecutive scans.
        m_stepHitCount = 0;
        emit currentStepChanged(m_currentStep);
        logger()->info(tr("Ступень нагружения %1...").arg(m_currentStep + 1));
        if (!executeCurrentStep())
            fail();
    } else {
        pause();
    }
}

// Issues the current step's move again without touching the index or the hit count. The direction
// is chosen afresh from the present pressure or deformation.
void AdvancedKinematicDeviatorOperation::repeatCurrentStep()
{
    if (isRunning() && !executeCurrentStep())
        fail();
}

void AdvancedKinematicDeviatorOperation::skipCurrentStep(const QString &reason)
{
    logger()->info(reason);
    logger()->info(tr("Ступень %1 будет пропущена.").arg(m_currentStep + 1));
    // Goes through the event loop instead of calling nextStep() directly, so executeCurrentStep()
    // returns first and a row of skipped steps does not nest calls.
    QTimer::singleShot(0, this, &AdvancedKinematicDeviatorOperation::nextStep);
}

// Chooses the direction of the move from where the specimen stands now. Returns false when there
// is no frame, step or known criterion, or when the frame refuses the move; the callers turn that
// into fail(). A skipped step returns true.
bool AdvancedKinematicDeviatorOperation::executeCurrentStep()
{
    LoadFrame *frame = loadFrame();
    if (!frame || m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return false;
    const AdvancedKinematicLoadingStep s = m_model->step(m_currentStep);
    if (s.criterion == AdvancedKinematicLoadingModel::TargetPressure) {
        Speed speed = s.loadingSpeed;
        // The cap applies to the first SlowSteps pressure steps only and changes a local copy, so
        // the table keeps the entered speed.
        if (m_currentStep < SlowSteps && speed.toMillimetersPerMinute() > FirstStepsMaxSpeedMmPerMin)
            speed = Speed::fromMillimetersPerMinute(FirstStepsMaxSpeedMmPerMin);
        const double target = s.pressureCriterion.toKilopascals();
        const double present = processVariables()->verticalPressure().toKilopascals();
        // An open target has to be caught first: 0 kPa at a present 100 kPa would otherwise look
        // like an unloading and move the frame up. For other targets at 100 kPa, more than
        // SkipBandKpa above loads, more than that below unloads, and anything between is skipped.
        if (target < OpenTargetKpa || target - present > SkipBandKpa)
            return frame->moveDown(speed);
        if (present - target > SkipBandKpa)
            return frame->moveUp(speed);
        skipCurrentStep(tr("Разность давлений не превышает %1 кПа.").arg(number(SkipBandKpa)));
        return true;
    }
    if (s.criterion == AdvancedKinematicLoadingModel::TargetDeformation) {
        const double presentPercent = processVariables()->verticalDeformRelative() * 100.0;
        // The present value is a fraction turned into per cent: at 0.05, that is 5 %, a target of
        // 5.01 loads, while 5.004 lies within the margin and is skipped. A target behind the
        // present value is skipped as well, as these steps only move down.
        if (s.deformationCriterion - presentPercent > DeformationMarginPercent)
            return frame->moveDown(s.loadingSpeed);
        skipCurrentStep(tr("Невозможно выполнить разгрузку по критерию деформации."));
        return true;
    }
    return false;
}

// The first call halts the frame and the scans but does not end the operation; a call while
// m_paused is set ends it through stop(). Does nothing outside a run.
void AdvancedKinematicDeviatorOperation::pause()
{
    if (!isRunning())
        return;
    LoadFrame *frame = loadFrame();
    if (frame) {
        frame->unlock();
        frame->stop();
    }
    if (m_paused) {
        stop();
        return;
    }
    m_paused = true;
    setScanning(false);
    logger()->info(tr("Испытание приостановлено."));
}

// ---- scans

void AdvancedKinematicDeviatorOperation::onScanTimeout()
{
    // Without a newly stored row the logger's last values are old, and judging them again would
    // count one reading several times.
    if (storeDataPoint()) {
        LoadFrame *frame = loadFrame();
        // An overload is tested before the criterion, so an overloaded frame fails the test even
        // if the step's target was met in the same scan.
        if (frame && frame->isOverloaded()) {
            failOnOverload(frame);
        } else if (m_currentStep >= 0 && m_currentStep < m_model->stepCount()) {
            const int criterion = m_model->step(m_currentStep).criterion;
            const bool met = (criterion == AdvancedKinematicLoadingModel::TargetDeformation && relativeCriterionMet())
                             || (criterion == AdvancedKinematicLoadingModel::TargetPressure && pressureCriterionMet());
            if (met) {
                ++m_stepHitCount;
                // Hits must be consecutive: with a limit of 3, two hits and a miss put the count
                // back to 0, and three more hits are needed. One noisy reading thus cannot end a
                // step.
                if (m_stepHitCount >= SettingsManager::instance().maxCritetionCount()) {
                    logger()->info(tr("Критерий ступени выполнен."));
                    nextStep();
                }
            } else {
                m_stepHitCount = 0;
            }
        }
    }
    scanTimeout();
}

bool AdvancedKinematicDeviatorOperation::relativeCriterionMet() const
{
    const double last = logger()->lastValue(QStringLiteral("VerticalDeformRelative"));
    // The curve holds a fraction, the table per cent: 0.1 meets a criterion of 10.
    return last * 100.0 >= m_model->step(m_currentStep).deformationCriterion;
}

bool AdvancedKinematicDeviatorOperation::pressureCriterionMet() const
{
    const double target = m_model->step(m_currentStep).pressureCriterion.toKilopascals();
    // Comes before the direction test, since a target near zero would be met at once by a frame
    // moving down.
    if (target < NoCriterionKpa)
        return false;
    const double p = logger()->lastValue(QStringLiteral("VerticalPressure"));
    const LoadFrame *frame = loadFrame();
    const int state = frame ? frame->state() : StepperUnit::Idle;
    // The direction decides which side of the target counts as reached. Unloading from 300 to 200
    // kPa would be met at the first scan if 300 >= 200 were enough; moving up, it is met only at
    // 200 or less. A frame that is not moving, or is absent, meets nothing.
    if (state == StepperUnit::MovingDown)
        return target <= p;
    if (state == StepperUnit::MovingUp)
        return target >= p;
    return false;
}

// Watches the limit for the whole test, then the drainage switch. It is called on each scan tick,
// whether or not a row was stored.
void AdvancedKinematicDeviatorOperation::scanTimeout()
{
    WeightedValue limit;
    // The cell holds a pair, the unit in first and the number in second. If it cannot be read,
    // there is no limit to check.
    if (StepCells::readWeighted(m_maxDeformModel->data(m_maxDeformModel->index(0, 1)), &limit)) {
        double present = std::nan("");
        QString unit;
        if (limit.first == MaxDeformModel::Percent) {
            present = logger()->lastValue(QStringLiteral("VerticalDeformRelative")) * 100.0;
            unit = QStringLiteral("%");
        } else if (limit.first == MaxDeformModel::Millimeters) {
            present = logger()->lastValue(QStringLiteral("VerticalDeform"));
            unit = QStringLiteral("mm");
        }
        if (!unit.isEmpty()) {
            // Strictly greater: with a limit of 15 %, a fraction of 0.151 counts and 0.15 does
            // not. This counter is separate from the step's and nextStep() does not reset it, so
            // hits carry over a step change.
            if (present > limit.second) {
                ++m_criterionHitCount;
                if (m_criterionHitCount >= SettingsManager::instance().maxCritetionCount()) {
                    logger()->info(tr("Достигнута максимальная деформация"));
                    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                                       << QStringLiteral("Достигнута максимальная деформация (%1%3)  текущая "
                                                         "деформация (%2%3)")
                                              .arg(limit.second)
                                              .arg(present)
                                              .arg(unit);
                    finishAtMaxDeform();
                    // Leaves before the drainage switch, which must not act on a test that has
                    // just ended.
                    return;
                }
            } else {
                m_criterionHitCount = 0;
            }
        }
    }
    const double pa = m_maxPressureModel->data(m_maxPressureModel->index(0, 1), Qt::DisplayRole).toDouble();
    if (KinematicLoading::switchDrainage(*this, pa))
        recomputeSteps(pa);
}

// Derives new pressure targets for the current and the next step from the logged cell and pore
// pressures, but only for a description whose masterTemplate is YES. The criterion check reads the
// table at each scan, so the new target takes effect while the frame is still moving.
void AdvancedKinematicDeviatorOperation::recomputeSteps(double pa)
{
    const ProcessVariables *pv = processVariables();
    if (!pv->experimentDescription
        || pv->experimentDescription->value(QStringLiteral("masterTemplate")).toString() != QLatin1String("YES"))
        return;
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return;
    const QJsonObject experiment = pv->experimentDescription->value(QStringLiteral("experiment")).toObject();
    const QJsonObject specimen = pv->experimentDescription->value(QStringLiteral("specimen")).toObject();
    const double u0 = KinematicLoading::saturationPorePressure(pv);
    const double cell = logger()->lastValue(QStringLiteral("CellPressure"));
    const double pore = logger()->lastValue(QStringLiteral("PorePressure"));
    // Only a rise of the pore pressure over u0 counts: 150 over 100 gives 50, while 90 gives 0 and
    // not -10. With pa = 20, ra is then 70.
    const double excess = pore - u0 > 0.0 ? pore - u0 : 0.0;
    const double ra = pa + excess;
    const double s = ra + cell - pore;
    // Continuing with a cell pressure of 400, s is 70 + 400 - 150 = 320; with 300 from the
    // description, mean is 310. A missing key counts as 0.
    double mean = (specimen.value(QStringLiteral("pressureBuilding_kPa")).toDouble(0.0) + s) / 2.0;
    const QString consolidationKey = QStringLiteral("middleEffectivPressureConsolidation_MPa");
    if (experiment.contains(consolidationKey)) {
        // The description gives MPa and the sum is in kPa: 0.35 becomes 350 and replaces the 310.
        // A smaller value leaves mean as it is.
        const double consolidation = experiment.value(consolidationKey).toDouble(0.0) * 1000.0;
        if (consolidation > mean)
            mean = consolidation;
    }
    // A missing level of the description reads as an empty object, so both coefficients become 0
    // and the target falls back to ra.
    const QJsonObject coefficients = experiment.value(QStringLiteral("deviator"))
                                         .toObject()
                                         .value(QStringLiteral("stepVertPressure"))
                                         .toObject();
    const double k1 = coefficients.value(QStringLiteral("1step")).toDouble(0.0);
    const double k2 = coefficients.value(QStringLiteral("2-6step")).toDouble(0.0);
    AdvancedKinematicLoadingStep step = m_model->step(m_currentStep);
    // With coefficients 0.2 and 0.1 the target is 0.3 * 350 + 70 = 175 kPa.
    step.pressureCriterion = Pressure::fromKilopascals((k1 + k2) * mean + ra);
    m_model->editStep(m_currentStep, step);
    // Takes over the current step's speed and criterion, replacing whatever the table held there;
    // only the pressure differs, here 70 + 10 = 80 kPa.
    AdvancedKinematicLoadingStep next = step;
    next.pressureCriterion = Pressure::fromKilopascals(ra + NextStepMarginKpa);
    m_model->editStep(m_currentStep + 1, next);
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "poreNachalnoe" << u0 << "cellPressure" << cell
                       << "porePressure" << pore << "verticalPressure" << pv->verticalPressure().toKilopascals()
                       << "RA" << ra << "jStepData"
                       << QString::fromUtf8(QJsonDocument(coefficients).toJson(QJsonDocument::Compact))
                       << "step.pressureCriterion" << step.pressureCriterion.toKilopascals();
}

void AdvancedKinematicDeviatorOperation::finishAtMaxDeform()
{
    // Both timers are stopped before stop(), so no scan or waiting step can follow the end.
    m_scanTimer->stop();
    m_stepTimer->stop();
    stop();
}

// ---- points

void AdvancedKinematicDeviatorOperation::writeDataPoint()
{
    const ProcessVariables *pv = processVariables();
    Logger *log = logger();
    // Outside the steps the speed is 0; otherwise it is the table's value, not the reduced one of
    // the first steps.
    const double speed = m_currentStep >= 0 && m_currentStep < m_model->stepCount()
                             ? m_model->step(m_currentStep).loadingSpeed.toMillimetersPerMinute()
                             : 0.0;
    const double current = pv->verticalDeform().toMillimeters();
    double last = 0.0;
    const KinematicLoading::Verdict verdict = KinematicLoading::judgePoint(
        log->curve(QStringLiteral("VerticalDeform")), current, speed, m_anomalousPointCount, &last);
    if (verdict == KinematicLoading::Anomalous)
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("anomalous point found: lastPoint=%1 currPoint=%2 maxDiffDeform=%3 "
                                             "m_currentStepIdx=%4")
                                  .arg(last)
                                  .arg(current)
                                  .arg(KinematicLoadingOperation::AnomalousJumpFactor * speed)
                                  .arg(m_currentStep);
    // A row judged unfit is held back whole, with no point in any curve, unless it is the closing
    // row, which is stored whatever the verdict.
    if (verdict != KinematicLoading::Store && !storesClosingRow()) {
        holdRowBack();
        return;
    }
    // One time stamp serves all curves and the data row, so their values line up.
    const QDateTime t = TestClock::now();
    log->addPoint(QStringLiteral("VerticalPressure"), pv->verticalPressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("VerticalDeform"), current, t);
    log->addPoint(QStringLiteral("VerticalDeformRelative"), pv->verticalDeformRelative(), t);
    log->addPoint(QStringLiteral("CellPressure"), pv->cellPressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("PorePressure"), pv->porePressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("CellVolume"), pv->cellVolume().toCubicMillimeters(), t);
    log->addPoint(QStringLiteral("PoreVolume"), pv->poreVolume().toCubicMillimeters(), t);
    if (m_readAllSensors) {
        log->addPoint(QStringLiteral("ShearPressure"), pv->shearPressure().toKilopascals(), t);
        log->addPoint(QStringLiteral("ShearDeform"), pv->shearDeform().toMillimeters(), t);
        log->addPoint(QStringLiteral("PorePressureAux"), pv->porePressureAux().toKilopascals(), t);
    }
    log->writeDataRow(log->elapsedTime(t).toMinutes(), QStringLiteral("KinematicDeviator"), m_currentStep);
}

// Writes to separate Summary curves, one point per step change, without judging the point or
// writing a data row.
void AdvancedKinematicDeviatorOperation::storeSummaryPoint()
{
    const ProcessVariables *pv = processVariables();
    Logger *log = logger();
    const QDateTime t = TestClock::now();
    log->addPoint(QStringLiteral("VerticalPressureSummary"), pv->verticalPressure().toKilopascals(), t);
    log->addPoint(QStringLiteral("VerticalDeformSummary"), pv->verticalDeform().toMillimeters(), t);
    log->addPoint(QStringLiteral("VerticalDeformRelativeSummary"), pv->verticalDeformRelative(), t);
}
