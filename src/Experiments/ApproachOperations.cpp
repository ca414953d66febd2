#include "ApproachOperations.h"

#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Specimen.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Measurements;

namespace {

const UnitConfig &configOf(const LoadFrame *frame)
{
    static const UnitConfig defaults{QString()};
    const UnitConfig *config = frame ? frame->unitConfig() : nullptr;
    return config ? *config : defaults;
}

// The milliseconds a distance takes at a speed; NaN or infinite for a speed
// of 0 or less.
double travelMs(double millimeters, double mmPerMinute)
{
    if (!(mmPerMinute > 0.0))
        return std::nan("");
    return millimeters / mmPerMinute * 60000.0;
}

} // namespace

// ---- AnsweredMove

bool AnsweredMove::moveDown(LoadFrame *frame, Speed speed, int ms)
{
    const bool movingBefore = frame->state() == StepperUnit::MovingDown;
    if (!(frame->unlock() && frame->moveDown(speed)))
        return false;
    m_ms = ms;
    m_asked = !movingBefore;
    if (!m_asked)
        run();
    return true;
}

bool AnsweredMove::answeredBy(int state)
{
    if (!m_asked || state != StepperUnit::MovingDown)
        return false;
    m_asked = false;
    return true;
}

bool AnsweredMove::refused()
{
    return std::exchange(m_asked, false);
}

void AnsweredMove::run()
{
    m_timer->start(m_ms);
}

// ---- DeformAdjustOperation

DeformAdjustOperation::DeformAdjustOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_operationTimer(new QTimer(this))
    , m_loadFrame(unitsOf(processVariables).loadFrame)
    , m_move(m_operationTimer)
{
    m_operationTimer->setSingleShot(true);
    connect(m_operationTimer, &QTimer::timeout, this, &DeformAdjustOperation::onOperationTimeout);
}

void DeformAdjustOperation::connectSlots()
{
    if (m_loadFrame) {
        connect(m_loadFrame, &LoadFrame::forceChanged, this, &DeformAdjustOperation::onLoadFrameForceChanged,
                Qt::UniqueConnection);
        connect(m_loadFrame, &StepperUnit::stateChanged, this, &DeformAdjustOperation::onFrameStateChanged,
                Qt::UniqueConnection);
        connect(m_loadFrame, &StepperUnit::motionRefused, this, &DeformAdjustOperation::onFrameMotionRefused,
                Qt::UniqueConnection);
    }
}

void DeformAdjustOperation::disconnectSlots()
{
    if (m_loadFrame) {
        disconnect(m_loadFrame, &LoadFrame::forceChanged, this, &DeformAdjustOperation::onLoadFrameForceChanged);
        disconnect(m_loadFrame, &StepperUnit::stateChanged, this, &DeformAdjustOperation::onFrameStateChanged);
        disconnect(m_loadFrame, &StepperUnit::motionRefused, this, &DeformAdjustOperation::onFrameMotionRefused);
    }
}

bool DeformAdjustOperation::begin()
{
    if (!m_loadFrame)
        return false;
    const UnitConfig &config = configOf(m_loadFrame);
    const Specimen *specimen = processVariables() ? processVariables()->specimen() : nullptr;
    const double dUm = (specimen ? specimen->heightChange().toMicrometers() : 0.0) * config.adjustCoefficient;
    if (!(dUm - FreePlayUm > ToleranceUm)) {
        logger()->info(tr("Целевое перемещение < %1 мм. Подстройка не требуется.").arg(ToleranceUm / 1000.0, 0, 'g'));
        // Ends once control is back in the event loop; a contact reading in
        // between ends it first and the later stop does nothing.
        QTimer::singleShot(0, this, &DeformAdjustOperation::stop);
        return true;
    }
    const double speed = config.adjustSpeed.toMillimetersPerMinute();
    double ms = travelMs(dUm / 1000.0, speed);
    if (!std::isfinite(ms)) {
        fail(tr("Недопустимая скорость подвода: %1 мм/мин").arg(speed, 0, 'g'));
        return false;
    }
    if (ms < ShortestRunMs)
        ms = FallbackRunMs;
    const int timeMs = int(std::llround(ms));
    if (!m_move.moveDown(m_loadFrame, config.adjustSpeed, timeMs))
        return false;
    logger()->info(tr("Точная подстройка силовой рамы..."));
    const int seconds = timeMs / 1000;
    logger()->info(tr("Ориентировочное время выполнения: %1 мин %2 с.").arg(seconds / 60).arg(seconds % 60));
    return true;
}

void DeformAdjustOperation::onLoadFrameForceChanged(Force force)
{
    if (!isRunning() || !(force.toNewtons() >= ContactForceN))
        return;
    logger()->info(tr("Достигнуто усилие касания. Подстройка силовой рамы завершена."));
    stop();
}

void DeformAdjustOperation::onOperationTimeout()
{
    logger()->info(tr("Подстройка силовой рамы завершена."));
    stop();
}

void DeformAdjustOperation::onFrameStateChanged(int state)
{
    if (isRunning() && m_move.answeredBy(state))
        m_move.run();
}

void DeformAdjustOperation::onFrameMotionRefused()
{
    if (!isRunning() || !m_move.refused())
        return;
    fail(tr("Контроллер не принял команду движения силовой рамы: подстройка силовой рамы прервана."));
}

bool DeformAdjustOperation::stopUnits()
{
    m_move.forget();
    m_operationTimer->stop();
    return m_loadFrame ? m_loadFrame->stop() : true;
}

// ---- GapCorrectionOperation

GapCorrectionOperation::GapCorrectionOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_loadFrame(unitsOf(processVariables).loadFrame)
    , m_operationTimer(new QTimer(this))
    , m_passage(m_operationTimer)
    , m_forceReads(new ForceReadChain(m_loadFrame, [this] { return isMoving(); }, this))
    , m_forceFirst(m_loadFrame)
{
    m_operationTimer->setSingleShot(true);
    connect(m_operationTimer, &QTimer::timeout, this, &GapCorrectionOperation::onOperationTimeout);
}

void GapCorrectionOperation::connectSlots()
{
    if (m_loadFrame) {
        connect(m_loadFrame, &LoadFrame::forceChanged, this, &GapCorrectionOperation::onLoadFrameForceChanged,
                Qt::UniqueConnection);
        connect(m_loadFrame, &StepperUnit::stateChanged, this, &GapCorrectionOperation::onFrameStateChanged,
                Qt::UniqueConnection);
        connect(m_loadFrame, &StepperUnit::motionRefused, this, &GapCorrectionOperation::onFrameMotionRefused,
                Qt::UniqueConnection);
        connect(m_loadFrame, &StepperUnit::motionAnswered, this, &GapCorrectionOperation::onFrameMotionAnswered,
                Qt::UniqueConnection);
    }
    if (Instrument *instrument = processVariables() ? processVariables()->instrument() : nullptr)
        connect(instrument, &Instrument::readingsRefreshed, this, &GapCorrectionOperation::onReadingsRefreshed,
                Qt::UniqueConnection);
}

void GapCorrectionOperation::disconnectSlots()
{
    if (m_loadFrame) {
        disconnect(m_loadFrame, &LoadFrame::forceChanged, this, &GapCorrectionOperation::onLoadFrameForceChanged);
        disconnect(m_loadFrame, &StepperUnit::stateChanged, this, &GapCorrectionOperation::onFrameStateChanged);
        disconnect(m_loadFrame, &StepperUnit::motionRefused, this, &GapCorrectionOperation::onFrameMotionRefused);
        disconnect(m_loadFrame, &StepperUnit::motionAnswered, this, &GapCorrectionOperation::onFrameMotionAnswered);
    }
    if (Instrument *instrument = processVariables() ? processVariables()->instrument() : nullptr)
        disconnect(instrument, &Instrument::readingsRefreshed, this, &GapCorrectionOperation::onReadingsRefreshed);
}

void GapCorrectionOperation::onLoadFrameForceChanged(Force force)
{
    // The force before the move is the answer to the passage's own read.
    if (!isRunning() || m_asking)
        return;
    const double newtons = force.toNewtons();
    m_forceSamples.append(newtons);
    ++m_forceSampleCount;
    if (!std::isfinite(m_startForceN)) {
        m_startForceN = newtons;
        return;
    }
    // After the stop the readings are awaited whole (onReadingsRefreshed).
    if (m_settling)
        return;
    if (m_backingOff) {
        if (!isSeated(newtons)) {
            if (m_unloading)
                paceUnload(newtons);
            return;
        }
        if (m_unloading) {
            stopUnloadAtContact();
            return;
        }
        end();
        return;
    }
    if (newtons - m_startForceN >= ForceSeating::seatingLoad(m_loadFrame).toNewtons()) {
        logger()->info(tr("Достигнуто усилие касания: %1 Н.").arg(newtons, 0, 'f', 0));
        onContact(newtons);
    }
}

void GapCorrectionOperation::awaitReadingsAfterStop()
{
    Instrument *instrument = processVariables() ? processVariables()->instrument() : nullptr;
    if (!instrument) {
        QMetaObject::invokeMethod(this, "onReadingsRefreshed", Qt::QueuedConnection);
        return;
    }
    instrument->markReadingsStale();
    if (instrument->awaitFreshReadings())
        QMetaObject::invokeMethod(this, "onReadingsRefreshed", Qt::QueuedConnection);
}

void GapCorrectionOperation::onReadingsRefreshed()
{
    if (!isRunning() || !m_settling)
        return;
    // A round of readings may hold one asked for while the frame still moved:
    // the second round after the stop shows what the specimen carries now.
    if (++m_readingsAfterStop < ReadingsAfterStop) {
        awaitReadingsAfterStop();
        return;
    }
    m_settling = false;
    m_operationTimer->stop();
    const double newtons = m_loadFrame->force().toNewtons();
    if (m_unloading) {
        if (isSeated(newtons)) {
            // Off a loaded specimen the passage ends at the force the frame
            // stands at, not at the mean of the load backed off.
            m_forceSamples = {newtons};
            end();
            return;
        }
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("%1 N after the stop, above the contact force: backing off on").arg(newtons);
        m_unloadSpeed = 0.0;
        m_unloadSpeedSinceMs = m_unloadClock.elapsed();
        if (runUnload(unloadCrawlSpeed()))
            m_forceReads->read();
        return;
    }
    // The force the stop left is the passage's end, whatever the readings
    // of the move were.
    m_forceSamples = {newtons};
    if (newtons - m_startForceN >= ForceSeating::seatingLoad(m_loadFrame).toNewtons()) {
        logger()->info(tr("Достигнуто усилие касания: %1 Н.").arg(newtons, 0, 'f', 0));
        onContact(newtons);
    } else {
        end();
    }
}

bool GapCorrectionOperation::isSeated(double newtons) const
{
    if (m_unloading)
        return newtons <= unloadedN();
    if (newtons - m_startForceN > ForceSeating::seatingLoad(m_loadFrame).toNewtons())
        return false;
    // A load this test set (an anisotropic state) stays on the specimen, and
    // so does one that stood before a fresh run (its zero is refused); any
    // other, as from a move of this test cut short, is backed off to the
    // limit of a zero, which the zero then takes.
    if (carriesOwnLoad() || !backsOffToZeroLimit())
        return true;
    return newtons <= ForceSeating::zeroLimit(m_loadFrame, processVariables()).toNewtons();
}

bool GapCorrectionOperation::backsOffToZeroLimit() const
{
    const double limitN = ForceSeating::zeroLimit(m_loadFrame, processVariables()).toNewtons();
    return !(m_startForceN > limitN && processVariables() && processVariables()->beganFresh());
}

double GapCorrectionOperation::unloadedN() const
{
    return (ForceSeating::contactForce(m_loadFrame) + ForceSeating::pistonPush(m_loadFrame, processVariables()))
        .toNewtons();
}

bool GapCorrectionOperation::carriesOwnLoad() const
{
    return processVariables() && processVariables()->carriesOwnLoad(m_loadFrame);
}

void GapCorrectionOperation::onContact(double newtons)
{
    if (isSeated(newtons)) {
        end();
        return;
    }
    // The reading came in past the seating load, and the drive goes on a
    // little after its stop: back off until the specimen is only seated.
    const UnitConfig &config = configOf(m_loadFrame);
    const double speed = config.adjustSpeed.toMillimetersPerMinute() / BackOffDivisor;
    const double ratio = SpeedFactor * BackOffDivisor;
    const double descentMs = m_descent.isValid() ? double(m_descent.elapsed()) : 0.0;
    const double backMs = (descentMs + StopLagMs) * ratio;
    if (!(speed > 0.0) || !m_loadFrame->moveUp(Speed::fromMillimetersPerMinute(speed))) {
        end();
        return;
    }
    m_backingOff = true;
    logger()->info(tr("Отвод силовой рамы до усилия касания..."));
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("back-off speed = %1 mm/min, at most %2 ms").arg(speed).arg(backMs);
    m_operationTimer->start(int(std::llround(backMs)));
}

bool GapCorrectionOperation::begin()
{
    // Each run averages its own readings only.
    m_forceSamples.clear();
    m_forceSampleCount = 0;
    m_backingOff = false;
    m_unloading = false;
    m_settling = false;
    m_readingsAfterStop = 0;
    m_descent.invalidate();
    if (!m_loadFrame)
        return false;
    logger()->info(tr("Прохождение зазора"));
    const Speed speed = passageSpeed();
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("speed = %1 mm/min").arg(speed.toMillimetersPerMinute());
    if (!std::isfinite(travelMs(m_gap.toMillimeters(), speed.toMillimetersPerMinute()))) {
        fail(tr("Недопустимая скорость подвода: %1 мм/мин").arg(speed.toMillimetersPerMinute() / SpeedFactor, 0, 'g'));
        return false;
    }
    // What the specimen carries decides the move: the force is read first.
    m_startForceN = std::nan("");
    m_asking = true;
    m_askTries = 0;
    askForceBeforeMove();
    return true;
}

Speed GapCorrectionOperation::passageSpeed() const
{
    return Speed::fromMillimetersPerMinute(SpeedFactor * configOf(m_loadFrame).adjustSpeed.toMillimetersPerMinute());
}

void GapCorrectionOperation::askForceBeforeMove()
{
    if (!isRunning() || !m_asking)
        return;
    const QPointer<GapCorrectionOperation> guarded(this);
    const bool asked = m_loadFrame->readForce([guarded](bool read) {
        if (guarded)
            guarded->onForceBeforeMove(read);
    });
    if (!asked)
        onForceBeforeMove(false);
}

void GapCorrectionOperation::onForceBeforeMove(bool read)
{
    if (!isRunning() || !m_asking)
        return;
    if (!read) {
        if (++m_askTries < AskTries) {
            QTimer::singleShot(ForceReadChain::RetryMs, this, &GapCorrectionOperation::askForceBeforeMove);
            return;
        }
        fail(tr("Нет показаний датчика силы: прохождение зазора не начато, силовая рама не двигалась."));
        return;
    }
    m_asking = false;
    // Contact is a rise by the seating load over this force, whatever zero
    // the sensor has at this point.
    m_startForceN = m_loadFrame->force().toNewtons();
    const double limitN = ForceSeating::zeroLimit(m_loadFrame, processVariables()).toNewtons();
    if (m_startForceN > limitN && !carriesOwnLoad() && backsOffToZeroLimit()) {
        // The specimen carries more than a seating, a load the test did not
        // set (a drive that ran on while the program was away): the frame
        // does not go down onto it but backs off it first.
        logger()->info(tr("Образец нагружен: %1 Н при усилии касания %2 Н.")
                           .arg(m_startForceN, 0, 'f', 0)
                           .arg(ForceSeating::contactForce(m_loadFrame).toNewtons(), 0, 'f', 0));
        m_forceSamples = {m_startForceN};
        unload();
        return;
    }
    const double ms = travelMs(m_gap.toMillimeters(), passageSpeed().toMillimetersPerMinute());
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << QStringLiteral("gapCorrectionTime = %1 millisec").arg(ms);
    m_forceFirst.hold(true);
    if (!m_passage.moveDown(m_loadFrame, passageSpeed(), int(std::llround(ms)))) {
        fail();
        return;
    }
    m_descent.start();
    m_forceReads->read();
}

void GapCorrectionOperation::unload()
{
    m_forceFirst.hold(true);
    if (!m_loadFrame->unlock()) {
        failUnloadRefused();
        return;
    }
    m_backingOff = true;
    m_unloading = true;
    m_unloadClock.start();
    m_unloadSpeed = 0.0;
    m_unloadSpeedSinceMs = 0;
    m_unloadTravelMm = 0.0;
    m_unloadNPerMm = 0.0;
    const double speed = configOf(m_loadFrame).adjustSpeed.toMillimetersPerMinute() / BackOffDivisor;
    if (!runUnload(speed))
        return;
    logger()->info(tr("Отвод силовой рамы до усилия касания..."));
    m_forceReads->read();
}

bool GapCorrectionOperation::runUnload(double mmPerMinute)
{
    const qint64 now = m_unloadClock.elapsed();
    m_unloadTravelMm += m_unloadSpeed / 60000.0 * double(now - m_unloadSpeedSinceMs);
    if (!(m_unloadTravelMm < UnloadTravelMm)) {
        onOperationTimeout(); // the travel bound reached
        return false;
    }
    const double ceilingMs = travelMs(UnloadTravelMm - m_unloadTravelMm, mmPerMinute);
    if (!std::isfinite(ceilingMs) || !m_loadFrame->moveUp(Speed::fromMillimetersPerMinute(mmPerMinute))) {
        failUnloadRefused();
        return false;
    }
    m_unloadSpeed = mmPerMinute;
    m_unloadSpeedSinceMs = now;
    m_unloadSpeedAnswered = false;
    m_fallFromMs = -1;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("unloading at %1 mm/min after %2 mm, at most %3 ms more")
                              .arg(mmPerMinute)
                              .arg(m_unloadTravelMm)
                              .arg(ceilingMs);
    m_operationTimer->start(int(std::llround(ceilingMs)));
    return true;
}

void GapCorrectionOperation::stopUnloadAtContact()
{
    const qint64 now = m_unloadClock.elapsed();
    m_unloadTravelMm += m_unloadSpeed / 60000.0 * double(now - m_unloadSpeedSinceMs);
    m_unloadSpeed = 0.0;
    m_unloadSpeedSinceMs = now;
    stopAndSettle();
}

void GapCorrectionOperation::stopAndSettle()
{
    m_operationTimer->stop();
    if (!m_loadFrame->stop()) {
        fail();
        return;
    }
    m_settling = true;
    m_readingsAfterStop = 0;
    m_operationTimer->start(SettleCeilingMs);
    awaitReadingsAfterStop();
}

double GapCorrectionOperation::unloadCrawlSpeed() const
{
    return configOf(m_loadFrame).adjustSpeed.toMillimetersPerMinute() / BackOffDivisor / UnloadCrawlDivisor;
}

void GapCorrectionOperation::failUnloadRefused()
{
    fail(tr("Контроллер не принял команду отвода силовой рамы: нагрузка с образца не снята, обнуление не "
            "выполнено."));
}

double GapCorrectionOperation::unloadCeilingSpeed() const
{
    const int configured = configOf(m_loadFrame).reducer.maxSpeed;
    return configured > 0 ? double(configured) : passageSpeed().toMillimetersPerMinute();
}

void GapCorrectionOperation::onFrameMotionAnswered()
{
    if (isRunning() && m_unloading)
        m_unloadSpeedAnswered = true;
}

void GapCorrectionOperation::paceUnload(double newtons)
{
    // Readings answered before the board took the speed tell the speed before.
    if (!m_unloadSpeedAnswered)
        return;
    const qint64 now = m_unloadClock.elapsed();
    if (m_fallFromMs < 0) {
        m_fallFromMs = now;
        m_fallFromN = newtons;
        return;
    }
    const double spanMs = double(now - m_fallFromMs);
    const double fallN = m_fallFromN - newtons;
    double rateNPerMs = 0.0;
    if (spanMs >= RateSpanMs && fallN >= RateFallN) {
        rateNPerMs = fallN / spanMs;
        // What a millimetre of the back-off takes off this specimen.
        m_unloadNPerMm = rateNPerMs * 60000.0 / m_unloadSpeed;
        // A fall measured over a long span tells the rate of long ago.
        if (spanMs > 4.0 * RateSpanMs) {
            m_fallFromMs = now;
            m_fallFromN = newtons;
        }
    } else if (m_unloadNPerMm > 0.0) {
        // Near the contact force the fall left is too small to measure: the
        // specimen's stiffness measured before tells the rate at this speed.
        rateNPerMs = m_unloadNPerMm * m_unloadSpeed / 60000.0;
    } else {
        return; // a force that does not fall keeps the speed: the travel bound ends it
    }
    // At this speed the contact force comes in leftMs; the speed that would
    // take UnloadApproachMs.
    const double leftMs = (newtons - unloadedN()) / rateNPerMs;
    const double slowest = unloadCrawlSpeed();
    const double fastest = std::max(slowest, std::min(unloadCeilingSpeed(), m_unloadSpeed * MaxSpeedUp));
    const double wanted = std::clamp(m_unloadSpeed * leftMs / UnloadApproachMs, slowest, fastest);
    if (wanted > m_unloadSpeed * SpeedStep || wanted * SpeedStep < m_unloadSpeed
        || (wanted == slowest && wanted < m_unloadSpeed))
        runUnload(wanted);
}

bool GapCorrectionOperation::isMoving() const
{
    return isRunning() && !m_settling;
}

void GapCorrectionOperation::onFrameStateChanged(int state)
{
    if (!isRunning() || !m_passage.answeredBy(state))
        return;
    // A contact seen before the answer has ended the passage already.
    if (!m_backingOff && !m_settling)
        m_passage.run();
}

void GapCorrectionOperation::onFrameMotionRefused()
{
    if (isRunning() && m_unloading) {
        failUnloadRefused();
        return;
    }
    if (!isRunning() || !m_passage.refused())
        return;
    fail(tr("Контроллер не принял команду движения силовой рамы: прохождение зазора прервано."));
}

void GapCorrectionOperation::onOperationTimeout()
{
    if (m_settling) {
        // No reading since the stop: what the sensor shows is not known, and
        // nothing is zeroed on an old reading.
        fail(tr("Нет показаний датчика силы после остановки силовой рамы: прохождение зазора прервано, "
                "обнуление не выполнено."));
        return;
    }
    if (m_unloading) {
        fail(tr("Нагрузка с образца не снята отводом силовой рамы на %1 мм: силовая рама показывает %2 Н при "
                "усилии касания %3 Н. Испытание остановлено, обнуление не выполнено.")
                 .arg(UnloadTravelMm, 0, 'g')
                 .arg(m_loadFrame->force().toNewtons(), 0, 'f', 0)
                 .arg(ForceSeating::contactForce(m_loadFrame).toNewtons(), 0, 'f', 0));
        return;
    }
    if (m_backingOff) {
        end();
        return;
    }
    // The passage time is over without a contact seen: the frame stops, and
    // the readings after the stop say whether the platen met the specimen
    // between two readings.
    stopAndSettle();
}

void GapCorrectionOperation::end()
{
    if (!isRunning())
        return;
    double force = 0.0;
    if (m_forceSamples.isEmpty()) {
        force = m_loadFrame ? m_loadFrame->force().toNewtons() : 0.0;
    } else {
        const int n = qMin(AveragedSamples, m_forceSamples.size());
        for (int i = m_forceSamples.size() - n; i < m_forceSamples.size(); ++i)
            force += m_forceSamples.at(i);
        force /= n;
    }
    processVariables()->setGapForce(Force::fromNewtons(force));
    logger()->info(tr("Прохождение зазора завершено"));
    stop();
}

bool GapCorrectionOperation::stopUnits()
{
    m_passage.forget();
    m_operationTimer->stop();
    // The stop goes first too; the polls take their turns again after it.
    const bool stopped = m_loadFrame ? m_loadFrame->stop() : true;
    m_forceFirst.hold(false);
    return stopped;
}
