/*
 * Drives the swelling steps from timers: nextStep() closes one step and opens the next, and is
 * called by the first-step timer, the end of a timed step, a scan that finds the readings settled,
 * or from outside. Each scan writes a row through writeDataPoint() and then judges the
 * stabilisation on the curves those rows have built in the logger. The frame chosen at
 * construction decides which readings and which unit are used. Every step change passes through
 * executeCurrentStep(), which stops the old step's timers before it sets new ones.
 */
#include "DeformOperation.h"

#include "DeformModel.h"
#include "ExperimentData.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "ProcessVariables.h"
#include "StepCells.h"
#include "TestClock.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QTimer>

#include <cmath>

using namespace Measurements;

namespace {

// These names are both the series writeDataPoint() fills and the curves isStabilised() reads back,
// so the two uses must stay the same. The second frame stores under them too, although its values
// come from the shear readings.
const QString VerticalPressure = QStringLiteral("VerticalPressure");
const QString VerticalDeform = QStringLiteral("VerticalDeform");
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");
// The swelling kind of the compression-kind list.
const QString Mode = QStringLiteral("SwellingCompression");

} // namespace

DeformOperation::DeformOperation(Frame frame, ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_frame(frame)
    , m_model(new DeformModel(this))
    , m_stabilisationTimer(new LongTimer(this))
    , m_durationTimer(new LongTimer(this))
    , m_scanTimer(makeStepScanTimer())
    , m_nextStepTimer(new QTimer(this))
{
    // The stabilisation timer runs once and has no slot: onScanTimeout() only asks whether it is
    // still active. The duration timer repeats until executeCurrentStep() or stopTimers() stops
    // it.
    m_stabilisationTimer->setSingleShot(true);
    m_durationTimer->setSingleShot(false);
    m_nextStepTimer->setSingleShot(true);
}

DeformOperation::~DeformOperation() = default;

AbstractOperation::SanityCheckResult DeformOperation::checkSanity() const
{
    SanityCheckResult result;
    if (m_model->stepCount() == 0) {
        result.error = true;
        result.messages << tr("Не задано ни одной ступени нагружения");
    }
    return result;
}

void DeformOperation::stopTimers()
{
    m_scanTimer->stop();
    m_durationTimer->stop();
    m_stabilisationTimer->stop();
    m_nextStepTimer->stop();
}

// Leaves the unit's polling subscription as it is; that is given back in stopUnits().
void DeformOperation::reset()
{
    stopTimers();
    m_currentStep = -1;
}

ExperimentData *DeformOperation::deformCurve() const
{
    return logger()->curve(VerticalDeform);
}

ExperimentData *DeformOperation::relativeDeformCurve() const
{
    return logger()->curve(VerticalDeformRelative);
}

ExperimentData *DeformOperation::pressureCurve() const
{
    return logger()->curve(VerticalPressure);
}

// ---- life cycle

void DeformOperation::connectSlots()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO);
    connect(m_scanTimer, &QTimer::timeout, this, &DeformOperation::onScanTimeout, Qt::UniqueConnection);
    connect(m_nextStepTimer, &QTimer::timeout, this, &DeformOperation::nextStep, Qt::UniqueConnection);
    connect(m_durationTimer, &LongTimer::timeout, this, &DeformOperation::onDurationTimeout, Qt::UniqueConnection);
}

void DeformOperation::disconnectSlots()
{
    disconnect(m_scanTimer, &QTimer::timeout, this, &DeformOperation::onScanTimeout);
    disconnect(m_nextStepTimer, &QTimer::timeout, this, &DeformOperation::nextStep);
    disconnect(m_durationTimer, &LongTimer::timeout, this, &DeformOperation::onDurationTimeout);
}

bool DeformOperation::begin()
{
    LoadFrame *stepper = unit();
    if (!stepper)
        return false;
    // The elapsed time of the data rows counts from here.
    logger()->setStartTime(TestClock::now());
    // The first step does not begin at once: with a poll period of 1000 ms it begins after 6000
    // ms. The single-shot timer then calls nextStep(), which takes the index from -1 to 0.
    m_nextStepTimer->start(pollPeriod() + FirstStepDelayMs);
    stepper->subscribeStepper(true);
    // Remembered so that stopUnits() gives back one subscription for the one taken here, and none
    // when the run never began or was stopped already.
    m_stepperSubscribed = true;
    return true;
}

bool DeformOperation::stopUnits()
{
    stopTimers();
    // Only the polling this operation asked for ends; the unit is not commanded.
    if (m_stepperSubscribed && unit()) {
        unit()->subscribeStepper(false);
        m_stepperSubscribed = false;
    }
    return true;
}

// ---- steps

void DeformOperation::nextStep()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "step" << m_currentStep;
    if (!isRunning())
        return;
    // Without a connection nothing is stored and the index stays, so the same step change is tried
    // again after the retry time.
    if (isConnectionLost()) {
        m_nextStepTimer->start(ConnectionRetryMs);
        return;
    }
    // Stored before the index moves on, so the point closes the step that is ending; on the first
    // call it records the state before any step.
    storeSummaryPoint();
    m_scanTimer->restart();
    // With three steps the call made in step 2 ends the run. The timers are stopped before stop(),
    // so none of them can ask for another step meanwhile.
    if (m_currentStep >= m_model->stepCount() - 1) {
        stopTimers();
        stop();
        return;
    }
    ++m_currentStep;
    emit currentStepChanged(m_currentStep);
    logger()->info(tr("Ступень набухания %1...").arg(m_currentStep + 1));
    if (!executeCurrentStep())
        fail();
}

bool DeformOperation::executeCurrentStep()
{
    // A timer left from the step before would end this one early or hold back its stabilisation. A
    // manual step starts neither and waits for a call of nextStep().
    m_stabilisationTimer->stop();
    m_durationTimer->stop();
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return true;
    const DeformModel::Step s = m_model->step(m_currentStep);
    if (s.criterion == StepCells::Stabilisation) {
        switch (s.stabilisationType) {
        case DeformModel::AbsoluteStabilisation:
            logger()->info(tr("Ожидание стабилизации деформации %1 мм...")
                               .arg(s.stabilisationAbsolute.toMillimeters(), 0, 'g', 6));
            break;
        case DeformModel::RelativeStabilisation:
            logger()->info(tr("Ожидание стабилизации деформации %1 %...").arg(s.stabilisationRelative * 100.0, 0, 'g', 6));
            break;
        case DeformModel::PressureStabilisation:
            logger()->info(tr("Ожидание стабилизации давления %1 кПа...")
                               .arg(s.stabilisationPressure.toKilopascals(), 0, 'g', 6));
            break;
        default:
            break;
        }
        m_stabilisationTimer->start(LongTimer::spanMs(s.stabilisationTime.toMilliseconds()));
    } else if (s.criterion == StepCells::Duration) {
        m_durationTimer->start(LongTimer::spanMs(s.duration.toMilliseconds()));
    }
    return true;
}

void DeformOperation::onScanTimeout()
{
    if (!storeScan(m_scanTimer))
        return;
    // The curves are judged only after the step's stabilisation time has run out, so that the
    // compared window does not reach back into the step before. With the default of one minute,
    // the first scan after that minute is the earliest that can end the step.
    const bool stabilisationStep = m_currentStep >= 0 && m_currentStep < m_model->stepCount()
                                   && m_model->step(m_currentStep).criterion == StepCells::Stabilisation;
    if (stabilisationStep && !m_stabilisationTimer->isActive() && isStabilised()) {
        logger()->info(tr("Критерий стабилизации выполнен"));
        // The row of this scan is already stored, so the step's last reading is in the data before
        // the index changes. The return leaves out advance(), because a step change restarts the
        // scan interval.
        nextStep();
        return;
    }
    m_scanTimer->advance();
}

bool DeformOperation::isStabilised() const
{
    const DeformModel::Step s = m_model->step(m_currentStep);
    const double window = s.stabilisationTime.toSeconds();
    // Written as a negated comparison so that a NaN window is refused as well as one below the
    // minimum.
    if (!(window >= MinStabilisationWindowS))
        return false;
    const ExperimentData *curve = nullptr;
    double threshold = 0.0;
    switch (s.stabilisationType) {
    case DeformModel::AbsoluteStabilisation:
        curve = deformCurve();
        threshold = s.stabilisationAbsolute.toMillimeters();
        break;
    case DeformModel::RelativeStabilisation:
        curve = relativeDeformCurve();
        threshold = s.stabilisationRelative;
        break;
    case DeformModel::PressureStabilisation:
        curve = pressureCurve();
        threshold = s.stabilisationPressure.toKilopascals();
        break;
    default:
        return false;
    }
    if (!curve || curve->isEmpty())
        return false;
    // Without a valid point from one window back there is nothing to compare with, and the step
    // goes on.
    const ExperimentData::Point earlier = curve->pointBeforeLong(s.stabilisationTime);
    if (!earlier.isValid())
        return false;
    // Compares the two ends of the window in the series' own unit, the limit included: with a
    // threshold of 1.0 mm, a move from 12.4 to 13.1 mm is a change of 0.7 and counts as
    // stabilised.
    return std::abs(curve->lastPoint().value - earlier.value) <= threshold;
}

void DeformOperation::onDurationTimeout()
{
    logger()->info(tr("Заданный временной интервал закончился"));
    // A scan of this very second is the step's last row already.
    if (!m_scanTimer->rowTimeTaken())
        storeDataPoint();
    nextStep();
}

// Both frames give the same three quantities in the same units, so the storing code need not know
// the source. For the second frame the relative deformation is the one taken to the height.
DeformOperation::Reading DeformOperation::reading() const
{
    const ProcessVariables *pv = processVariables();
    if (m_frame == Frame::First)
        return {pv->verticalPressure().toKilopascals(), pv->verticalDeform().toMillimeters(),
                pv->verticalDeformRelative()};
    return {pv->shearPressure().toKilopascals(), pv->shearDeform().toMillimeters(), pv->shearDeformRelativeToHeight()};
}

LoadFrame *DeformOperation::unit() const
{
    const InstrumentUnits units = unitsOf(processVariables());
    return m_frame == Frame::First ? units.loadFrame : units.shearDevice;
}

QString DeformOperation::unitName() const
{
    return m_frame == Frame::First ? tr("силовой рамы") : tr("второй силовой рамы");
}

void DeformOperation::writeDataPoint()
{
    const Reading r = reading();
    Logger *log = logger();
    // One time is taken for all the points and for the row's elapsed minutes, so the series line
    // up by time stamp and match the data file.
    const QDateTime now = TestClock::now();
    log->addPoint(VerticalPressure, r.pressureKpa, now);
    log->addPoint(VerticalDeform, r.deformMm, now);
    log->addPoint(VerticalDeformRelative, r.deformRelative, now);
    if (m_frame == Frame::First) {
        log->addPoint(QStringLiteral("ShearPressure"), 0.0, now);
        log->addPoint(QStringLiteral("ShearDeform"), 0.0, now);
        log->addPoint(QStringLiteral("ShearDeformRelative"), 0.0, now);
    }
    log->writeDataRow(log->elapsedTime(now).toMinutes(), Mode, m_currentStep);
}

void DeformOperation::storeSummaryPoint()
{
    const Reading r = reading();
    Logger *log = logger();
    const QDateTime now = TestClock::now();
    log->addPoint(QStringLiteral("VerticalPressureSummary"), r.pressureKpa, now);
    log->addPoint(QStringLiteral("VerticalDeformSummary"), r.deformMm, now);
    log->addPoint(QStringLiteral("VerticalDeformRelativeSummary"), r.deformRelative, now);
}

// ---- the two frames

LoadFrameDeformOperation::LoadFrameDeformOperation(ProcessVariables *processVariables, Logger *logger,
                                                   QObject *parent)
    : DeformOperation(Frame::First, processVariables, logger, parent)
{
}

LoadFrameSecondDeformOperation::LoadFrameSecondDeformOperation(ProcessVariables *processVariables, Logger *logger,
                                                               QObject *parent)
    : DeformOperation(Frame::Second, processVariables, logger, parent)
{
}

// ---- ShearDeviceDeformOperation

QString ShearDeviceDeformOperation::unitName() const
{
    return tr("срезовой каретки");
}
