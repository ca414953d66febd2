#include "InstrumentGuard.h"

#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "PortWatch.h"
#include "ProcessVariables.h"
#include "RestartWatch.h"
#include "SensorWatch.h"
#include "ResumeReason.h"
#include "SettingsManager.h"
#include "StepperUnit.h"
#include "TestClock.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

InstrumentGuard::InstrumentGuard(Owner owner, QObject *parent)
    : QObject(parent)
    , m_owner(std::move(owner))
    , m_softRestoreTimer(new QTimer(this))
{
    for (Run *run : qAsConst(m_owner.runs)) {
        run->delayedStart = new QTimer(this);
        run->delayedStart->setSingleShot(true);
        run->delayedStart->setInterval(DelayedStartMs);
        connect(run->delayedStart, &QTimer::timeout, this, [run] { run->start(); });
        run->stopRetry = new QTimer(this);
        run->stopRetry->setInterval(StopRetryMs);
        connect(run->stopRetry, &QTimer::timeout, this, [this, run] { retryStop(*run); });
        run->rowScan = new QTimer(this);
        run->rowScan->setTimerType(Qt::PreciseTimer);
        connect(run->rowScan, &QTimer::timeout, this, [this, run] { storeHeldRow(*run); });
        run->lastRow = new QTimer(this);
        run->lastRow->setSingleShot(true);
        run->lastRow->setTimerType(Qt::PreciseTimer);
        connect(run->lastRow, &QTimer::timeout, this, [this, run] { closeRows(*run); });
        run->chain.setFinishingGate([this, run] { return drivesAtRest(*run); });
        run->chain.setEndGate([this, run](ExperimentChain::End) { return endGateOpen(*run); });
        run->chain.setFinishingHandler([this, run] { emit runFinishing(run->name); });
    }
    m_softRestoreTimer->setSingleShot(true);
    connect(m_softRestoreTimer, &QTimer::timeout, this, &InstrumentGuard::onQuietSpellEnded);

    PortWatch::Owner port;
    port.instrumentName = m_owner.instrumentName;
    port.instrument = m_owner.instrument;
    port.chains = chains();
    port.quietSpell = m_softRestoreTimer;
    port.changed = [this](bool lost) { onPortChanged(lost); };
    // The polls go on while the board is silent: they hear it answer again.
    port.silenceChanged = [this](bool silent) {
        qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << (silent ? "the board is silent" : "the board answers again");
        m_connectionAway = true;
        m_awaitingReadings = false;
        recheckEnds();
    };
    m_port = new PortWatch(std::move(port), this);
    connect(m_port, &PortWatch::reconnectionRequested, this, &InstrumentGuard::portReconnectionRequested);

    RestartWatch::Owner watcher;
    watcher.trace = m_owner.trace;
    watcher.instrument = m_owner.instrument;
    watcher.chains = chains();
    watcher.connectionAway = [this] { return isConnectionAway(); };
    watcher.confirmed = [this] { finishSoftRestore(); };
    // The held runs stood on the board that restarted: each ends.
    watcher.end = [this](const QList<ExperimentChain *> &held) {
        for (Run *run : qAsConst(m_owner.runs)) {
            if (held.contains(&run->chain) && !run->chain.isIdle() && !run->chain.isFinished())
                emergencyStop(*run, Q_FUNC_INFO);
        }
    };
    m_restart = new RestartWatch(std::move(watcher), this);
    m_sensors = new SensorWatch({m_owner.instrument, chains()}, this);
    connect(m_restart, &RestartWatch::held, this, &InstrumentGuard::holdAfterRestart);
}

void InstrumentGuard::setUp(const InstrumentConfig *config)
{
    const int pollPeriod = config ? config->pollPeriodPort : InstrumentConfig().pollPeriodPort;
    m_pollPeriod = pollPeriod;
    m_softRestoreTimer->setInterval(pollPeriod * 10 + 200);
    m_restart->setPollPeriod(pollPeriod);
    if (Instrument *instrument = m_owner.instrument()) {
        connect(instrument, &Instrument::errorOccured, this, &InstrumentGuard::onInstrumentErrorOccured);
        connect(instrument, &Instrument::readingsRefreshed, this, &InstrumentGuard::onReadingsRefreshed);
        m_port->listen();
        m_restart->listen();
        m_sensors->listen();
        // After the watch has confirmed (or let go) the rows the read settles.
        connect(instrument, &Instrument::identityRead, this, [this](bool kept) {
            if (kept || !m_restart->isHeld())
                recheckEnds();
        });
        connect(instrument, &Instrument::connectionLostChanged, this, [this](bool lost) {
            if (!lost)
                stopAgainAtReturn();
        });
    }
    for (const QMetaObject::Connection &connection : qAsConst(m_refusalWatch))
        disconnect(connection);
    m_refusalWatch.clear();
    if (Instrument *instrument = m_owner.instrument()) {
        for (StepperUnit *drive : instrument->drives()) {
            if (drive)
                m_refusalWatch << connect(drive, &StepperUnit::commandRefused, this,
                                          [this, drive](int command) { onCommandRefused(drive, command); });
        }
    }
}

QList<ExperimentChain *> InstrumentGuard::chains() const
{
    QList<ExperimentChain *> list;
    for (Run *run : m_owner.runs)
        list << &run->chain;
    return list;
}

QString InstrumentGuard::stateTrace() const
{
    QStringList states;
    for (const Run *run : m_owner.runs)
        states << run->chain.stateTrace();
    return states.join(QLatin1String(" | "));
}

// ---- a run's start, end and stops

bool InstrumentGuard::holdStart(Run &run)
{
    if (run.chain.isIdle() && m_restart->isHeld() && run.resumedHold.isEmpty()) {
        // Nothing starts on a board that lost what the held test set.
        run.chain.logger()->warning(tr("Испытание приостановлено после перезапуска контроллера: сначала "
                                       "нажмите «Завершить»."));
        return true;
    }
    if (!run.chain.isIdle() || !isConnectionAway()) {
        run.startWaiting = false;
        return false;
    }
    // Nothing starts on values read before the connection went.
    if (!run.startWaiting)
        run.chain.logger()->warning(tr("Нет связи с прибором. Испытание начнется, когда связь восстановится "
                                       "и датчики будут опрошены."));
    run.startWaiting = true;
    run.delayedStart->stop();
    return true;
}

bool InstrumentGuard::awaitForceReadings(Run &run)
{
    if (!run.chain.isIdle())
        return false;
    // A second start while the readings are on their way: the first one goes
    // on when they come, on what they say.
    if (run.forceReadsPending)
        return true;
    if (std::exchange(run.forceReadsAsked, false))
        return false;
    const auto pending = std::make_shared<int>(0);
    const QPointer<InstrumentGuard> guard(this);
    Run *asking = &run;
    for (LoadFrame *unit : run.chain.judgedForces()) {
        if (!unit || unit->hasForceReading())
            continue;
        const bool sent = unit->readForce([guard, asking, pending](bool) {
            if (--*pending != 0 || !guard)
                return;
            asking->forceReadsPending = false;
            if (asking->forceReadsAsked && asking->chain.isIdle())
                asking->start();
        });
        if (sent)
            ++*pending;
    }
    if (*pending == 0)
        return false;
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "the start waits for the first force readings";
    run.forceReadsAsked = true;
    run.forceReadsPending = true;
    return true;
}

QString InstrumentGuard::runAgainIfFailed(Run &run)
{
    if (!run.failed)
        return QString();
    QString failedFile;
    Logger *logger = run.chain.logger();
    // The operation that failed takes up the step it failed in; a run that
    // failed in its ending (after the operator's stop) also has the
    // operation the stop cut short take up its step: neither was done. So
    // does a run that failed before a restart, its operations standing
    // where its record says.
    run.chain.takeUpFailedSteps();
    if (logger && run.chain.isFinished()) {
        failedFile = logger->relativeFileName();
        logger->setRunAgainOf(failedFile);
        // A resumed run's logger appended to the rows it went on with; its
        // run again begins a file of its own as any run again does.
        logger->setRestored(false);
    }
    if (run.chain.isFinished())
        run.chain.reset();
    // On the specimen the failed run left: what it prepared stands.
    if (ProcessVariables *variables = run.chain.processVariables())
        variables->keepForRunAgain();
    return failedFile;
}

bool InstrumentGuard::begin(Run &run, bool goesOn, const QString &preparingText)
{
    run.failed = false;
    // A start by hand makes a pending delayed start void.
    run.delayedStart->stop();
    run.endAfterError = false;
    run.refusalTold = false;
    run.stopRetry->stop();
    run.stopRetries = 0;
    stopRows(run);
    if (Instrument *instrument = m_owner.instrument())
        instrument->setState(Instrument::Running);
    if (!run.resumedHold.isEmpty()) {
        // The test goes on held where the restart left it: no operation
        // runs, nothing is zeroed or set, until the operator ends it.
        run.chain.setState(ExperimentChain::State::Running);
        m_restart->holdResumed(&run.chain, std::exchange(run.resumedHold, QStringList()));
        return false;
    }
    m_restart->begin();
    m_sensors->begin(&run.chain);
    if (!run.chain.initialOperations().isEmpty() && !preparingText.isEmpty())
        run.chain.logger()->info(preparingText);
    run.chain.prepare(goesOn);
    return true;
}

void InstrumentGuard::chainEnded(Run &run, ExperimentChain::End kind)
{
    m_restart->chainEnded();
    run.failed = kind == ExperimentChain::End::Failed;
    if (run.failed) {
        if (Logger *logger = run.chain.logger())
            logger->breakCurves();
        emit runFailed(run.chain.failureReason(), run.name);
    }
    const bool cutShort = kind == ExperimentChain::End::Failed || kind == ExperimentChain::End::EmergencyStopped;
    if (m_stoppingOnError) {
        // The instrument's state is settled once every run is stopped.
        (cutShort ? m_errorStopCutShort : m_errorStopReachedEnd) = true;
        return;
    }
    Instrument *instrument = m_owner.instrument();
    if (!instrument)
        return;
    // An instrument error's stop that waited for the drives: a run it cut
    // short leaves the error state as it is.
    if (std::exchange(run.endAfterError, false) && cutShort)
        return;
    const bool othersRest = std::all_of(m_owner.runs.cbegin(), m_owner.runs.cend(), [&run](const Run *other) {
        return other == &run || other->chain.isIdle() || other->chain.isFinished();
    });
    if (kind == ExperimentChain::End::Failed)
        instrument->setState(Instrument::Failed);
    else if (othersRest)
        instrument->setState(Instrument::Ready);
}

void InstrumentGuard::stop(Run &run, const char *function)
{
    run.startWaiting = false;
    if (run.failed && (run.chain.isFinished() || run.chain.isIdle())) {
        run.failed = false;
        run.chain.endAfterFailure(function);
        return;
    }
    if (m_restart->isHeld() && m_restart->heldChains().contains(&run.chain)) {
        m_restart->endChain(&run.chain);
        return;
    }
    if (endWithoutBoard(run, function))
        return;
    if (run.chain.isEndHeld()) {
        stopDrivesAgain(run);
        return;
    }
    run.chain.stop(function);
}

bool InstrumentGuard::endWithoutBoard(Run &run, const char *function)
{
    Instrument *instrument = m_owner.instrument();
    const ExperimentChain::State state = run.chain.state();
    const bool underWay = state == ExperimentChain::State::Preparing || state == ExperimentChain::State::Running
                          || state == ExperimentChain::State::Finishing;
    if (!instrument || !instrument->isConnectionLost() || !underWay)
        return false;
    qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace()
                         << "the board does not answer: the test ends without it";
    if (Logger *logger = run.chain.logger())
        logger->warning(tr("Нет связи с контроллером: испытание завершено без команд прибору. Приводы, "
                           "двигавшиеся до потери связи, будут остановлены, когда контроллер ответит."));
    // No finishing operation, and no wait for answers the board cannot give.
    m_endingWithoutBoard = true;
    run.chain.emergencyStop(function, true);
    m_endingWithoutBoard = false;
    return true;
}

void InstrumentGuard::emergencyStop(Run &run, const char *function)
{
    run.startWaiting = false;
    stopDelayedStart(run);
    if (run.chain.isEndHeld()) {
        // Held before its finishing list, the run now ends without it.
        run.chain.emergencyStop(function, true);
        if (run.chain.isEndHeld())
            stopDrivesAgain(run);
        return;
    }
    run.chain.emergencyStop(function, true);
}

bool InstrumentGuard::failsBeforeStart(const Run &run)
{
    return run.chain.isIdle() && run.idleOnError == IdleOnError::Fail && run.failedBeforeStart;
}

void InstrumentGuard::failBeforeStart(Run &run)
{
    run.failed = true;
    run.failedBeforeStart();
}

bool InstrumentGuard::failsOnOverload(const Run &run, const LoadFrame *unit) const
{
    const ExperimentChain::State state = run.chain.state();
    if (!unit || run.chain.isEndHeld()
        || (state != ExperimentChain::State::Preparing && state != ExperimentChain::State::Running))
        return false;
    const QList<StepperUnit *> drives = runDrives(run);
    return std::any_of(drives.cbegin(), drives.cend(), [unit](const StepperUnit *drive) { return drive == unit; });
}

bool InstrumentGuard::goesOnPastOverload(const Run &run, const LoadFrame *unit) const
{
    const ExperimentChain::State state = run.chain.state();
    if (!unit || !run.drives
        || (state != ExperimentChain::State::Preparing && state != ExperimentChain::State::Running
            && state != ExperimentChain::State::Finishing))
        return false;
    const QList<StepperUnit *> drives = runDrives(run);
    return std::none_of(drives.cbegin(), drives.cend(), [unit](const StepperUnit *drive) { return drive == unit; });
}

bool InstrumentGuard::failOnOverload(Run &run, const LoadFrame *overloaded)
{
    Instrument *instrument = m_owner.instrument();
    qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << "the overload watch stopped"
                         << ForceSeating::unitCaption(overloaded, instrument) << "under the running test: the test fails";
    run.startWaiting = false;
    stopDelayedStart(run);
    return run.chain.failOnOverload(overloaded, ForceSeating::overloadFailure(overloaded, instrument), Q_FUNC_INFO);
}

QString InstrumentGuard::refusalFailure(const Run &run, const StepperUnit *unit, int command) const
{
    const AbstractOperation *operation = run.chain.lastLaunched();
    const QString undone = operation && operation->isRunning() ? operation->refusedWork()
                                                               : tr("испытание не выполнено");
    return ForceSeating::commandRefusal(ForceSeating::driveCommandName(unit, m_owner.instrument(), command), undone);
}

void InstrumentGuard::onCommandRefused(StepperUnit *unit, int command)
{
    for (Run *run : qAsConst(m_owner.runs)) {
        const ExperimentChain::State state = run->chain.state();
        if (run->chain.isEndHeld()
            || (state != ExperimentChain::State::Preparing && state != ExperimentChain::State::Running))
            continue;
        const QList<StepperUnit *> drives = runDrives(*run);
        if (!drives.contains(unit))
            continue;
        const QString reason = refusalFailure(*run, unit, command);
        qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace() << "the test fails:" << reason;
        run->startWaiting = false;
        stopDelayedStart(*run);
        run->chain.fail(reason, Q_FUNC_INFO);
    }
}

bool InstrumentGuard::toldOfError(const Run &run)
{
    return !run.chain.isIdle() || run.idleOnError != IdleOnError::FinishUntold;
}

QList<StepperUnit *> InstrumentGuard::runDrives(const Run &run) const
{
    if (run.drives)
        return run.drives();
    const Instrument *instrument = m_owner.instrument();
    return instrument ? instrument->drives() : QList<StepperUnit *>();
}

bool InstrumentGuard::drivesAtRest(Run &run)
{
    for (const QMetaObject::Connection &connection : qAsConst(run.driveWatch))
        disconnect(connection);
    run.driveWatch.clear();
    // The board cannot answer: the instrument halts its drives at the return.
    if (m_endingWithoutBoard) {
        stopRows(run);
        return true;
    }
    QList<StepperUnit *> running;
    bool answerDue = false;
    for (StepperUnit *drive : runDrives(run)) {
        if (!drive || !drive->isFreeRunning())
            continue;
        running << drive;
        answerDue = answerDue || drive->isMotionPending();
    }
    if (running.isEmpty()) {
        // The retry runs from the first refusal heard on.
        const bool wasRefused = run.stopRetry->isActive();
        if (wasRefused) {
            qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "the drives stand after" << run.stopRetries
                               << "stop(s) sent again";
        }
        run.stopRetry->stop();
        run.stopRetries = 0;
        if (wasRefused)
            emit refusedStopTaken();
        return rowsClosed(run);
    }
    if (m_stoppingOnError)
        run.endAfterError = true;
    for (StepperUnit *drive : qAsConst(running)) {
        run.driveWatch << connect(drive, &StepperUnit::motionAnswered, this, [this, &run] { recheckEnd(run); });
        run.driveWatch << connect(drive, &StepperUnit::stateChanged, this, [this, &run] { recheckEnd(run); });
    }
    // A stop the board did not take goes again, every StopRetryMs, until it
    // is taken; the rows go on meanwhile.
    if (!answerDue && !run.stopRetry->isActive()) {
        run.stopRetry->start();
        keepRows(run);
    }
    if (answerDue || run.refusalTold)
        return false;
    // The board's last word is a run: the test goes on until the drives stand.
    run.refusalTold = true;
    const Instrument *instrument = m_owner.instrument();
    QStringList names;
    for (const StepperUnit *drive : qAsConst(running))
        names << ForceSeating::unitCaption(drive, instrument);
    const QString text =
        (running.size() == 1 ? tr("Контроллер не остановил привод: %1 продолжает движение.")
                             : tr("Контроллер не остановил приводы: %1 продолжают движение."))
            .arg(names.join(QStringLiteral(", ")))
        + QLatin1Char(' ')
        + tr("Испытание не завершено: команда остановки повторяется каждые %1 с, пока привод не остановится.")
              .arg(StopRetryMs / 1000);
    qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << text;
    if (Logger *logger = run.chain.logger())
        logger->warning(text);
    emit stopRefused(text);
    return false;
}

bool InstrumentGuard::rowsSettled(Run &run)
{
    Logger *logger = run.chain.logger();
    if (!logger || logger->unconfirmedRowCount() == 0)
        return true;
    // While the connection is away, or a restart holds the test (its rows
    // let go already), the rows wait in the logger for the read that
    // follows the board's return: the end does not.
    Instrument *instrument = m_owner.instrument();
    if (!instrument || isConnectionAway() || m_restart->isHeld())
        return true;
    if (!instrument->checkIdentity())
        return true;
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << logger->unconfirmedRowCount()
                       << "row(s) wait for the board's identity before the end";
    return false;
}

bool InstrumentGuard::overloadRowIn(Run &run)
{
    disconnect(run.overloadRowWatch);
    AbstractOperation *failed = run.chain.lastLaunched();
    if (!failed || !failed->overloadRowDue())
        return true;
    // A board away or restarted gives no readings for it: the end does not
    // wait, and no row comes after it.
    const Instrument *instrument = m_owner.instrument();
    if (!instrument || instrument->isConnectionLost() || m_restart->isHeld()) {
        failed->dropOverloadRow();
        return true;
    }
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "the end waits for the row of the overload's readings";
    run.overloadRowWatch = connect(failed, &AbstractOperation::overloadRowSettled, this, [this, &run] { recheckEnd(run); });
    return false;
}

bool InstrumentGuard::endGateOpen(Run &run)
{
    return drivesAtRest(run) && rowsSettled(run) && overloadRowIn(run);
}

void InstrumentGuard::recheckEnd(Run &run)
{
    // The finishing list waits for the drives alone; the end for its rows as well.
    if (run.chain.isEndHeld() && (run.chain.isHeldBeforeFinishing() ? drivesAtRest(run) : endGateOpen(run)))
        run.chain.completeEnd(Q_FUNC_INFO);
}

void InstrumentGuard::recheckEnds()
{
    for (Run *run : qAsConst(m_owner.runs))
        recheckEnd(*run);
}

void InstrumentGuard::stopDrivesAgain(Run &run)
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace();
    run.refusalTold = false;
    for (StepperUnit *drive : runDrives(run)) {
        if (drive && drive->isFreeRunning())
            drive->stop();
    }
    recheckEnd(run);
}

void InstrumentGuard::retryStop(Run &run)
{
    if (!run.chain.isEndHeld()) {
        run.stopRetry->stop();
        return;
    }
    // A silent board or a restarted one is not asked: the stop goes again at its return.
    if (isConnectionAway() || m_restart->isHeld() || !sendStopAgain(run))
        return;
    // Said once: the board's answers say the rest.
    if (run.stopRetries++ == 0)
        qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace() << "the stop is sent again every"
                             << StopRetryMs << "ms while the board reports the drive(s) running";
}

bool InstrumentGuard::sendStopAgain(Run &run)
{
    bool sent = false;
    for (StepperUnit *drive : runDrives(run)) {
        if (drive && drive->isFreeRunning() && !drive->isMotionPending())
            sent = drive->stop() || sent;
    }
    return sent;
}

void InstrumentGuard::stopAgainAtReturn()
{
    if (m_restart->isHeld())
        return;
    for (Run *run : qAsConst(m_owner.runs)) {
        if (!run->chain.isEndHeld() || !run->stopRetry->isActive() || !sendStopAgain(*run))
            continue;
        qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace()
                             << "the connection is back: the stop the board did not take is sent again";
        // The retry counts its period from this stop.
        run->stopRetry->start();
    }
}

void InstrumentGuard::keepRows(Run &run)
{
    if (run.rowScan->isActive() || run.lastRow->isActive())
        return;
    AbstractOperation *source = run.chain.lastLaunched();
    const int pace = source ? source->rowPaceMs() : 0;
    if (pace <= 0)
        return;
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << source->metaObject()->className() << "stores a row every"
                       << pace << "ms until the drives stand";
    run.rowSource = source;
    run.rowScan->start(pace);
}

bool InstrumentGuard::rowsClosed(Run &run)
{
    if (run.rowScan->isActive()) {
        run.rowScan->stop();
        // Read after the stop: a poll period on.
        run.lastRow->start(std::max(m_pollPeriod, 1));
    }
    return !run.lastRow->isActive();
}

void InstrumentGuard::stopRows(Run &run)
{
    run.rowScan->stop();
    run.lastRow->stop();
    run.rowSource.clear();
}

void InstrumentGuard::storeHeldRow(Run &run)
{
    AbstractOperation *source = run.rowSource;
    if (!source || !run.chain.isEndHeld()) {
        stopRows(run);
        return;
    }
    // One row a second at most: the time column counts whole seconds.
    const Logger *logger = run.chain.logger();
    if (logger && logger->msToNextRowTime(TestClock::now()) > 0)
        return;
    source->storeRowAfterRun(false);
}

void InstrumentGuard::closeRows(Run &run)
{
    AbstractOperation *source = run.rowSource;
    if (source && run.chain.isEndHeld()) {
        const Logger *logger = run.chain.logger();
        const qint64 due = logger ? logger->msToNextRowTime(TestClock::now()) : 0;
        if (due > 0) {
            run.lastRow->start(int(due));
            return;
        }
        // Readings not yet current (the connection just back) are waited
        // for while the board is there; a board away or restarted gives none.
        const Instrument *instrument = m_owner.instrument();
        const bool boardThere = instrument && !instrument->isConnectionLost() && !m_restart->isHeld();
        if (!source->storeRowAfterRun(true) && boardThere) {
            run.lastRow->start(std::max(m_pollPeriod, 1));
            return;
        }
    }
    stopRows(run);
    recheckEnd(run);
}

void InstrumentGuard::delayedStart(Run &run)
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "in" << DelayedStartMs << "ms";
    run.delayedStart->start();
}

void InstrumentGuard::stopDelayedStart(Run &run)
{
    if (run.delayedStart->isActive())
        qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "pending delayed start cancelled";
    run.delayedStart->stop();
}

bool InstrumentGuard::isDelayedStartPending() const
{
    return std::any_of(m_owner.runs.cbegin(), m_owner.runs.cend(),
                       [](const Run *run) { return run->delayedStart->isActive(); });
}

void InstrumentGuard::emergencyReset()
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace();
    for (Run *run : qAsConst(m_owner.runs))
        stopDelayedStart(*run);
    Instrument *instrument = m_owner.instrument();
    const bool done = instrument && instrument->hardReset();
    for (Run *run : qAsConst(m_owner.runs)) {
        if (done)
            run->chain.logger()->info(tr("Выполнен аварийный сброс устройства."));
        else
            run->chain.logger()->warning(tr("Не удалось выполнить аварийный сброс устройства."));
    }
}

// ---- instrument errors and the soft restore

void InstrumentGuard::onInstrumentErrorOccured(int error)
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace()
                       << QStringLiteral("    error=%1").arg(Instrument::errorTypeName(Instrument::ErrorType(error)));
    m_softRestoreTimer->stop();
    // While the port is away a quiet spell says nothing of the instrument:
    // only the port's return restores the connection.
    if (!m_port->isLost())
        m_softRestoreTimer->start();
    ++m_errorCount;
    if (std::all_of(m_owner.runs.cbegin(), m_owner.runs.cend(), [](const Run *run) { return run->chain.isFinished(); }))
        return;
    if (error == Instrument::CommunicationErrorType) {
        onInstrumentCommunicationErrorOccured();
        return;
    }
    Instrument *instrument = m_owner.instrument();
    // An overload the watch caught before the loading's own check fails the
    // run that drives the unit, as that check would have: its failure says
    // why and what the specimen carries, and the operator runs it again or
    // ends it. A run under way that drives other units (the other frame of
    // a double test) goes on untouched: the overload is not its own, and its
    // unit stands under no load the watch found. With no run that fails on
    // it, every run stops as before.
    const LoadFrame *overloaded =
        error == Instrument::MechanicalErrorType && instrument ? instrument->overloadedUnit() : nullptr;
    QList<const Run *> failing;
    for (Run *run : qAsConst(m_owner.runs)) {
        if (failsOnOverload(*run, overloaded))
            failing << run;
    }
    QList<const Run *> goingOn;
    if (!failing.isEmpty()) {
        for (Run *run : qAsConst(m_owner.runs)) {
            if (!failing.contains(run) && goesOnPastOverload(*run, overloaded))
                goingOn << run;
        }
    }
    if (!goingOn.isEmpty()) {
        // The instrument still runs the other test: neither the error state
        // nor an emergency stop of the tab, only the failing run's end.
        for (Run *run : qAsConst(m_owner.runs)) {
            if (failing.contains(run) && !failOnOverload(*run, overloaded) && !run->chain.isFailedEndHeld())
                emergencyStop(*run, Q_FUNC_INFO);
        }
        return;
    }
    const QString text = error == Instrument::MechanicalErrorType
                             ? tr("Параметры испытания превысили допустимые пределы. Испытание приостановлено.")
                             : tr("Произошла неизвестная ошибка. Испытание остановлено.");
    // A run whose failed end waits for its drives has said why already.
    const auto endsFailed = [&failing](const Run *run) {
        return failing.contains(run) || run->chain.isFailedEndHeld();
    };
    for (Run *run : qAsConst(m_owner.runs)) {
        if (!endsFailed(run) && toldOfError(*run))
            run->chain.logger()->warning(text);
    }
    m_critical = true;
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << " [Experiment] current error count:" << m_errorCount
                       << "isCritical:" << m_critical;
    if (instrument)
        instrument->setState(Instrument::Failed);
    m_stoppingOnError = true;
    m_errorStopReachedEnd = false;
    m_errorStopCutShort = false;
    // The panels hear of an emergency stop only where a run is stopped so.
    const bool stopsAny = std::any_of(m_owner.runs.cbegin(), m_owner.runs.cend(), [&endsFailed](const Run *run) {
        return !endsFailed(run) && !run->chain.isFinished();
    });
    if (stopsAny) {
        qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "emitting emergency stop";
        emit emergencyStopEvent();
    }
    for (Run *run : qAsConst(m_owner.runs)) {
        if (failing.contains(run) && failOnOverload(*run, overloaded))
            continue;
        // Its end comes once the drives stand, as a failure's does.
        if (run->chain.isFailedEndHeld())
            continue;
        if (!failsBeforeStart(*run)) {
            emergencyStop(*run, Q_FUNC_INFO);
            continue;
        }
        // The resume does not start on it: the run waits for the operator
        // as a failed one, with what the specimen carries said.
        run->startWaiting = false;
        stopDelayedStart(*run);
        const QString loads = ForceSeating::loadsRead(instrument);
        if (!loads.isEmpty())
            run->chain.logger()->warning(loads);
        failBeforeStart(*run);
    }
    m_stoppingOnError = false;
    // The error state stays unless a run reached its end and none was cut short.
    if (instrument && m_errorStopReachedEnd && !m_errorStopCutShort)
        instrument->setState(Instrument::Ready);
}

void InstrumentGuard::onInstrumentCommunicationErrorOccured()
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace();
    for (Run *run : qAsConst(m_owner.runs))
        run->chain.setConnectionLost(true);
    m_connectionAway = true;
    m_awaitingReadings = false;
    if (Instrument *instrument = m_owner.instrument())
        instrument->markReadingsStale();
    if (m_errorCount >= SettingsManager::instance().timeoutCount()) {
        // Only a run past its preparation is stopped for the lost connection.
        const bool running = std::any_of(m_owner.runs.cbegin(), m_owner.runs.cend(), [](const Run *run) {
            return run->chain.state() == ExperimentChain::State::Running
                   || run->chain.state() == ExperimentChain::State::Finishing;
        });
        if (!running)
            return;
        qDebug().noquote() << m_owner.trace(Q_FUNC_INFO)
                           << "Связь с устройством была потеряна. Производится восстановление связи с прибором...";
        m_critical = true;
        m_errorCount = 0;
    }
    if (m_critical) {
        qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "emitting emergency stop";
        m_critical = false;
        emit emergencyStopEvent();
        return;
    }
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "[CommunicationError] Reconnecting to sensors...";
    m_owner.subscribeSensors(false);
    setAuxPolling(true);
}

void InstrumentGuard::onInstrumentConnectionRestored()
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace();
    setAuxPolling(false);
    m_owner.subscribeSensors(true);
    m_errorCount = 0;
    m_critical = false;
}

void InstrumentGuard::onQuietSpellEnded()
{
    onInstrumentConnectionRestored();
    Instrument *instrument = m_owner.instrument();
    // A quiet spell alone says nothing of the values: each polled one is read again first.
    if (instrument && !instrument->awaitFreshReadings()) {
        qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << "waiting for the polled values to be read again";
        m_awaitingReadings = true;
        return;
    }
    restoreConnection();
}

void InstrumentGuard::onReadingsRefreshed()
{
    if (!m_awaitingReadings || m_port->isLost() || m_softRestoreTimer->isActive())
        return;
    restoreConnection();
}

void InstrumentGuard::restoreConnection()
{
    m_awaitingReadings = false;
    m_connectionAway = false;
    m_owner.softRestore();
    for (Run *run : qAsConst(m_owner.runs)) {
        if (!run->startWaiting)
            continue;
        run->chain.logger()->info(tr("Связь с прибором восстановлена, испытание начинается."));
        run->start();
    }
}

bool InstrumentGuard::isConnectionAway() const
{
    const Instrument *instrument = m_owner.instrument();
    return m_connectionAway || m_port->isLost() || (instrument && instrument->isConnectionLost());
}

int InstrumentGuard::softRestoreInterval() const
{
    return m_softRestoreTimer->interval();
}

void InstrumentGuard::softRestore()
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace();
    if (m_restart->waitsForIdentity())
        return;
    finishSoftRestore();
}

void InstrumentGuard::finishSoftRestore()
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace();
    // The operations take up their work.
    for (Run *run : qAsConst(m_owner.runs))
        run->chain.setConnectionLost(false);
    m_errorCount = 0;
    m_critical = false;
    m_owner.subscribeSensors(true);
    Instrument *instrument = m_owner.instrument();
    emit reconnectionEvent(int(
        askAfterReconnection(m_owner.watchedDrives(), instrument ? instrument->drives() : QList<StepperUnit *>())));
}

bool InstrumentGuard::isHeldAfterRestart() const
{
    return m_restart->isHeld();
}

void InstrumentGuard::holdAfterRestart()
{
    qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << stateTrace();
    m_awaitingReadings = false;
    m_softRestoreTimer->stop();
    emit reconnectionEvent(int(ResumeReason::BoardRestarted));
}

void InstrumentGuard::setAuxPolling(bool on)
{
    m_auxPolling.switchTo(m_owner.instrument(), on, false);
}

// ---- port error and reconnection

bool InstrumentGuard::isPortLost() const
{
    return m_port->isLost();
}

void InstrumentGuard::onPortError(const QString &portName)
{
    m_port->onPortError(portName);
}

void InstrumentGuard::onPortReconnected(const QString &portName)
{
    m_port->onPortReconnected(portName);
}

void InstrumentGuard::onPortChanged(bool lost)
{
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO) << (lost ? "on instrument port error.    " : "on port restored.    ")
                              + stateTrace();
    m_connectionAway = true;
    m_awaitingReadings = false;
    m_owner.subscribeSensors(!lost);
    recheckEnds();
}
