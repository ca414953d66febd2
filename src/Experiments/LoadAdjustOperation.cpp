/*
 * Seats a loading unit on the specimen and ends once the measured force holds. begin() settles the
 * force sensor's zero, then seat() commands the load and starts both timers; when the zero has to
 * wait, backOff() releases the unit first and onReleased() goes on with the zero and the seating.
 * The scan timer counts contact in m_hitCount, and the operation timer bounds the wait. The
 * subclasses at the end supply only the unit and its name.
 */
#include "LoadAdjustOperation.h"

#include "Controller.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

using namespace Measurements;

namespace {

// The regulator channel whose force sensor keeps its zero through an adjustment.
const QLatin1String UnzeroedChannel("CtrlShear0");
// The command carries this margin but the contact check does not, so a force that settles slightly
// under the command still counts.
const Force ContactMargin = Force::fromNewtons(ForceSeating::MarginN);
const Force FallbackTarget = Force::fromNewtons(ForceSeating::FallbackContactN);

} // namespace

LoadAdjustOperation::LoadAdjustOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_scanTimer(new QTimer(this))
    , m_operationTimer(new QTimer(this))
    , m_release(new ForceSeating::SeatingRelease(this))
{
    // These two connections are outside connectSlots() and outlive disconnectSlots(), so both
    // handlers check isRunning() themselves.
    connect(m_release, &ForceSeating::SeatingRelease::released, this, &LoadAdjustOperation::onReleased);
    connect(m_release, &ForceSeating::SeatingRelease::failed, this, &LoadAdjustOperation::onReleaseFailed);
    m_scanTimer->setInterval(ScanIntervalMs);
    m_operationTimer->setSingleShot(true);
    m_operationTimer->setInterval(OperationTimeoutMs);
}

Force LoadAdjustOperation::frictionForce() const
{
    const LoadFrame *loadFrame = unit();
    const UnitConfig *config = loadFrame ? loadFrame->unitConfig() : nullptr;
    return config ? config->friction : UnitConfig(QString()).friction;
}

// Qt::UniqueConnection keeps a repeated call from connecting a slot twice; a doubled scan slot
// would count two hits a tick and end the adjustment too early.
void LoadAdjustOperation::connectSlots()
{
    if (LoadFrame *loadFrame = unit())
        connect(loadFrame, &StepperUnit::stateChanged, this, &LoadAdjustOperation::onLoadFrameStateChanged,
                Qt::UniqueConnection);
    connect(m_scanTimer, &QTimer::timeout, this, &LoadAdjustOperation::onScanTimeout, Qt::UniqueConnection);
    connect(m_operationTimer, &QTimer::timeout, this, &LoadAdjustOperation::onOperationTimerTimeout,
            Qt::UniqueConnection);
}

void LoadAdjustOperation::disconnectSlots()
{
    if (LoadFrame *loadFrame = unit())
        disconnect(loadFrame, &StepperUnit::stateChanged, this, &LoadAdjustOperation::onLoadFrameStateChanged);
    disconnect(m_scanTimer, &QTimer::timeout, this, &LoadAdjustOperation::onScanTimeout);
    disconnect(m_operationTimer, &QTimer::timeout, this, &LoadAdjustOperation::onOperationTimerTimeout);
}

// The frame must not be null: the callers test it first. A frame without a controller counts as
// zeroed.
bool LoadAdjustOperation::zeroesAtBeginning(const LoadFrame *loadFrame) const
{
    const Controller *controller = loadFrame->controller();
    return !processVariables()->saturationStarted() && !(controller && controller->tag() == UnzeroedChannel);
}

// An empty string means no objection. That is also the answer when the sensor will not be zeroed,
// since a standing load then spoils no zero.
QString LoadAdjustOperation::startRefusal(const LoadsBefore &before) const
{
    const LoadFrame *loadFrame = unit();
    if (!loadFrame || !zeroesAtBeginning(loadFrame))
        return QString();
    return ForceSeating::startRefusal(loadFrame, processVariables(), before.standing(loadFrame));
}

LoadFrame *LoadAdjustOperation::judgedForce() const
{
    LoadFrame *loadFrame = unit();
    return loadFrame && zeroesAtBeginning(loadFrame) ? loadFrame : nullptr;
}

bool LoadAdjustOperation::begin()
{
    LoadFrame *loadFrame = unit();
    if (!loadFrame)
        return false;

    // Raised before any zero is sent, so takeZero() captures this run's number and late answers to
    // an earlier run no longer match.
    ++m_zeroRun;
    if (zeroesAtBeginning(loadFrame) && !ForceSeating::zeroStands(loadFrame, processVariables())) {
        // Asked before zeroRefusal(), so a unit that can back off does so instead of having the
        // run refused.
        if (ForceSeating::zeroAwaitsBackOff(loadFrame, processVariables()))
            return backOff(loadFrame);
        const QString refusal = ForceSeating::zeroRefusal(loadFrame, processVariables());
        if (!refusal.isEmpty())
            return refuseBegin(refusal);
        takeZero(loadFrame);
    }
    return seat(loadFrame);
}

bool LoadAdjustOperation::seat(LoadFrame *loadFrame)
{
    m_hitCount = 0;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("currentForce=%1(H)").arg(loadFrame->force().toNewtons());
    m_targetForce = frictionForce();

    // The margin is included here, while onScanTimeout() settles for the target alone. With a
    // friction of 20 N and a margin of 5 N, a start at 25 N ends at once; at 22 N the unit is
    // still commanded to 25 N and the scans count from 20 N.
    if (loadFrame->force() >= m_targetForce + ContactMargin) {
        logger()->info(tr("Автоматическая подстройка не требуется"));
        finishAdjustOperation();
        return true;
    }

    loadFrame->unlock();
    // A negative friction force is no contact threshold, because an unloaded sensor reading zero
    // would already pass it. The fallback then serves both the command and the scans.
    if (m_targetForce < Force::fromNewtons(0.0))
        m_targetForce = FallbackTarget;
    const bool accepted = loadFrame->setForce(m_targetForce + ContactMargin);
    // The timers start only after an accepted command, so a refused one leaves no scan behind that
    // could report contact.
    if (accepted) {
        logger()->info(tr("Автоматическая подстройка %1...").arg(unitName()));
        m_operationTimer->start();
        m_scanTimer->start();
    }
    return accepted;
}

bool LoadAdjustOperation::backOff(LoadFrame *loadFrame)
{
    if (!m_release->start(loadFrame))
        return false;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("force=%1(H), a load of the test, zero not taken: backing off")
                              .arg(loadFrame->force().toNewtons());
    logger()->info(tr("Отвод %1 до снятия нагрузки перед обнулением датчика силы...").arg(unitName()));
    return true;
}

void LoadAdjustOperation::onReleased()
{
    LoadFrame *loadFrame = unit();
    if (!isRunning() || !loadFrame)
        return;
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                       << QStringLiteral("backed off at %1(H), zeroed").arg(loadFrame->force().toNewtons());
    // The zero comes first because the seating load is counted from it. begin() has already
    // returned by now, so a failure goes through fail() instead of a return value.
    if (!takeZero(loadFrame) || !seat(loadFrame))
        fail();
}

// The answer may arrive after this object is deleted or started again, hence the guarded pointer
// and the run number. An answer to run 1 that comes during run 2 finds the numbers unequal and is
// dropped. Only a refusal acts; other answers leave the run as it is.
bool LoadAdjustOperation::takeZero(LoadFrame *loadFrame)
{
    const QPointer<LoadAdjustOperation> guarded(this);
    const int run = m_zeroRun;
    return ForceSeating::takeZero(loadFrame, processVariables(), [guarded, run](InstrumentFunction::CommandAnswer answer) {
        if (!guarded || guarded->m_zeroRun != run || !guarded->isRunning()
            || answer != InstrumentFunction::CommandAnswer::Refused)
            return;
        guarded->fail(ForceSeating::sensorCommandRefusal(guarded->unit(), guarded->processVariables()->instrument(),
                                                             ForceSeating::SensorCommand::ForceZero));
    });
}

void LoadAdjustOperation::onReleaseFailed()
{
    if (!isRunning())
        return;
    fail(ForceSeating::releaseFailure());
}

void LoadAdjustOperation::onScanTimeout()
{
    const LoadFrame *loadFrame = unit();
    // The timer check is for calls from onLoadFrameStateChanged(), which can come while no scan is
    // running, as during a back-off; they only reset the count.
    if (loadFrame && loadFrame->force() >= m_targetForce && m_scanTimer->isActive()) {
        // The count is compared before it is raised: successive hits see 0, 1, 2 and 3, and the
        // fourth ends the adjustment. One low reading in between starts the count over.
        if (m_hitCount++ >= ContactScans - 1)
            finishAdjustOperation();
    } else {
        m_hitCount = 0;
    }
}

void LoadAdjustOperation::onLoadFrameStateChanged(int state)
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << StepperUnit::stateName(state);
    if (state == StepperUnit::Locked)
        onScanTimeout();
}

void LoadAdjustOperation::onOperationTimerTimeout()
{
    if (!m_scanTimer->isActive())
        return;
    // The chain goes on with the unit released, but the operator must know
    // that the specimen may not be touched.
    stopTimers();
    logger()->warning(tr("Контакт с образцом не достигнут за 600 с"));
    stop();
}

// Also reached from seat() before the timers have started; stopping an idle QTimer does nothing.
void LoadAdjustOperation::finishAdjustOperation()
{
    stopTimers();
    logger()->info(tr("Автоматическая подстройка %1 выполнена").arg(unitName()));
    if (const LoadFrame *loadFrame = unit())
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "Current force =" << loadFrame->force().toNewtons();
    stop();
}

void LoadAdjustOperation::stopTimers()
{
    m_scanTimer->stop();
    m_operationTimer->stop();
}

// The release is cancelled before the unit is unlocked, so a back-off under way does not outlast
// the stop. Without a unit there is nothing to unlock and the result is true.
bool LoadAdjustOperation::stopUnits()
{
    stopTimers();
    m_release->cancel();
    LoadFrame *loadFrame = unit();
    return !loadFrame || loadFrame->unlock();
}

bool LoadAdjustOperation::setSpeedScaling(bool on)
{
    LoadFrame *loadFrame = unit();
    if (!loadFrame)
        return false;
    if (!on)
        return loadFrame->resetSpeedScaling();
    const UnitConfig *config = loadFrame->unitConfig();
    return loadFrame->setSpeedScaling(config ? config->scaling : UnitConfig(QString()).scaling);
}

// --- the three units ---

LoadFrame *LoadFrameAdjustOperation::unit() const
{
    return unitsOf(processVariables()).loadFrame;
}

QString LoadFrameAdjustOperation::unitName() const
{
    return tr("силовой рамы");
}

LoadFrame *ShearDeviceAdjustOperation::unit() const
{
    return unitsOf(processVariables()).shearDevice;
}

QString ShearDeviceAdjustOperation::unitName() const
{
    return tr("срезовой каретки");
}

// Gives the same frame as ShearDeviceAdjustOperation::unit(); only the name in the messages
// differs.
LoadFrame *LoadFrameSecondAdjustOperation::unit() const
{
    return unitsOf(processVariables()).shearDevice;
}

QString LoadFrameSecondAdjustOperation::unitName() const
{
    return tr("второй силовой рамы");
}
