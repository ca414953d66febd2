/*
 * Runs a program of load steps on one unit. begin() arms a timer for the first nextStep(); each
 * step change stores a summary point, raises the step index and sends the step's force. A step
 * ends when its duration timer runs out or when a scan finds the deformation stabilised, and both
 * ways lead back to nextStep(). After the last step pause() decides whether to stop, append
 * another step or hold the load. The step index, the timers and the stop flags are shared by all
 * these paths, so their order matters.
 */
#include "StaticLoadingOperation.h"

#include "ExperimentData.h"
#include "HeldSpan.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "Stepper.h"
#include "StepCells.h"
#include "TriaxialTestType.h"
#include "TestClock.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QTimer>

#include <cmath>

using namespace Measurements;

namespace {

// A QTimer takes an int of milliseconds (24.8 days); longer spans run in pieces.
constexpr qint64 TimerPieceMs = 24LL * 3600 * 1000;

// Gives the fewest digits that still read back as the same number, so a load of 0.1 is shown as
// 0.1 in messages.
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The M1 direct shear keeps its static shear paused at the end of the program.
bool isM1ShearPause(const LoadFrame *unit, const QObject *parent)
{
    // The parent is matched by its class name, which also accepts classes derived from it.
    return unit && unit->name() == QLatin1String("shearDevice") && parent
           && parent->inherits("StaticShearExperimentM1");
}

} // namespace

StaticLoadingOperation::StaticLoadingOperation(LoadFrame *unit, const QString &deformSeries,
                                               const QString &relativeDeformSeries,
                                               ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : LoadFrameOperation(unit, processVariables, logger, parent)
    , m_deformSeries(deformSeries)
    , m_relativeDeformSeries(relativeDeformSeries)
    , m_maxDeformModel(new MaxDeformModel(this))
    , m_nextStepTimer(new QTimer(this))
    , m_scanTimer(makeStepScanTimer())
    , m_endStopTimer(new QTimer(this))
    , m_durationTimer(new QTimer(this))
    , m_stabilisationTimer(new QTimer(this))
{
    // Single-shot timers, because each expiry either ends something or is armed again explicitly
    // for the next piece.
    m_nextStepTimer->setSingleShot(true);
    m_durationTimer->setSingleShot(true);
    m_stabilisationTimer->setSingleShot(true);
    // A step's time is its criterion: a coarse timer may end it up to a
    // twentieth early.
    m_durationTimer->setTimerType(Qt::PreciseTimer);
    m_stabilisationTimer->setTimerType(Qt::PreciseTimer);
    connect(m_scanTimer, &QTimer::timeout, this, &StaticLoadingOperation::onScanTimeout);
    connect(m_durationTimer, &QTimer::timeout, this, &StaticLoadingOperation::onDurationTimeout);
    connect(m_stabilisationTimer, &QTimer::timeout, this, &StaticLoadingOperation::onStabilisationTimeout);
    connect(m_nextStepTimer, &QTimer::timeout, this, &StaticLoadingOperation::nextStep);
}

StaticLoadingOperation::~StaticLoadingOperation() = default;

// The prefix selects the series: "Vertical" gives "VerticalPressureSummary",
// "VerticalDeformSummary" and "VerticalDeformRelativeSummary".
void StaticLoadingOperation::writeSummaryPoint(const QString &prefix, double pressureKpa, double deformMm,
                                               double deformRelative)
{
    Logger *log = logger();
    log->addPoint(prefix + QStringLiteral("PressureSummary"), pressureKpa, TestClock::now());
    log->addPoint(prefix + QStringLiteral("DeformSummary"), deformMm, TestClock::now());
    log->addPoint(prefix + QStringLiteral("DeformRelativeSummary"), deformRelative, TestClock::now());
}

ExperimentData *StaticLoadingOperation::deformCurve() const
{
    return logger()->curve(m_deformSeries);
}

ExperimentData *StaticLoadingOperation::relativeDeformCurve() const
{
    return logger()->curve(m_relativeDeformSeries);
}

// ---- configuration

void StaticLoadingOperation::setAdditionalStep(bool enabled, double load)
{
    // The load has no unit of its own: pause() adds the number as kPa to the step's pressure and
    // as N to its force, and the step's load unit decides which one counts.
    m_additionalStep.enabled = enabled;
    m_additionalStep.load = load;
}

void StaticLoadingOperation::setUnconditionalStop(bool enable)
{
    // Takes effect at the next pause(), which then stops the unit without unlocking it. The flag
    // also keeps stopUnits() and setSpeedScaling(false) from sending the unit anything further.
    m_unconditionalStop = enable;
}

void StaticLoadingOperation::autoModeExit(bool enabled)
{
    // Makes the next pause() unlock and stop the unit and end the operation. pause() sets the same
    // flag itself once it has held a load.
    m_conditionalStop = enabled;
}

void StaticLoadingOperation::setPause(bool enabled)
{
    m_pauseRequested = enabled;
}

void StaticLoadingOperation::reset()
{
    stopStepTimers();
    // -1 means that no step has begun; startFollowingStep() raises it to 0 for the first one.
    m_currentStep = -1;
    m_loadReached.reset();
    m_conditionalStop = false;
    m_unconditionalStop = false;
    m_pauseRequested = false;
}

// Does nothing here; a derived operation overrides it to add its own checks after each scan.
void StaticLoadingOperation::scanTimeout() {}

// The rows can be edited during a run, so an index that was valid when the step began has to be
// tested again before each use.
bool StaticLoadingOperation::hasStep(int step) const
{
    const SteppedLoadingModel *program = model();
    return program && step >= 0 && step < program->stepCount();
}

// Gives the factor between the unit's own reading and the force on the specimen. It is 1 for a
// unit other than the load frame, or when the configuration or the specimen is missing, so
// dividing by it then changes nothing.
double StaticLoadingOperation::deviatorMultiplier() const
{
    // The process values scale only the load frame's reading.
    if (!m_unit || m_unit != unitsOf(processVariables()).loadFrame)
        return 1.0;
    const UnitConfig *config = m_unit->unitConfig();
    const Specimen *specimen = processVariables()->specimen();
    if (!config || !specimen)
        return 1.0;
    return deviatorFactor(*config, specimen->triaxialType);
}

Force StaticLoadingOperation::stepTarget(int step) const
{
    // A missing step gives NaN rather than 0, since 0 N is a permitted load.
    if (!hasStep(step))
        return Force::fromNewtons(std::nan(""));
    const SteppedLoadingStep s = model()->step(step);
    if (s.loadUnit == SteppedLoadingModel::ForceLoad)
        return s.force;
    // A pressure is turned into a force over the specimen's present area, not the one at set-up:
    // 100 kPa on 0.002 m2 is 100000 * 0.002 = 200 N. After a change of the diameter the same step
    // gives another force.
    const Specimen *specimen = processVariables() ? processVariables()->specimen() : nullptr;
    const Area area = specimen ? specimen->area() : Area();
    return Force::fromNewtons(s.pressure.toPascals() * area.value());
}

qint64 StaticLoadingOperation::durationRemainingMs() const
{
    if (!m_durationTimer->isActive())
        return 0;
    // Adds the pieces not yet armed to what the running one has left. Ten hours into a 60-hour
    // step, 36 h wait and 14 h run, which gives 50 h.
    return m_durationPiecesLeftMs + qMax(0, m_durationTimer->remainingTime());
}

// ---- sanity

AbstractOperation::SanityCheckResult StaticLoadingOperation::checkSanity() const
{
    SanityCheckResult result;
    const SteppedLoadingModel *program = model();
    // Without steps there is nothing more to check, so this error stands alone; bad loads further
    // down are collected, one message per step.
    if (!program || program->stepCount() == 0) {
        result.error = true;
        result.messages << tr("Не задано ни одной ступени нагружения");
        return result;
    }
    const UnitConfig *config = m_unit ? m_unit->unitConfig() : nullptr;
    const Force maxForce = config ? config->maxForce : UnitConfig(QString()).maxForce;
    const Specimen *specimen = processVariables() ? processVariables()->specimen() : nullptr;
    // The frame's force limit is turned into a pressure limit over the specimen's area: 1000 N on
    // 0.002 m2 allows up to 500 kPa. Without a unit configuration the default maximum force
    // applies.
    const Pressure maxPressure = Pressure::fromForceAndArea(maxForce, specimen ? specimen->area() : Area());
    for (int i = 0; i < program->stepCount(); ++i) {
        const SteppedLoadingStep s = program->step(i);
        // Written so that a load that is not a number fails as well.
        if (s.loadUnit == SteppedLoadingModel::PressureLoad) {
            const double pa = s.pressure.toPascals();
            if (!(pa >= 0.0 && pa <= maxPressure.toPascals())) {
                result.error = true;
                result.messages << tr("Недопустимое значение %1 кПа на ступени %2")
                                       .arg(shortest(s.pressure.toKilopascals()))
                                       .arg(i + 1);
            }
        } else {
            const double n = s.force.toNewtons();
            if (!(n >= 0.0 && n <= maxForce.toNewtons())) {
                result.error = true;
                result.messages << tr("Недопустимое значение %1 Н на ступени %2").arg(shortest(n)).arg(i + 1);
            }
        }
    }
    return result;
}

// ---- life cycle

bool StaticLoadingOperation::begin()
{
    if (!m_unit || !model())
        return false;
    const InstrumentConfig *config = processVariables() ? processVariables()->instrumentConfig() : nullptr;
    const int pollPeriod = config ? config->pollPeriodPort : 0;
    // The first step is left to the timer, so begin() returns before any load is commanded. The
    // wait grows with the poll period of the port.
    m_nextStepTimer->start(pollPeriod + FirstStepDelayMs);
    m_unit->subscribeStepper(true);
    // Remembered so that stopUnits() cancels the subscription once, and only if it was made.
    m_stepperSubscribed = true;
    m_endStopTimer->start(EndStopCheckMs);
    return true;
}

void StaticLoadingOperation::connectSlots()
{
    // Unique connections keep a repeated call from handling each state change or timeout twice.
    if (m_unit)
        connect(m_unit, &StepperUnit::stateChanged, this, &StaticLoadingOperation::onLoadFrameStateChanged,
                Qt::UniqueConnection);
    connect(m_endStopTimer, &QTimer::timeout, this, &StaticLoadingOperation::onScanCheckEndStopTimer,
            Qt::UniqueConnection);
}

void StaticLoadingOperation::disconnectSlots()
{
    if (m_unit)
        disconnect(m_unit, &StepperUnit::stateChanged, this, &StaticLoadingOperation::onLoadFrameStateChanged);
    disconnect(m_endStopTimer, &QTimer::timeout, this, &StaticLoadingOperation::onScanCheckEndStopTimer);
}

void StaticLoadingOperation::stopStepTimers()
{
    m_scanTimer->stop();
    m_stabilisationTimer->stop();
    m_durationTimer->stop();
    // The remainders are cleared together with the timers; a leftover would count as more pieces
    // to run when a timer next expires.
    m_durationPiecesLeftMs = 0;
    m_stabilisationPiecesLeftMs = 0;
}

bool StaticLoadingOperation::stopUnits()
{
    // The timers stop before the unit is touched, so no step change or repeated force can follow
    // the stop. This happens even when there is no unit.
    stopStepTimers();
    m_nextStepTimer->stop();
    m_endStopTimer->stop();
    if (!m_unit)
        return true;
    if (m_stepperSubscribed) {
        m_unit->subscribeStepper(false);
        m_stepperSubscribed = false;
    }
    // A unit that holds its load keeps holding it; only a load still being set is dropped.
    if (!m_unconditionalStop && m_unit->state() == StepperUnit::Setting) {
        m_unit->unlock();
        m_unit->stop();
    }
    return true;
}

bool StaticLoadingOperation::setSpeedScaling(bool enable)
{
    if (!m_unit)
        return false;
    if (enable)
        return m_unit->setSpeedScaling(SpeedScalingFactor);
    // With the unconditional stop set, the scaling is left as it is and the call still reports
    // success.
    if (m_unconditionalStop)
        return true;
    return m_unit->resetSpeedScaling();
}

void StaticLoadingOperation::finishByCriterion()
{
    // Ends the run directly, not through pause(), so reaching a limit neither appends an
    // additional step nor keeps the operation waiting in a pause.
    stopStepTimers();
    m_endStopTimer->stop();
    stop();
}

void StaticLoadingOperation::testMaxDeform(double deformMm, double deformRelative)
{
    const MaxDeformModel *limit = maxDeformModel();
    WeightedValue maximum;
    // An empty cell (a unit the model does not know) reads as no maximum at all.
    if (!limit || !StepCells::readWeighted(limit->index(0, MaxDeformModel::ValueColumn).data(), &maximum))
        return;
    double current = 0.0;
    QString unitText;
    if (maximum.first == MaxDeformModel::Millimeters) {
        current = deformMm;
        unitText = QStringLiteral("mm");
    } else if (maximum.first == MaxDeformModel::Percent) {
        // The relative deformation is a fraction and the limit a percentage: 0.15 is compared as
        // 15.
        current = deformRelative * 100.0;
        unitText = QStringLiteral("%");
    } else {
        return;
    }
    // Only a value above the maximum counts; one equal to it, or NaN, starts the count again. The
    // limit must therefore be exceeded in consecutive scans, so with a required count of 3 a
    // single spike does not end the test.
    if (!(current > maximum.second)) {
        m_criterionHitCount = 0;
        return;
    }
    if (++m_criterionHitCount < SettingsManager::instance().maxCritetionCount())
        return;
    logger()->info(tr("Достигнута максимальная деформация"));
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("Достигнута максимальная деформация (%1%3)  текущая деформация (%2%3)")
                              .arg(maximum.second)
                              .arg(current)
                              .arg(unitText);
    finishByCriterion();
}

// ---- steps

void StaticLoadingOperation::nextStep()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "step" << m_currentStep;
    // Outside a run a step change would load the unit with nothing to stop it.
    if (!isRunning()) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "ignored: the operation is not running";
        return;
    }
    // The step change is put off, not dropped: the same call is tried again later, and until then
    // no summary point is stored and the step index stays.
    if (isConnectionLost()) {
        m_nextStepTimer->start(ConnectionRetryMs);
        return;
    }
    // Stored before the index rises, so the values are the final state of the ending step. At the
    // first call, with the index at -1, they are the state before loading.
    storeSummaryPoint();
    m_scanTimer->restart();

    // A requested pause waits for the end of a step and is ignored before the first one. pause()
    // sets the conditional stop as it holds the load; clearing it here lets the program go on,
    // where the next pause() would otherwise stop the operation. The request itself is used up.
    if (m_currentStep >= 0 && m_pauseRequested) {
        pause();
        m_pauseRequested = false;
        m_conditionalStop = false;
        return;
    }
    // With three steps the index is 2 when the program is exhausted. An empty program comes here
    // at once, since -1 >= -1.
    if (m_currentStep >= model()->stepCount() - 1) {
        pause();
        return;
    }
    startFollowingStep();
}

void StaticLoadingOperation::continueScanSchedule(double spentMinutes)
{
    // A negative time counts as none spent; minutes become seconds, so 2.5 gives 150.
    m_scanTimer->resumeSchedule(Measurements::TimeInterval(std::max(0.0, spentMinutes) * 60.0));
}

void StaticLoadingOperation::keepLoadReached(int step, const LoadArrival &arrival)
{
    m_loadReached.keep(step, arrival);
}

void StaticLoadingOperation::startFollowingStep()
{
    // An automatic exit requested earlier is dropped, so this shear ends its program in a held
    // pause and not in a stop.
    if (isM1ShearPause(m_unit, parent()))
        m_conditionalStop = false;
    // The index, the start marks and the arrival record are set before the step is executed,
    // because a load that is already held is reported from within executeCurrentStep() and is
    // filed under this step.
    ++m_currentStep;
    m_sinceStepBegan.start();
    m_stepBeganAt = TestClock::now();
    m_loadReached.stepTaken(m_currentStep);
    emit currentStepChanged(m_currentStep);
    logger()->info(tr("Ступень нагружения %1...").arg(m_currentStep + 1));
    // No force was accepted or the row is gone; refusedWork() words the step for the message.
    if (!executeCurrentStep())
        fail();
}

void StaticLoadingOperation::armPiece(QTimer *timer, qint64 &piecesLeftMs)
{
    // Moves at most 24 hours from the remainder to the timer, so 60 h run as 24, 24 and 12. The
    // remainder is reduced before the start, and 0 left tells the timeout handler that this was
    // the last piece.
    const qint64 piece = qMin(piecesLeftMs, TimerPieceMs);
    piecesLeftMs -= piece;
    timer->start(int(piece));
}

bool StaticLoadingOperation::executeCurrentStep()
{
    // The previous step may have used the other criterion, so both timers are cleared before one
    // is armed.
    m_stabilisationTimer->stop();
    m_durationTimer->stop();
    m_durationPiecesLeftMs = 0;
    m_stabilisationPiecesLeftMs = 0;
    if (!hasStep(m_currentStep))
        return false;
    const SteppedLoadingStep s = model()->step(m_currentStep);

    // A time that is spent (a resumed step) ends at once.
    if (s.criterion == StepCells::Stabilisation) {
        // A negative time is raised to 0. A timer of 0 ms fires only after control returns to the
        // event loop, so the force below is still commanded first.
        m_stabilisationPiecesLeftMs = qMax<qint64>(0, qint64(std::llround(s.stabilisationTime.toMilliseconds())));
        armPiece(m_stabilisationTimer, m_stabilisationPiecesLeftMs);
    } else if (s.criterion == StepCells::Duration) {
        m_durationPiecesLeftMs = qMax<qint64>(0, qint64(std::llround(s.duration.toMilliseconds())));
        armPiece(m_durationTimer, m_durationPiecesLeftMs);
    }

    const Force target = stepTarget(m_currentStep);
    if (s.loadUnit == SteppedLoadingModel::ForceLoad)
        logger()->info(tr("Установка ступени давления %1 Н...").arg(shortest(s.force.toNewtons())));
    else
        logger()->info(tr("Установка ступени давления %1 кПа...").arg(shortest(s.pressure.toKilopascals())));

    // The unit's reading is what the process values scale by the multiplier.
    const Force command = target / deviatorMultiplier();
    // Both conditions are needed: a unit that is near the load but still moving, or locked at a
    // different load, gets the command. If both hold, the arrival is reported now and nothing is
    // sent.
    if (std::abs(m_unit->force().toNewtons() - command.toNewtons()) <= HoldBandN
        && m_unit->state() == StepperUnit::Locked) {
        loadHeld(HeldSpan::instant(TestClock::now()));
        return true;
    }
    // A step found near its load but not held (a resumed step) is set again
    // to its own force: the unit aims it as its first setting did.
    return m_unit->setForce(command);
}

QString StaticLoadingOperation::refusedWork() const
{
    // Without a valid row there is no load to name, so the general wording is used.
    if (!hasStep(m_currentStep))
        return AbstractOperation::refusedWork();
    const SteppedLoadingStep s = model()->step(m_currentStep);
    const QString load = s.loadUnit == SteppedLoadingModel::ForceLoad
                             ? tr("%1 Н").arg(shortest(s.force.toNewtons()))
                             : tr("%1 кПа").arg(shortest(s.pressure.toKilopascals()));
    return tr("ступень нагружения %1 (%2) не установлена").arg(m_currentStep + 1).arg(load);
}

void StaticLoadingOperation::takeUpFailedStep()
{
    stepBackToFailed(m_currentStep);
}

void StaticLoadingOperation::onLoadFrameStateChanged(int state)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << StepperUnit::stateName(state);
    // The other states are passing ones for a step; only a locked unit means that the load is
    // held.
    if (state != StepperUnit::Locked)
        return;
    // The step's target went to the board as the step began.
    loadHeld(HeldSpan::ofHold(*m_unit, m_sinceStepBegan, tracePrefix(Q_FUNC_INFO)));
}

void StaticLoadingOperation::loadHeld(const HeldSpan &span)
{
    logger()->info(tr("Установка ступени нагружения %1 выполнена").arg(m_currentStep + 1));
    // The unit can lock more than once in a step, for example after the end-stop check sets the
    // force again. reach() decides whether this arrival counts; if not, the earlier span stays and
    // no signal is sent.
    if (m_loadReached.reach(m_currentStep, span.inMinutes(*logger()))) {
        m_heldSpan = span;
        emit stepLoadReached(m_currentStep);
    }
}

void StaticLoadingOperation::onScanTimeout()
{
    if (storeScan(m_scanTimer)) {
        const bool stabilisationStep =
            hasStep(m_currentStep) && model()->step(m_currentStep).criterion == StepCells::Stabilisation;
        // The scan has to be stored first, since isStabilised() judges the newest point of the
        // curve. The timer must have run out too, so a full stabilisation time has passed since
        // the step began and the window does not reach back into the previous step.
        if (stabilisationStep && !m_stabilisationTimer->isActive() && isStabilised()) {
            logger()->info(tr("Критерий стабилизации выполнен"));
            nextStep();
            // nextStep() has already restarted the scan schedule; going on would advance the new
            // one.
            return;
        }
        m_scanTimer->advance();
    }
    // Runs even when no scan was stored, so the checks of derived classes do not depend on
    // storing.
    scanTimeout();
}

bool StaticLoadingOperation::isStabilised() const
{
    if (!hasStep(m_currentStep))
        return false;
    const SteppedLoadingStep s = model()->step(m_currentStep);
    const double w = s.stabilisationTime.toSeconds();
    // Rejects windows that are too short, and a time that is NaN as well.
    if (!(w >= MinStabilisationWindowS))
        return false;
    const ExperimentData *curve = nullptr;
    double limit = 0.0;
    if (s.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation) {
        curve = deformCurve();
        limit = s.stabilisationAbsolute.toMillimeters();
    } else if (s.stabilisationType == SteppedLoadingModel::RelativeStabilisation) {
        curve = relativeDeformCurve();
        limit = s.stabilisationRelative;
    }
    if (!curve || curve->isEmpty())
        return false;
    // Compares the newest point with the one a stabilisation time earlier. If there is no such
    // point yet, the step goes on.
    const ExperimentData::Point last = curve->lastPoint();
    const ExperimentData::Point earlier = curve->pointBeforeLong(s.stabilisationTime);
    if (!earlier.isValid())
        return false;
    const double d = std::abs(last.value - earlier.value);
    // Both sides are divided by the same window, so the test comes down to d <= limit. With a
    // limit of 0.05 mm, a change from 1.20 to 1.23 mm passes and one to 1.26 mm does not.
    return d / w <= limit / w;
}

void StaticLoadingOperation::onDurationTimeout()
{
    // Long durations run in pieces; the step ends after the last one.
    if (m_durationPiecesLeftMs > 0) {
        armPiece(m_durationTimer, m_durationPiecesLeftMs);
        return;
    }
    m_durationTimer->stop();
    logger()->info(tr("Заданный временной интервал закончился"));
    // A scan of this very second is the step's last row already.
    if (!m_scanTimer->rowTimeTaken())
        storeDataPoint();
    // Comes last, because the row just stored has to carry the number of the ending step.
    nextStep();
}

void StaticLoadingOperation::onStabilisationTimeout()
{
    if (m_stabilisationPiecesLeftMs > 0) {
        armPiece(m_stabilisationTimer, m_stabilisationPiecesLeftMs);
        return;
    }
    // The end of this time does not change the step. It only leaves the timer inactive, which
    // allows onScanTimeout() to test for stabilisation from then on.
    m_stabilisationTimer->stop();
}

void StaticLoadingOperation::pause()
{
    // The cases are tried in order: conditional stop, unconditional stop, additional step, and
    // finally a pause that holds the load. A stop flag therefore wins over an additional step.
    if (m_conditionalStop) {
        m_unit->unlock();
        m_unit->stop();
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "conditionalStop";
        stop();
        return;
    }
    if (m_unconditionalStop) {
        m_unit->stop();
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "unconditionalStop";
        stop();
        return;
    }
    // Counted before the row is added, because the exhaustion test below needs the old length:
    // with three steps and index 2 the program is exhausted, while a count of 4 would say it is
    // not.
    const int stepCount = model()->stepCount();
    if (m_additionalStep.enabled && stepCount > 0) {
        // The step that ran, or the last row when the editor removed it meanwhile.
        const int source = hasStep(m_currentStep) ? m_currentStep : stepCount - 1;
        SteppedLoadingStep added = model()->step(source);
        // Everything but the load is copied from the source step: 100 kPa and an additional load
        // of 50 give 150 kPa with the same criterion. The option stays enabled, so the next end of
        // the program adds a further step.
        added.pressure = added.pressure + Pressure::fromKilopascals(m_additionalStep.load);
        added.force = added.force + Force::fromNewtons(m_additionalStep.load);
        model()->addStep(added);
        // A step ended by its duration calls no further step change: the
        // appended step begins now. Other steps reach it at their next change.
        const bool programWasExhausted = m_currentStep >= stepCount - 1;
        if (programWasExhausted && hasStep(m_currentStep)
            && model()->step(m_currentStep).criterion == StepCells::Duration) {
            startFollowingStep();
        }
        return;
    }
    // Arms the conditional stop, so a further pause() ends the operation; the M1 shear is exempt
    // and stays paused. The unit gets no command here and keeps its load.
    m_conditionalStop = !isM1ShearPause(m_unit, parent());
    m_scanTimer->stop();
    emit pauseEvent();
    logger()->info(tr("Испытание приостановлено"));
}

void StaticLoadingOperation::onScanCheckEndStopTimer()
{
    if (!m_unit || !m_unit->stepper() || m_unit->stepper()->status() != 2 || m_currentStep == -1)
        return;
    // The editor may have removed the row.
    if (!hasStep(m_currentStep))
        return;
    // Uses the same conversion as the step's first command, so the two values can be compared. For
    // a command of 100 N and a range of 5 N, a reading of 101 unlocks the unit, 94 sets the force
    // again and 97 changes nothing.
    const Force command = stepTarget(m_currentStep) / deviatorMultiplier();
    const double current = m_unit->force().toNewtons();
    if (command.toNewtons() < current)
        m_unit->unlock();
    else if (command.toNewtons() - SettingsManager::instance().rangeForceLoadFrame() > current)
        m_unit->setForce(command);
}
