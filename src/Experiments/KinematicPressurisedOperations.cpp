/*
 * Loads a specimen in the cell at a regulated stress rate and unloads it at a fixed speed, each
 * from a one-second scan. A scan stores a point under the series names below, and the deformation
 * and unloading limits are then read back from those curves, so storing has to come first. In the
 * loading, the scan next feeds the vertical pressure to the regulator and asks for the board's
 * identity; the new speed is sent from the identity answer, not from the scan. The template at the
 * end binds both loadings to the load frame and its vertical series.
 */
#include "KinematicPressurisedOperations.h"

#include "ExperimentData.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Specimen.h"
#include "Volumeter.h"
#include "TestClock.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Measurements;

namespace {

// storeDeviatorPoint() writes under these names and LoadFrameDeviator looks its curves up by them.
// A name changed on one side only would leave the end conditions without a curve.
const QString VerticalPressure = QStringLiteral("VerticalPressure");
const QString VerticalDeform = QStringLiteral("VerticalDeform");
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");
const QString DeviatorMode = QStringLiteral("KinematicDeviator");

// A missing and an empty curve both give 0.0, so a caller that has to tell them apart checks the
// pointer itself.
double lastValueOf(const ExperimentData *curve)
{
    return curve && !curve->isEmpty() ? curve->lastPoint().value : 0.0;
}

// One point of a deviator loading in the cell, then its data-file row. The
// chamber pressure comes through the pore volumeter with a multiplier (setup
// 1); the unloading keeps no pore volume.
void storeDeviatorPoint(Logger *log, const ProcessVariables *pv, int pressureSetup, bool poreVolume, bool allSensors)
{
    // One time stamp serves all the points and the row's elapsed time, so that the values of one
    // scan line up across the series.
    const QDateTime t = TestClock::now();
    log->addPoint(VerticalPressure, pv->verticalPressure().toKilopascals(), t);
    log->addPoint(VerticalDeform, pv->verticalDeform().toMillimeters(), t);
    log->addPoint(VerticalDeformRelative, pv->verticalDeformRelative(), t);
    log->addPoint(QStringLiteral("CellPressure"),
                  (pressureSetup == 1 ? pv->porePressure() : pv->cellPressure()).toKilopascals(), t);
    if (poreVolume)
        log->addPoint(QStringLiteral("PoreVolume"), pv->poreVolume().toCubicMillimeters(), t);
    log->addPoint(QStringLiteral("CellVolume"), pv->cellVolume().toCubicMillimeters(), t);
    // These series get points from here only while all sensors are being read, so they can be
    // shorter than the others.
    if (allSensors) {
        log->addPoint(QStringLiteral("ShearPressure"), pv->shearPressure().toKilopascals(), t);
        log->addPoint(QStringLiteral("ShearDeform"), pv->shearDeform().toMillimeters(), t);
        log->addPoint(QStringLiteral("PorePressureAux"), pv->porePressureAux().toKilopascals(), t);
    }
    log->writeDataRow(log->elapsedTime(t).toMinutes(), DeviatorMode, 0);
}

// A volumeter the instrument lacks is skipped.
void unlockVolumeters(const InstrumentUnits &units)
{
    if (units.cellVolumeter)
        units.cellVolumeter->unlock();
    if (units.poreVolumeter)
        units.poreVolumeter->unlock();
}

} // namespace

// ---- KinematicPressurisedLoadingOperation

KinematicPressurisedLoadingOperation::KinematicPressurisedLoadingOperation(ProcessVariables *processVariables,
                                                                           Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_model(new KinematicPressurisedLoadingModel(this))
    , m_scanTimer(makeRowScanTimer())
    , m_storeTimer(new QTimer(this))
{
    // Single shot: it gives the point at the start of a run, and the scan timer gives those that
    // follow.
    m_storeTimer->setSingleShot(true);
    connect(m_scanTimer, &QTimer::timeout, this, &KinematicPressurisedLoadingOperation::onScanTimeout);
    connect(m_storeTimer, &QTimer::timeout, this, [this] { storeDataPoint(); });
}

AbstractOperation::SanityCheckResult KinematicPressurisedLoadingOperation::checkSanity() const
{
    SanityCheckResult result;
    const double rate = m_model->loadingSpeed().toKilopascals();
    // The lower bound is exclusive, so the model's default of 0.1 MPa, or 100 kPa/s, passes. The
    // model's own range reaches beyond the upper bound here: 6000 kPa/s fits the table but fails
    // this check. A rate that is not a number fails too.
    if (!(rate > MinRateKpaPerS && rate <= MaxRateKpaPerS)) {
        result.error = true;
        result.messages << tr("Недопустимое значение скорости нагружения: %1 КПа/с").arg(rate, 0, 'g');
    }
    return result;
}

void KinematicPressurisedLoadingOperation::setTargetForcePressureUnload(double kilopascals)
{
    m_targetForcePressureUnload = Pressure::fromKilopascals(kilopascals);
}

void KinematicPressurisedLoadingOperation::finishOperation()
{
    // The panel's button stays enabled outside the loading; releasing the
    // volumeters then would drop the chamber pressure of another stage.
    if (!isRunning())
        return;
    unlockVolumeters(unitsOf(processVariables()));
    stop();
}

// The constructor connects the timers; the force and identity watches are made in begin() and
// dropped in stopUnits().
void KinematicPressurisedLoadingOperation::connectSlots() {}

void KinematicPressurisedLoadingOperation::disconnectSlots() {}

bool KinematicPressurisedLoadingOperation::begin()
{
    LoadFrame *driven = unit();
    if (!driven)
        return false;
    m_unloadHitCount = 0;
    m_targetHitCount = 0;
    m_rateDue = false;
    // Connections left from an earlier start are dropped first; otherwise each reading would call
    // its handler twice.
    QObject::disconnect(m_identityHeard);
    QObject::disconnect(m_forceWatch);
    // The first reading above the maximum ends the loading: a scan a second
    // later lets the frame drive on into the specimen that long.
    m_forceWatch = connect(driven, &LoadFrame::forceChanged, this, [this] {
        // The frame is looked up again on each reading, and isRunning() keeps a late reading from
        // failing a run that is already over.
        LoadFrame *frame = unit();
        if (isRunning() && frame && frame->isOverloaded())
            failOnOverload(frame);
    });
    // Without an instrument there is no identity answer to wait for, and the frame gets no speed
    // beyond the first one sent below.
    if (Instrument *instrument = processVariables()->instrument())
        m_identityHeard = connect(instrument, &Instrument::identityRead, this,
                                  &KinematicPressurisedLoadingOperation::onIdentityRead);
    processVariables()->setForceZeroed(true);
    m_rate.start(m_model->loadingSpeed(), m_currentSpeed, speedLimits(driven));
    // The speed is read back from the regulator, so that the first motion command and the
    // comparison in regulateSpeed() start from the same value.
    m_currentSpeed = m_rate.speed();
    // A zero interval fires from the event loop, not from within this call.
    m_storeTimer->start(0);
    m_scanTimer->start(ScanIntervalMs);
    const bool moving = driven->unlock() && driven->moveDown(m_currentSpeed);
    if (moving)
        logger()->info(tr("Кинематическое нагружение..."));
    return moving;
}

// The due rate and the identity watch are cleared before the frame is stopped: an answer arriving
// late would otherwise set it moving again.
bool KinematicPressurisedLoadingOperation::stopUnits()
{
    m_storeTimer->stop();
    m_scanTimer->stop();
    m_rateDue = false;
    QObject::disconnect(m_identityHeard);
    QObject::disconnect(m_forceWatch);
    LoadFrame *driven = unit();
    return driven ? driven->stop() : true;
}

void KinematicPressurisedLoadingOperation::onScanTimeout()
{
    // A scan without a stored point changes neither the hit counts nor the speed.
    if (!storeDataPoint())
        return;
    LoadFrame *driven = unit();
    if (!driven)
        return;
    if (driven->isOverloaded()) {
        failOnOverload(driven);
        return;
    }
    if (targetDeformReached()) {
        ++m_targetHitCount;
        // The counts run 1, 2, 3, and 3 > 2 ends the loading on the third consecutive hit.
        if (m_targetHitCount > HitsBeforeEnd) {
            logger()->info(tr("Целевая деформация достигнута"));
            finishOperation();
        }
        // While hits are being counted the speed is not regulated; the frame goes on at the last
        // speed sent.
        return;
    }
    // This call also counts its hits, so it has to run once per scan at most.
    if (targetPressureMet()) {
        logger()->info(tr("Достигнуто давление для разгрузки"));
        finishOperation();
        return;
    }
    // Reached only when the stored deformation is short of the target, which breaks the run of
    // hits.
    m_targetHitCount = 0;
    // A pressure exactly at the limit still lets the frame drive.
    if (processVariables()->cellPressure().toPascals() > m_maxCellPressure.toPascals()) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("Превышение допустимого всестороннего давления, остановка рамы, "
                                             "скорость восстановится после падения всестороннего давления");
        // Without this, the answer to the previous scan's identity request could restart the frame
        // that is being halted here.
        m_rateDue = false;
        m_rate.interrupt();
        // The run itself goes on and the scans continue. The first one at or below the limit
        // regulates again and asks for the identity, whose answer sends the frame down.
        driven->stop();
    } else {
        regulateSpeed();
        sendRateOnceConfirmed();
    }
}

void KinematicPressurisedLoadingOperation::regulateSpeed()
{
    const double seconds = TestClock::now().toMSecsSinceEpoch() / 1000.0;
    const Speed before = m_currentSpeed;
    m_currentSpeed = m_rate.onScan(seconds, processVariables()->verticalPressure().toKilopascals());
    // An unchanged speed is neither logged nor announced, but the scan still has it sent again
    // through sendRateOnceConfirmed().
    if (m_currentSpeed == before)
        return;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("rate=%1kPa/s    speed=%2mm/min")
                              .arg(m_rate.measuredRateKpaPerSecond(), 0, 'g', 4)
                              .arg(m_currentSpeed.toMillimetersPerMinute(), 0, 'g', 5);
    emit currentSpeedChanged();
}

// A step of 0.5 µm gives a lowest speed of 0.5 µm/s, which is 0.03 mm/min. A step or maximum that
// is zero or negative becomes 0, and a frame without a configuration gets the default limits.
LoadingRateRegulator::Limits KinematicPressurisedLoadingOperation::speedLimits(const LoadFrame *frame)
{
    const UnitConfig *config = frame ? frame->unitConfig() : nullptr;
    if (!config)
        return {};
    const double stepUm = config->reducer.stepDistance.toMicrometers();
    const Speed lowest(stepUm > 0.0 ? stepUm * 1e-6 : 0.0);
    return {lowest, Speed::fromMillimetersPerMinute(std::max(0, config->reducer.maxSpeed))};
}

void KinematicPressurisedLoadingOperation::sendRateOnceConfirmed()
{
    // Readings that are current say nothing of a board that restarted since
    // its last answer: it would run the frame before the restart is known.
    Instrument *instrument = processVariables()->instrument();
    // Stays false when there is no instrument or the request is refused, so that an identity read
    // for another reason does not move the frame.
    m_rateDue = instrument && instrument->checkIdentity();
}

// The flag is taken and cleared before the other conditions are looked at, so one request leads to
// at most one motion command. If any condition fails, the rate is dropped and the next scan that
// regulates asks again.
void KinematicPressurisedLoadingOperation::onIdentityRead(bool kept)
{
    if (!std::exchange(m_rateDue, false) || !kept || !isRunning() || !readingsCurrent())
        return;
    if (LoadFrame *driven = unit())
        driven->moveDown(m_currentSpeed);
}

bool KinematicPressurisedLoadingOperation::targetDeformReached() const
{
    switch (m_model->deformUnit()) {
    case KinematicRowModel::Millimeters: {
        const ExperimentData *curve = deformCurve();
        // The pointer is checked first because lastValueOf() gives 0.0 for a missing curve, which
        // would meet a target of zero.
        return curve && lastValueOf(curve) >= m_model->targetDeform().toMillimeters();
    }
    case KinematicRowModel::Percent: {
        const ExperimentData *curve = relativeDeformCurve();
        return curve && lastValueOf(curve) >= m_model->targetDeformRelative();
    }
    default:
        return false;
    }
}

// Works from the frame's present force, not from a stored curve: 2.5 kN on 20 cm² is 1250 kPa,
// above the default target of 1000 kPa. A pressure equal to the target is no hit and clears the
// count. The caller must have checked that unit() exists, as it is used here without a test.
bool KinematicPressurisedLoadingOperation::targetPressureMet()
{
    if (!m_enableUnload)
        return false;
    const Specimen *specimen = processVariables()->specimen();
    const Pressure p = Pressure::fromForceAndArea(unit()->force(), specimen ? specimen->area() : Area());
    if (p.toPascals() > m_targetForcePressureUnload.toPascals()) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("currentPressure=%1kPa    targetPressure=%2kPa")
                                  .arg(p.toKilopascals())
                                  .arg(m_targetForcePressureUnload.toKilopascals());
        ++m_unloadHitCount;
        return m_unloadHitCount > HitsBeforeEnd;
    }
    m_unloadHitCount = 0;
    return false;
}

// ---- LoadFrameDeviator

template<class Loading>
LoadFrame *LoadFrameDeviator<Loading>::unit() const
{
    // The members are reached through this-> because the base depends on the template parameter,
    // and the compiler would not look there for a bare name.
    return AbstractOperation::unitsOf(this->processVariables()).loadFrame;
}

template<class Loading>
ExperimentData *LoadFrameDeviator<Loading>::deformCurve() const
{
    return this->logger()->curve(VerticalDeform);
}

template<class Loading>
ExperimentData *LoadFrameDeviator<Loading>::relativeDeformCurve() const
{
    return this->logger()->curve(VerticalDeformRelative);
}

template<class Loading>
ExperimentData *LoadFrameDeviator<Loading>::pressureCurve() const
{
    return this->logger()->curve(VerticalPressure);
}

// The member definitions are in this source file, so other sources link only against the
// instantiations listed here. A further loading used with the template needs a line of its own.
template class LoadFrameDeviator<KinematicPressurisedLoadingOperation>;
template class LoadFrameDeviator<KinematicUnPressurisedLoadingOperation>;

// ---- KinematicPressurisedDeviatorOperation

KinematicPressurisedDeviatorOperation::KinematicPressurisedDeviatorOperation(ProcessVariables *processVariables,
                                                                             Logger *logger, QObject *parent)
    : LoadFrameDeviator(processVariables, logger, parent)
{
}

// The loading keeps the pore volume series; the unloading passes false in the same place.
void KinematicPressurisedDeviatorOperation::writeDataPoint()
{
    storeDeviatorPoint(logger(), processVariables(), m_pressureSetup, true, m_readAllSensors);
}

// ---- KinematicUnPressurisedLoadingOperation

KinematicUnPressurisedLoadingOperation::KinematicUnPressurisedLoadingOperation(ProcessVariables *processVariables,
                                                                               Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_scanTimer(makeRowScanTimer())
    , m_storeTimer(new QTimer(this))
{
    m_storeTimer->setSingleShot(true);
    connect(m_scanTimer, &QTimer::timeout, this, &KinematicUnPressurisedLoadingOperation::onScanTimeout);
    connect(m_storeTimer, &QTimer::timeout, this, [this] { storeDataPoint(); });
}

void KinematicUnPressurisedLoadingOperation::setTargetUnloadPressure(double kilopascals)
{
    m_unloadPressure = Pressure::fromKilopascals(kilopascals);
}

// The run needs no connections of its own, as the constructor has already wired both timers.
void KinematicUnPressurisedLoadingOperation::connectSlots() {}

void KinematicUnPressurisedLoadingOperation::disconnectSlots() {}

bool KinematicUnPressurisedLoadingOperation::begin()
{
    LoadFrame *driven = unit();
    if (!driven)
        return false;
    processVariables()->setForceZeroed(true);
    const InstrumentUnits units = unitsOf(processVariables());
    // The same choice as in storeDeviatorPoint(): in setup 1 the chamber pressure is held and
    // recorded through the pore volumeter. The two must agree, or the row would show a pressure
    // other than the one held.
    Volumeter *holder = m_pressureSetup == 1 ? units.poreVolumeter : units.cellVolumeter;
    if (holder) {
        // The target is the volumeter's own reading, so the chamber is held where it stands and
        // does not step to a new pressure at the start.
        const Pressure present = holder->pressure();
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("%1 Pressure=%2 kPa ")
                                  .arg(m_pressureSetup == 1 ? QStringLiteral("Volumeter2") : QStringLiteral("Volumeter1"))
                                  .arg(present.toKilopascals(), 0, 'g');
        // A volumeter that refuses to hold does not stop the unloading.
        holder->setPressure(present);
    }
    m_storeTimer->start(0);
    m_scanTimer->start(ScanIntervalMs);
    // The frame moves up only once it has accepted the unlock; either refusal makes the start
    // fail.
    const bool moving = driven->unlock() && driven->moveUp(m_unloadSpeed);
    if (moving)
        logger()->info(tr("Рагружение..."));
    return moving;
}

// Stops both timers ahead of the frame; having no frame counts as stopped.
bool KinematicUnPressurisedLoadingOperation::stopUnits()
{
    m_storeTimer->stop();
    m_scanTimer->stop();
    LoadFrame *driven = unit();
    return driven ? driven->stop() : true;
}

void KinematicUnPressurisedLoadingOperation::onScanTimeout()
{
    if (!storeDataPoint())
        return;
    const ExperimentData *curve = pressureCurve();
    // The empty curve is tested explicitly: read as 0.0 it would lie below the limit and end the
    // run at once. With the default of 300 kPa, a last point of 300 goes on and 299.9 ends the
    // unloading. One scan is enough here, as no hits are counted.
    if (!curve || curve->isEmpty() || !(m_unloadPressure.toKilopascals() > curve->lastPoint().value))
        return;
    logger()->info(tr("Достигнуто давление разгрузки..."));
    LoadFrame *driven = unit();
    // The frame is told to stop before the volumeters are released, so that the chamber pressure
    // is not let go while the frame is still being driven.
    if (driven && driven->unlock())
        driven->stop();
    m_scanTimer->stop();
    m_storeTimer->stop();
    unlockVolumeters(unitsOf(processVariables()));
    stop();
}

// ---- KinematicUnPressurisedDeviatorOperation

KinematicUnPressurisedDeviatorOperation::KinematicUnPressurisedDeviatorOperation(ProcessVariables *processVariables,
                                                                                 Logger *logger, QObject *parent)
    : LoadFrameDeviator(processVariables, logger, parent)
{
}

// Passes false for the pore volume, so an unloading adds no points to that series.
void KinematicUnPressurisedDeviatorOperation::writeDataPoint()
{
    storeDeviatorPoint(logger(), processVariables(), m_pressureSetup, false, m_readAllSensors);
}
