#include "ZeroOperations.h"

#include "ForceReads.h"
#include "ForceSeating.h"
#include "GlobalHelper.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "Volumeter.h"

#include <QDebug>
#include <QPointer>

// --- LoadingForceZeroOperation ---

LoadingForceZeroOperation::LoadingForceZeroOperation(LoadFrame *unit, ProcessVariables *processVariables,
                                                     Logger *logger, QObject *parent)
    : LoadFrameOperation(unit, processVariables, logger, parent)
{
    m_triaxialWaitTimer.setSingleShot(true);
    m_triaxialWaitTimer.setInterval(TriaxialWaitMs);
    connect(&m_triaxialWaitTimer, &QTimer::timeout, this, &LoadingForceZeroOperation::onTriaxialWaitTimeout);
    connect(&m_release, &ForceSeating::SeatingRelease::released, this, &LoadingForceZeroOperation::onReleased);
    connect(&m_release, &ForceSeating::SeatingRelease::failed, this, &LoadingForceZeroOperation::onReleaseFailed);
}

LoadingForceZeroOperation *LoadingForceZeroOperation::forLoadFrame(ProcessVariables *processVariables,
                                                                   Logger *logger, QObject *parent)
{
    return new LoadingForceZeroOperation(unitsOf(processVariables).loadFrame, processVariables, logger, parent);
}

LoadingForceZeroOperation *LoadingForceZeroOperation::forShearDevice(ProcessVariables *processVariables,
                                                                     Logger *logger, QObject *parent)
{
    return new LoadingForceZeroOperation(unitsOf(processVariables).shearDevice, processVariables, logger, parent);
}

QString LoadingForceZeroOperation::startRefusal(const LoadsBefore &before) const
{
    return ForceSeating::startRefusal(m_unit, processVariables(), before.standing(m_unit));
}

QString LoadingForceZeroOperation::resumeRefusal() const
{
    return ForceSeating::resumeRefusal(m_unit, processVariables());
}

QString LoadingForceZeroOperation::zeroRefusal() const
{
    return ForceSeating::zeroRefusal(m_unit, processVariables());
}

bool LoadingForceZeroOperation::begin()
{
    if (!m_unit)
        return false;
    if (ForceSeating::zeroStands(m_unit, processVariables())) {
        // Taken by the run a resume goes on with: the specimen may be seated by now.
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "the zero this test took stands";
        processVariables()->setForceZeroed(true);
        QTimer::singleShot(0, this, &AbstractOperation::stop);
        return true;
    }
    if (ForceSeating::zeroAwaitsBackOff(m_unit, processVariables())) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "the regulator seats the specimen: backing off";
        logger()->info(tr("Отвод до снятия нагрузки перед обнулением датчика силы..."));
        return m_release.start(m_unit);
    }
    // A polled reading may be older than this command, taken while the frame
    // still moved (or, for a test started at once on a board left loaded,
    // there is none yet and the unit's force reads 0 N): the zero is judged
    // on a reading the board takes now.
    return judgeOnFreshReading(Judged::Zero);
}

bool LoadingForceZeroOperation::judgeOnFreshReading(Judged judged)
{
    ++m_readRun;
    m_judged = judged;
    return askForce();
}

bool LoadingForceZeroOperation::askForce()
{
    const QPointer<LoadingForceZeroOperation> guarded(this);
    const int run = m_readRun;
    return m_unit->readForce([guarded, run](bool read) {
        if (guarded && guarded->m_readRun == run)
            guarded->onForceRead(read);
    });
}

void LoadingForceZeroOperation::onForceRead(bool read)
{
    if (!isRunning())
        return;
    if (!read && m_unit->sensor(0)->readState() != InstrumentFunction::ReadState::Refused) {
        // Left unanswered on every try (a board or a machine too slow for
        // the bus's time-out): asked again; a board gone for good is the
        // run's outage, not a reason to give the test up at its start.
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "the force read went unanswered: asked again";
        const int run = m_readRun;
        QTimer::singleShot(ForceReadChain::RetryMs, this, [this, run] {
            if (isRunning() && m_readRun == run && !askForce())
                fail();
        });
        return;
    }
    const QString refusal = read ? zeroRefusal() : QString();
    if (!read || !refusal.isEmpty()) {
        fail(refusal);
        return;
    }
    if (!zero())
        fail();
}

bool LoadingForceZeroOperation::zero()
{
    const QPointer<LoadingForceZeroOperation> guarded(this);
    const int run = m_readRun;
    const Judged judged = m_judged;
    return ForceSeating::takeZero(m_unit, processVariables(),
                                  [guarded, run, judged](InstrumentFunction::CommandAnswer answer) {
                                      if (guarded && guarded->m_readRun == run)
                                          guarded->onZeroAnswered(judged, answer);
                                  });
}

void LoadingForceZeroOperation::onZeroAnswered(Judged judged, InstrumentFunction::CommandAnswer answer)
{
    if (!isRunning())
        return;
    if (answer == InstrumentFunction::CommandAnswer::Refused) {
        // The sensor reads from its old zero: the test would count the load
        // on the specimen wrong from here on.
        fail(ForceSeating::sensorCommandRefusal(m_unit, processVariables()->instrument(),
                                                ForceSeating::SensorCommand::ForceZero));
        return;
    }
    // A zero left unanswered (the board silent, the port gone) is the
    // outage's to handle; it is not noted as taken (ForceSeating::takeZero).
    if (judged == Judged::Zero && GlobalHelper::findTriaxialShearExperiment(this)) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "Ожидание TriaxialShearExperiment перед обнулением";
        // The panel shows why nothing moves for half a minute.
        logger()->info(tr("Ожидание %1 с перед повторным обнулением датчика силы: показания устанавливаются "
                          "после прохождения зазора...")
                           .arg(TriaxialWaitMs / 1000));
        m_triaxialWaitTimer.start();
        return;
    }
    if (judged == Judged::Zero)
        processVariables()->setForceZeroed(true);
    stop();
}

void LoadingForceZeroOperation::onReleased()
{
    // The frame has stopped off the specimen: the zero follows a reading
    // taken after the stop.
    if (isRunning() && !judgeOnFreshReading(Judged::Zero))
        fail();
}

void LoadingForceZeroOperation::onReleaseFailed()
{
    if (!isRunning())
        return;
    fail(ForceSeating::releaseFailure());
}

bool LoadingForceZeroOperation::stopUnits()
{
    ++m_readRun;
    m_triaxialWaitTimer.stop();
    if (!m_release.isActive())
        return true;
    m_release.cancel();
    return m_unit->stop();
}

void LoadingForceZeroOperation::onTriaxialWaitTimeout()
{
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "TriaxialShearExperiment ожидание выполнено";
    if (isRunning() && !judgeOnFreshReading(Judged::SecondZero))
        fail();
}

// --- DeformZeroOperation ---

DeformZeroOperation::DeformZeroOperation(LoadFrame *unit, ProcessVariables *processVariables, Logger *logger,
                                         QObject *parent)
    : LoadFrameOperation(unit, processVariables, logger, parent)
{
}

DeformZeroOperation *DeformZeroOperation::forLoadFrame(ProcessVariables *processVariables, Logger *logger,
                                                       QObject *parent)
{
    return new DeformZeroOperation(unitsOf(processVariables).loadFrame, processVariables, logger, parent);
}

DeformZeroOperation *DeformZeroOperation::forShearDevice(ProcessVariables *processVariables, Logger *logger,
                                                         QObject *parent)
{
    return new DeformZeroOperation(unitsOf(processVariables).shearDevice, processVariables, logger, parent);
}

bool DeformZeroOperation::begin()
{
    if (!m_unit)
        return false;
    // A run again of a failed run goes on from the zero this operation took
    // in it: the deformation the specimen gained then counts on.
    if (processVariables()->deformZeroTaken(this)) {
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "the zero the failed run took stands";
        QTimer::singleShot(0, this, &AbstractOperation::stop);
        return true;
    }
    const QPointer<DeformZeroOperation> guarded(this);
    const int run = ++m_run;
    return m_unit->setDeformZero([guarded, run](InstrumentFunction::CommandAnswer answer) {
        if (guarded && guarded->m_run == run)
            guarded->onZeroAnswered(answer);
    });
}

void DeformZeroOperation::onZeroAnswered(InstrumentFunction::CommandAnswer answer)
{
    if (!isRunning())
        return;
    if (answer == InstrumentFunction::CommandAnswer::Refused) {
        // Not noted: a run again takes the zero.
        fail(ForceSeating::sensorCommandRefusal(m_unit, processVariables()->instrument(),
                                                ForceSeating::SensorCommand::DeformZero));
        return;
    }
    processVariables()->noteDeformZero(this);
    stop();
}

bool DeformZeroOperation::stopUnits()
{
    ++m_run;
    return true;
}

// --- VolumeDeformZeroOperation ---

VolumeDeformZeroOperation::VolumeDeformZeroOperation(ProcessVariables *processVariables, Logger *logger,
                                                     QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
{
}

bool VolumeDeformZeroOperation::begin()
{
    Volumeter *volumeter = unitsOf(processVariables()).cellVolumeter;
    if (!volumeter)
        return false;
    const bool accepted = volumeter->setPositionZero();
    if (accepted) {
        processVariables()->resetTransitionInterval();
        QTimer::singleShot(0, this, &AbstractOperation::stop);
        setEnabled(false);
    }
    return accepted;
}

// --- LoadingForceResetOperation ---

LoadingForceResetOperation::LoadingForceResetOperation(LoadFrame *unit, ProcessVariables *processVariables,
                                                       Logger *logger, QObject *parent)
    : LoadFrameOperation(unit, processVariables, logger, parent)
{
}

LoadingForceResetOperation *LoadingForceResetOperation::forLoadFrame(ProcessVariables *processVariables,
                                                                     Logger *logger, QObject *parent)
{
    return new LoadingForceResetOperation(unitsOf(processVariables).loadFrame, processVariables, logger, parent);
}

LoadingForceResetOperation *LoadingForceResetOperation::forShearDevice(ProcessVariables *processVariables,
                                                                       Logger *logger, QObject *parent)
{
    return new LoadingForceResetOperation(unitsOf(processVariables).shearDevice, processVariables, logger, parent);
}

bool LoadingForceResetOperation::begin()
{
    if (!m_unit)
        return false;
    const QPointer<LoadingForceResetOperation> guarded(this);
    const int run = ++m_run;
    return m_unit->resetForceZero([guarded, run](InstrumentFunction::CommandAnswer answer) {
        if (guarded && guarded->m_run == run)
            guarded->onResetAnswered(answer);
    });
}

void LoadingForceResetOperation::onResetAnswered(InstrumentFunction::CommandAnswer answer)
{
    if (!isRunning())
        return;
    if (answer == InstrumentFunction::CommandAnswer::Refused) {
        // The sensor keeps the test's zero: the end is not done.
        fail(ForceSeating::sensorCommandRefusal(m_unit, processVariables()->instrument(),
                                                ForceSeating::SensorCommand::ForceZeroDrop));
        return;
    }
    processVariables()->setForceZeroed(false);
    processVariables()->dropForceZero(m_unit);
    stop();
}

bool LoadingForceResetOperation::stopUnits()
{
    ++m_run;
    return true;
}
