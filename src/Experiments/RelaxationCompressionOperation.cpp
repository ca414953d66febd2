#include "RelaxationCompressionOperation.h"

#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "LongTimer.h"
#include "MaxPressureModel.h"
#include "ProcessVariables.h"
#include "RelaxationLoadingModel.h"
#include "Sensor.h"
#include "Specimen.h"
#include "TestClock.h"

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QTimer>

#include <cmath>
#include <algorithm>

using namespace Measurements;

namespace {

const QString VerticalPressure = QStringLiteral("VerticalPressure");
const QString VerticalDeform = QStringLiteral("VerticalDeform");
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");
const QString Epsilon3 = QStringLiteral("Epsilon3");
const QString PressureSummary = QStringLiteral("VerticalPressureSummary");
const QString DeformSummary = QStringLiteral("VerticalDeformSummary");
const QString DeformRelativeSummary = QStringLiteral("VerticalDeformRelativeSummary");
const QString Mode = QStringLiteral("RelaxationCompression");

const char *const EndCriterionCaption =
    QT_TRANSLATE_NOOP("RelaxationCompressionOperation", "Критерий давления завершения эксперимента");
const char *const SubsidenceCaption =
    QT_TRANSLATE_NOOP("RelaxationCompressionOperation", "Критерий давления просадочности Pз");

// The loading rate looks back this far.
const TimeInterval RateSpan = TimeInterval(60.0);

} // namespace

RelaxationCompressionOperation::RelaxationCompressionOperation(ProcessVariables *processVariables, Logger *logger,
                                                               QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_loadFrame(unitsOf(processVariables).loadFrame)
    , m_model(new RelaxationLoadingModel(this))
    , m_maxPressureModel(new MaxPressureModel(tr(EndCriterionCaption), this))
    , m_subsidencePressureModel(new MaxPressureModel(tr(SubsidenceCaption), this))
    , m_scanTimer(makeRowScanTimer())
    , m_durationTimer(new LongTimer(this))
    , m_easingPollTimer(new QTimer(this))
    , m_easingMoveTimer(new QTimer(this))
    , m_stabilisationTimer(new LongTimer(this))
    , m_nextStepTimer(new QTimer(this))
{
    m_easingPollTimer->setSingleShot(true);
    m_easingMoveTimer->setSingleShot(true);
    m_nextStepTimer->setSingleShot(true);
    connect(m_scanTimer, &QTimer::timeout, this, &RelaxationCompressionOperation::onScanTimeout);
    connect(m_durationTimer, &LongTimer::timeout, this, &RelaxationCompressionOperation::onDurationTimeout);
    connect(m_nextStepTimer, &QTimer::timeout, this, &RelaxationCompressionOperation::nextStep);
}

QString RelaxationCompressionOperation::refusedWork() const
{
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return AbstractOperation::refusedWork();
    return tr("ступень нагружения %1 не выполнена").arg(m_currentStep + 1);
}

void RelaxationCompressionOperation::takeUpFailedStep()
{
    if (m_currentStep < 0)
        return;
    const int failed = m_currentStep;
    m_currentStep = failed - 1;
    setTargetDeform(deformBefore(failed));
}

Measurements::Length RelaxationCompressionOperation::deformBefore(int step) const
{
    double reached = 0.0;
    for (int i = 0; i < std::min(step, m_model->stepCount()); ++i) {
        const RelaxationLoadingModel::Step done = m_model->step(i);
        if (done.targetType == RelaxationLoadingModel::DeformationTarget)
            reached += done.deformation.toMillimeters();
    }
    return Measurements::Length::fromMillimeters(reached);
}

RelaxationCompressionOperation::~RelaxationCompressionOperation() = default;

double RelaxationCompressionOperation::criterionKpa(const MaxPressureModel *model)
{
    return model->index(0, MaxPressureModel::ValueColumn).data(Qt::DisplayRole).toDouble();
}

// ---- sanity

namespace {

QString noStepText()
{
    return RelaxationCompressionOperation::tr("Не задано ни одной ступени нагружения");
}

} // namespace

QString RelaxationCompressionOperation::startRefusal(const LoadsBefore &before) const
{
    if (m_model->stepCount() == 0)
        return noStepText();
    return AbstractOperation::startRefusal(before);
}

AbstractOperation::SanityCheckResult RelaxationCompressionOperation::checkSanity() const
{
    SanityCheckResult result;
    if (m_model->stepCount() == 0) {
        result.error = true;
        result.messages << noStepText();
        return result;
    }
    const Specimen *specimen = processVariables() ? processVariables()->specimen() : nullptr;
    const double heightMm = specimen ? specimen->height().toMillimeters() : 0.0;
    for (int i = 0; i < m_model->stepCount(); ++i) {
        const RelaxationLoadingModel::Step s = m_model->step(i);
        if (s.targetType == RelaxationLoadingModel::DeformationTarget) {
            // An increment of 0 holds the deformation (the rows added around
            // a subsidence pause); written so that a value that is not a
            // number fails as well.
            const double mm = s.deformation.toMillimeters();
            if (!(mm >= 0.0 && mm < heightMm)) {
                result.error = true;
                result.messages << tr("Недопустимое значение %1 мм на ступени %2").arg(mm, 0, 'g', 6).arg(i + 1);
            }
        } else if (s.targetType == RelaxationLoadingModel::RelativeTarget) {
            if (!(s.pressureRelative >= MinReliefPercent && s.pressureRelative <= MaxReliefPercent)) {
                result.error = true;
                result.messages << tr("Недопустимое значение %1 % кПа на ступени %2")
                                       .arg(s.pressureRelative, 0, 'g', 6)
                                       .arg(i + 1);
            }
        }
    }
    return result;
}

// ---- life cycle

void RelaxationCompressionOperation::connectSlots()
{
    if (!m_loadFrame)
        return;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "connect -> onLoadFrameStateChanged";
    connect(m_loadFrame, &StepperUnit::stateChanged, this, &RelaxationCompressionOperation::onLoadFrameStateChanged,
            Qt::UniqueConnection);
}

void RelaxationCompressionOperation::disconnectSlots()
{
    if (!m_loadFrame)
        return;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "disconnect -> onLoadFrameStateChanged";
    disconnect(m_loadFrame, &StepperUnit::stateChanged, this,
               &RelaxationCompressionOperation::onLoadFrameStateChanged);
}

bool RelaxationCompressionOperation::begin()
{
    if (!m_loadFrame)
        return false;
    m_loadFrame->subscribeStepper(true);
    m_stepperSubscribed = true;
    m_nextStepTimer->start(FirstStepDelayMs);
    return true;
}

void RelaxationCompressionOperation::stop()
{
    m_scanTimer->stop();
    m_durationTimer->stop();
    m_easingPollTimer->stop();
    m_stabilisationTimer->stop();
    m_nextStepTimer->stop();
    disconnect(m_deformConnection);
    disconnect(m_easingPollTimer, &QTimer::timeout, this, &RelaxationCompressionOperation::checkEasingPressure);
    AbstractOperation::stop();
}

bool RelaxationCompressionOperation::stopUnits()
{
    m_scanTimer->stop();
    m_nextStepTimer->stop();
    // A failed step may leave its timers and its deformation watch behind.
    m_durationTimer->stop();
    m_stabilisationTimer->stop();
    disconnect(m_deformConnection);
    m_targetDeform = Length(0.0);
    m_stepResumed = false;
    if (!m_loadFrame)
        return true;
    if (m_stepperSubscribed) {
        m_loadFrame->subscribeStepper(false);
        m_stepperSubscribed = false;
    }
    if (m_loadFrame->state() == StepperUnit::Setting)
        m_loadFrame->unlock();
    return m_loadFrame->stop();
}

// ---- steps

void RelaxationCompressionOperation::nextStep()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "step" << m_currentStep;
    // Outside a run a step change would move the crosshead with nothing to stop it.
    if (!isRunning())
        return;
    if (isConnectionLost()) {
        m_nextStepTimer->start(ConnectionRetryMs);
        return;
    }
    storeSummaryPoint();

    const double endKpa = criterionKpa(m_maxPressureModel);
    const double presentKpa = processVariables()->verticalPressure().toKilopascals();
    if (presentKpa > endKpa) {
        logger()->info(tr("Текущее давление (%1кПа) превысило критерий максимального заданного (%2кПа).")
                           .arg(presentKpa, 0, 'g', 6).arg(endKpa, 0, 'g', 6));
        stop();
        return;
    }
    if (m_currentStep >= m_model->stepCount() - 1) {
        stop();
        return;
    }
    ++m_currentStep;
    emit currentStepChanged(m_currentStep);
    logger()->info(tr("Ступень нагружения %1...").arg(m_currentStep + 1));
    if (!executeCurrentStep()) {
        fail();
        return;
    }
    m_scanTimer->start(ScanIntervalMs);
}

bool RelaxationCompressionOperation::executeCurrentStep()
{
    m_stabilisationTimer->stop();
    m_durationTimer->stop();
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount())
        return false;
    const RelaxationLoadingModel::Step s = m_model->step(m_currentStep);
    const bool resumed = m_stepResumed;
    m_stepResumed = false;
    if (s.criterion == StepCells::Duration)
        m_durationTimer->start(LongTimer::spanMs(s.duration.toMilliseconds()));
    else if (s.criterion == StepCells::Stabilisation)
        m_stabilisationTimer->start(LongTimer::spanMs(s.stabilisationTime.toMilliseconds()));

    switch (s.targetType) {
    case RelaxationLoadingModel::DeformationTarget:
        return executeLoadingStep(resumed);
    case RelaxationLoadingModel::RelativeTarget:
        return executeUnloadingStep();
    default:
        return false;
    }
}

bool RelaxationCompressionOperation::executeLoadingStep(bool resumed)
{
    const Length increment = m_model->step(m_currentStep).deformation;
    // A step of no increment holds the deformation where it stands.
    if (increment.toMillimeters() == 0.0) {
        completeLoadingStep();
        return true;
    }
    // A step resumed after a restart may find its increment done before the
    // program stopped: the crosshead stays where it stands.
    if (isIncrementReached(m_loadFrame->deform(), resumed ? ResumedReachMm : 0.0)) {
        completeLoadingStep();
        return true;
    }
    disconnect(m_deformConnection);
    m_deformConnection = connect(m_loadFrame, &LoadFrame::deformChanged, this,
                                 &RelaxationCompressionOperation::onDeformationChanged);
    return m_loadFrame->unlock()
           && m_loadFrame->moveDown(Speed::fromMillimetersPerMinute(LoadingSpeedMmPerMin));
}

void RelaxationCompressionOperation::skipUnloadingStep(const QString &reason)
{
    logger()->info(reason);
    logger()->info(tr("Ступень разгрузки будет пропущена."));
    QTimer::singleShot(0, this, &RelaxationCompressionOperation::nextStep);
}

bool RelaxationCompressionOperation::executeUnloadingStep()
{
    const ExperimentData *summary = logger()->curve(PressureSummary);
    if (!summary || summary->size() < 2) {
        skipUnloadingStep(tr("Разгрузка не может быть произведена первой ступенью испытания!"));
        return true;
    }
    // The load increase of the step before; an unloading step right after
    // another (or after a step that gained nothing) has none to take back,
    // and a relief from it would raise the load.
    const double dP = summary->pointFromEnd(0).value - summary->pointFromEnd(1).value;
    if (!(dP > 0.0)) {
        skipUnloadingStep(tr("Предыдущая ступень не увеличила нагрузку, разгружать нечего."));
        return true;
    }
    const double relief = dP - dP * m_model->step(m_currentStep).pressureRelative / 100.0;
    const Area area = processVariables()->specimen()->area();
    const double targetKpa = m_loadFrame->force().toNewtons() / area.value() / 1000.0 - relief;
    logger()->info(tr("Установка давления разгрузки %1... кПа").arg(targetKpa, 0, 'g', 6));
    return m_loadFrame->unlock() && m_loadFrame->setForce(Force::fromNewtons(targetKpa * 1000.0 * area.value()));
}

bool RelaxationCompressionOperation::isIncrementReached(Length deform, double leadMm) const
{
    const RelaxationLoadingModel::Step s = m_model->step(m_currentStep);
    return deform.toMillimeters() + leadMm - m_targetDeform.toMillimeters()
           >= s.deformation.toMillimeters() - StopAheadMm;
}

void RelaxationCompressionOperation::onDeformationChanged(Length deform)
{
    const qint64 ageMs = m_loadFrame->sensor(1)->lastReadAgeMs();
    const double leadMm = ageMs > 0 ? LoadingSpeedMmPerMin * ageMs / 60000.0 : 0.0;
    if (!isIncrementReached(deform, leadMm))
        return;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("deform=%1 read %2 ms ago").arg(deform.toMillimeters()).arg(ageMs);
    completeLoadingStep();
}

void RelaxationCompressionOperation::completeLoadingStep()
{
    m_targetDeform = m_targetDeform + m_model->step(m_currentStep).deformation;
    disconnect(m_deformConnection);
    logger()->info(tr("Установка ступени нагружения %1 выполнена").arg(m_currentStep + 1));
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("targetDeform=%1").arg(m_targetDeform.toMillimeters());
    m_loadFrame->stop();
}

void RelaxationCompressionOperation::onLoadFrameStateChanged(int state)
{
    if (state != StepperUnit::Locked)
        return;
    logger()->info(tr("Установка ступени нагружения %1 выполнена").arg(m_currentStep + 1));
    m_loadFrame->unlock();
}

// ---- scans

void RelaxationCompressionOperation::onScanTimeout()
{
    if (!storeDataPoint())
        return;
    if (m_currentStep < 0 || m_currentStep >= m_model->stepCount()
        || m_model->step(m_currentStep).criterion != StepCells::Stabilisation)
        return;
    if (!isPressureStable() || m_stabilisationTimer->isActive()) {
        m_stabilisedScanCount = 0;
        return;
    }
    if (m_stabilisedScanCount <= 0) {
        ++m_stabilisedScanCount;
        return;
    }
    logger()->info(tr("Параметр ступени выполнен."));
    const double subsidenceKpa = criterionKpa(m_subsidencePressureModel);
    if (m_subsidenceEnabled && !m_paused && subsidenceKpa < logger()->lastValue(VerticalPressure))
        pause();
    else
        nextStep();
}

bool RelaxationCompressionOperation::isPressureStable() const
{
    const ExperimentData *pressure = logger()->curve(VerticalPressure);
    if (!pressure || pressure->isEmpty())
        return false;
    const RelaxationLoadingModel::Step s = m_model->step(m_currentStep);
    const ExperimentData::Point earlier = pressure->pointBefore(s.stabilisationTime);
    const double earlierValue = earlier.isValid() ? earlier.value : 0.0;
    return std::abs(pressure->lastPoint().value - earlierValue) < s.stabilisationPressure.toKilopascals();
}

void RelaxationCompressionOperation::onDurationTimeout()
{
    logger()->info(tr("Заданный временной интервал закончился"));
    // A scan of this very second is the step's last row already.
    if (logger()->msToNextRowTime(TestClock::now()) == 0)
        storeDataPoint();
    nextStep();
}

void RelaxationCompressionOperation::writeDataPoint()
{
    ProcessVariables *pv = processVariables();
    Logger *log = logger();
    const QDateTime now = TestClock::now();
    log->addPoint(VerticalPressure, pv->verticalPressure().toKilopascals(), now);
    log->addPoint(VerticalDeform, pv->verticalDeform().toMillimeters(), now);
    log->addPoint(VerticalDeformRelative, pv->verticalDeformRelative(), now);

    // The loading rate in kPa per minute, once a minute of the test has
    // passed and the series holds a point a minute old: after a resume the
    // clock goes on from the first run while the series starts empty, and a
    // rise from nothing would read as the whole pressure.
    double rate = 0.0;
    const ExperimentData *pressure = log->curve(VerticalPressure);
    if (pressure && !pressure->isEmpty() && log->elapsedTime(now).toSeconds() >= RateSpan.toSeconds()) {
        const ExperimentData::Point earlier = pressure->pointBefore(RateSpan);
        if (earlier.isValid())
            rate = pressure->lastPoint().value - earlier.value;
    }
    log->addPoint(Epsilon3, rate, now);
    log->writeDataRow(log->elapsedTime(now).toMinutes(), Mode, m_currentStep);
}

void RelaxationCompressionOperation::storeSummaryPoint()
{
    ProcessVariables *pv = processVariables();
    Logger *log = logger();
    log->addPoint(PressureSummary, pv->verticalPressure().toKilopascals(), TestClock::now());
    log->addPoint(DeformSummary, pv->verticalDeform().toMillimeters(), TestClock::now());
    log->addPoint(DeformRelativeSummary, pv->verticalDeformRelative(), TestClock::now());
}

// ---- pause

void RelaxationCompressionOperation::pause()
{
    // Before the start or after the end the load frame may belong to another
    // operation of the chain.
    if (!isRunning())
        return;
    if (m_paused) {
        m_loadFrame->unlock();
        m_loadFrame->stop();
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "conditionalStop";
        stop();
        return;
    }
    m_paused = true;
    m_scanTimer->stop();
    emit pauseEvent();
    logger()->info(tr("Испытание приостановлено"));
}

// ---- easing: holds the deformation at the target

void RelaxationCompressionOperation::startEasing()
{
    connect(m_easingPollTimer, &QTimer::timeout, this, &RelaxationCompressionOperation::checkEasingPressure,
            Qt::UniqueConnection);
    connect(m_easingMoveTimer, &QTimer::timeout, this, &RelaxationCompressionOperation::stopFrame,
            Qt::UniqueConnection);
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << QStringLiteral("PollingInterval=%1").arg(pollPeriod());
    m_easingPollTimer->start(pollPeriod());
}

void RelaxationCompressionOperation::stopEasing()
{
    disconnect(m_easingPollTimer, &QTimer::timeout, this, &RelaxationCompressionOperation::checkEasingPressure);
    disconnect(m_easingMoveTimer, &QTimer::timeout, this, &RelaxationCompressionOperation::stopFrame);
    m_easingPollTimer->stop();
}

void RelaxationCompressionOperation::checkEasingPressure()
{
    const Length drift = processVariables()->verticalDeform() - m_targetDeform;
    if (std::abs(drift.toMillimeters()) >= EasingDriftMm)
        easingPressure(drift);
    else
        m_easingPollTimer->start(pollPeriod());
}

void RelaxationCompressionOperation::easingPressure(Length deformToEasing)
{
    const int period = qMax(1, pollPeriod());
    const double speed = deformToEasing.toMillimeters() * 60000.0 / period;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << QStringLiteral("speed=%1").arg(speed);
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("deform=%1    position=%2    deformToEasing=%3")
                              .arg(processVariables()->verticalDeform().toMillimeters())
                              .arg(m_loadFrame->position().toMillimeters())
                              .arg(deformToEasing.toMillimeters());
    m_loadFrame->moveUp(Speed::fromMillimetersPerMinute(speed));
    m_easingMoveTimer->start(period);
}

void RelaxationCompressionOperation::stopFrame()
{
    m_loadFrame->stop();
    m_easingPollTimer->start(pollPeriod());
}
