/*
 * Runs one experiment as a chain of operations, with the work split between the chain in m_run,
 * the guard that handles connection, stops and delayed starts, and the polling of sensors. A start
 * passes its refusal checks, opens the data file and hands the chain an empty result; results that
 * reach executeNextOperation() go back into the chain until its end handler fires finished().
 * setUp() has to come before start(), which uses the logger without testing it. The list, state
 * and file name accessors share m_mutex, while the start and end paths mostly read the members
 * directly.
 */
#include "ExperimentSequencer.h"

#include "AbstractOperation.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Specimen.h"

#include <QDebug>
#include <QMutexLocker>

#include <utility>

// The class name passed in stands in for this one in every trace, so a derived sequencer logs
// under its own name. The callbacks set here only capture this and read the members when called,
// which is why they can be installed before setUp() has supplied any process variables.
ExperimentSequencer::ExperimentSequencer(const char *className, QObject *parent)
    : QObject(parent)
    , m_className(QString::fromLatin1(className))
    , m_run(this, SLOT(executeNextOperation(OperationResult)))
{
    // Qt needs the type registered under this name to carry it as an argument through a queued
    // connection.
    qRegisterMetaType<OperationResult>("OperationResult");
    m_run.start = [this] { start(); };
    m_run.chain.setInstrumentName([this] { return instrumentName(); });
    m_run.chain.setSignatureText([this](const char *function) {
        return QString::fromLatin1(function).replace(QLatin1String("ExperimentSequencer::"), m_className + "::");
    });
    m_run.chain.setEndHandler([this](ExperimentChain::End kind) { onChainEnded(kind); });
    // Gives listeners the same order as a chain that ends failed: failed() first, then finished().
    m_run.failedBeforeStart = [this] {
        emit failed();
        emit finished();
    };
    InstrumentGuard::Owner owner;
    owner.trace = [this](const char *function) { return trace(function); };
    // Yields null until setUp() has been given process variables.
    owner.instrument = [this] { return m_processVariables ? m_processVariables->instrument() : nullptr; };
    owner.instrumentName = [this] { return instrumentName(); };
    owner.subscribeSensors = [this](bool on) { subscribeSensors(on); };
    owner.watchedDrives = [this] { return watchedDrives(); };
    owner.softRestore = [this] { onSoftRestoreTimerTimeout(); };
    owner.runs = {&m_run};
    m_guard = new InstrumentGuard(std::move(owner), this);
    connect(m_guard, &InstrumentGuard::emergencyStopEvent, this, &ExperimentSequencer::emergencyStopEvent);
    connect(m_guard, &InstrumentGuard::reconnectionEvent, this, &ExperimentSequencer::reconnectionEvent);
    connect(m_guard, &InstrumentGuard::portReconnectionRequested, this,
            &ExperimentSequencer::portReconnectionRequested);
}

ExperimentSequencer::~ExperimentSequencer() = default;

// Either pointer may be null: the chain gets it as it is, and the guard gets a null configuration
// when there are no process variables.
void ExperimentSequencer::setUp(ProcessVariables *processVariables, Logger *logger)
{
    m_processVariables = processVariables;
    m_logger = logger;
    m_run.chain.setLogger(logger);
    m_run.chain.setProcessVariables(processVariables);
    // The logger asks for the name each time through this object, so it must not use the callback
    // after the sequencer is destroyed.
    if (logger)
        logger->setInstrumentName([this] { return instrumentName(); });
    m_guard->setUp(processVariables ? processVariables->instrumentConfig() : nullptr);
}

// Takes no lock, so it can also be called from code that already holds m_mutex.
QString ExperimentSequencer::instrumentName() const
{
    return m_processVariables ? m_processVariables->instrumentName() : QString();
}

// With the class name "Foo" and an instrument called "A1", "void ExperimentSequencer::start()"
// becomes "A1 void Foo::start()"; without an instrument name the prefix and its space are dropped.
QString ExperimentSequencer::trace(const char *function) const
{
    const QString signature =
        QString::fromLatin1(function).replace(QLatin1String("ExperimentSequencer::"), m_className + "::");
    const QString name = instrumentName();
    return name.isEmpty() ? signature : name + ' ' + signature;
}

// ---- accessors

ProcessVariables *ExperimentSequencer::processVariables() const
{
    // The lock covers reading the pointer only, not the use the caller makes of the object behind
    // it.
    QMutexLocker locker(&m_mutex);
    return m_processVariables;
}

Logger *ExperimentSequencer::logger() const
{
    QMutexLocker locker(&m_mutex);
    return m_logger;
}

// processVariables() has released the mutex by the time the instrument is fetched. The result is
// null without process variables, so callers have to test it.
Instrument *ExperimentSequencer::instrument() const
{
    const ProcessVariables *variables = processVariables();
    return variables ? variables->instrument() : nullptr;
}

Specimen *ExperimentSequencer::specimen() const
{
    const ProcessVariables *variables = processVariables();
    return variables ? variables->specimen() : nullptr;
}

QList<AbstractOperation *> ExperimentSequencer::initialOperations() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.chain.initialOperations();
}

QList<AbstractOperation *> ExperimentSequencer::mainOperations() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.chain.mainOperations();
}

QList<AbstractOperation *> ExperimentSequencer::finishingOperations() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.chain.finishingOperations();
}

void ExperimentSequencer::setInitialOperations(const QList<AbstractOperation *> &operations)
{
    QMutexLocker locker(&m_mutex);
    m_run.chain.setInitialOperations(operations);
}

void ExperimentSequencer::setMainOperations(const QList<AbstractOperation *> &operations)
{
    QMutexLocker locker(&m_mutex);
    m_run.chain.setMainOperations(operations);
}

void ExperimentSequencer::setFinishingOperations(const QList<AbstractOperation *> &operations)
{
    QMutexLocker locker(&m_mutex);
    m_run.chain.setFinishingOperations(operations);
}

ExperimentSequencer::State ExperimentSequencer::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.chain.state();
}

int ExperimentSequencer::currentOperationIndex() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.chain.currentOperationIndex();
}

bool ExperimentSequencer::hasFailed() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.failed;
}

int ExperimentSequencer::initialPassedAtFailure() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.chain.initialPassedAtFailure();
}

// Flag and position change under one lock, so no reader that locks sees the failure without its
// steps. With the flag set, start() skips the resume refusal and endUnstarted() declines.
void ExperimentSequencer::setFailedBeforeRestart(const FailedSteps &steps)
{
    QMutexLocker locker(&m_mutex);
    m_run.failed = true;
    m_run.chain.standAtFailedSteps(steps);
}

FailedSteps ExperimentSequencer::failedSteps() const
{
    QMutexLocker locker(&m_mutex);
    return m_run.chain.failedSteps();
}

void ExperimentSequencer::setIdleOnError(IdleOnError what)
{
    m_run.idleOnError = what;
}

// Counts only together with a file name: a restored run with an empty name is given a new file and
// is not taken as going on.
void ExperimentSequencer::setRestored(bool restored)
{
    QMutexLocker locker(&m_mutex);
    m_restored = restored;
}

void ExperimentSequencer::setFileName(const QString &fileName)
{
    QMutexLocker locker(&m_mutex);
    m_fileName = fileName;
}

// The argument is not used here. Clearing the name makes openNormalDataFile() compose a new one,
// and start() then treats the run as fresh unless m_continuesTest is set.
void ExperimentSequencer::runAgainBeside(const QString &)
{
    QMutexLocker locker(&m_mutex);
    m_fileName.clear();
}

QString ExperimentSequencer::fileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileName;
}

ExperimentSequencer::SanityCheckResult ExperimentSequencer::checkSanity() const
{
    SanityCheckResult result;
    result.error = m_run.chain.checkSanity(result.messages);
    return result;
}

// ---- start

bool ExperimentSequencer::openNormalDataFile()
{
    const SanityCheckResult sanity = checkSanity();
    if (sanity.error) {
        ExperimentChain::showSanityErrors(sanity.messages, instrumentName());
        return false;
    }
    // Tested before the name is touched, so a second start cannot change the file name of a run in
    // progress.
    if (!m_run.chain.isIdle()) {
        m_logger->warning(tr("Испытание уже было запущено."));
        return false;
    }
    // Only a restored run that has a name keeps it. For example, restored with "a" reopens "a",
    // while not restored with "a" left from the previous run gets a new name from the instrument
    // and the specimen.
    if (!(m_restored && !m_fileName.isEmpty())) {
        const Specimen *specimen = m_processVariables ? m_processVariables->specimen() : nullptr;
        m_fileName = ExperimentChain::baseName(instrumentName(), specimen ? specimen->name() : QString());
    }
    if (!m_logger->open(m_fileName)) {
        ExperimentChain::showFileError(m_logger, m_fileName);
        return false;
    }
    return true;
}

bool ExperimentSequencer::openDataFile()
{
    return openNormalDataFile();
}

void ExperimentSequencer::start()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_run.chain.stateTrace();
    // Has to come before goesOn is worked out below, since runAgainBeside() may clear the file
    // name that goesOn depends on.
    const QString failedFile = m_guard->runAgainIfFailed(m_run);
    if (!failedFile.isEmpty() && isRestored())
        runAgainBeside(failedFile);
    // Checked on every start, a fresh, a resumed or a chained one: nothing
    // moves on an instrument set up so.
    // A resumed run goes on in the file it wrote, a later stage of a chained
    // test with the test an earlier stage began: either finds its own loads.
    const bool goesOn = m_continuesTest || (isRestored() && !fileName().isEmpty());
    QStringList setup = setupProblems();
    // The check below judges the loads read: nothing is judged while the
    // connection is away, and a start clicked before the first reading comes
    // again once the board has answered.
    if (m_guard->holdStart(m_run) || m_guard->awaitForceReadings(m_run))
        return;
    // What an operation would refuse is refused before anything opens or
    // moves: the panel stays ready to start.
    const QString refusal = m_run.chain.isIdle() ? m_run.chain.startRefusal(goesOn) : QString();
    if (!refusal.isEmpty())
        setup << refusal;
    // The callback is optional and is asked only while the chain is idle, so a start in any other
    // state skips it.
    if (m_run.chain.isIdle() && m_followingRefusals)
        setup << m_followingRefusals();
    // The problems are gathered first and shown together: one setup problem and one operation
    // refusal give a single message with two entries, and one log line with both joined by a
    // space.
    if (!setup.isEmpty()) {
        ExperimentChain::showSanityErrors(setup, instrumentName());
        m_logger->warning(setup.join(QLatin1Char(' ')));
        emit startRefused();
        return;
    }
    // The resume's own start of a run whose preparation is still to zero a
    // loaded sensor: nothing moves, the run waits failed for the operator.
    if (!hasFailed() && InstrumentGuard::failsBeforeStart(m_run)) {
        const QString cut = m_run.chain.resumeRefusal();
        if (!cut.isEmpty()) {
            m_logger->warning(cut);
            InstrumentGuard::failBeforeStart(m_run);
            return;
        }
    }
    // Comes after the refusals, so a refused start leaves no file opened.
    if (!openDataFile()) {
        emit startRefused();
        return;
    }
    // A fresh run shows no volume change before it has measured one; a run
    // that goes on keeps the count it had.
    if (m_processVariables) {
        if (goesOn)
            m_processVariables->beginCellVolumeCount();
        else
            m_processVariables->beginCellVolumeCountHere();
    }
    const bool runs = m_guard->begin(m_run, goesOn, tr("Подготовка к проведению испытания ..."));
    // Sent even when begin() returns false, and before the first report, so directly connected
    // listeners hear of the start before anything the chain emits while running.
    emit started();
    // The empty result with no sender sets the chain going; no operation has finished yet.
    if (runs)
        m_run.chain.report(OperationResult(), nullptr, Q_FUNC_INFO);
}

// Ends a test whose chain has not started by going straight to the chain's unstarted finish. False
// means that finish was not begun: the chain is not idle, the run has failed or holds a resume,
// the connection is lost, or the guard did not let it begin. Unlike start(), it emits no started()
// itself.
bool ExperimentSequencer::endUnstarted(const QString &why)
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_run.chain.stateTrace();
    if (!m_run.chain.isIdle() || hasFailed() || !m_run.resumedHold.isEmpty())
        return false;
    const Instrument *board = instrument();
    if (board && board->isConnectionLost()) {
        m_logger->warning(tr("Нет связи с контроллером: испытание не завершено. Завершите его, когда связь "
                             "восстановится."));
        return false;
    }
    // Both forms of pending start are dropped first, so that neither can set the test going after
    // it has been ended.
    m_run.startWaiting = false;
    stopDelayedStart();
    if (!why.isEmpty())
        m_logger->notice(why);
    if (m_processVariables)
        m_processVariables->beginCellVolumeCount();
    // It goes on with the test the earlier stages began: the loads they left
    // are the test's own, to be told at the end.
    if (!m_guard->begin(m_run, /*goesOn*/ true, QString()))
        return false;
    m_run.chain.finishUnstarted(Q_FUNC_INFO);
    return true;
}

void ExperimentSequencer::executeNextOperation(OperationResult prevResult)
{
    // sender() is meaningful only inside a slot called by a signal, so it is read here and passed
    // on; a direct call gives the chain a null sender.
    m_run.chain.report(prevResult, sender(), Q_FUNC_INFO);
}

void ExperimentSequencer::onChainEnded(ExperimentChain::End kind)
{
    // The guard is told first and finished() comes last, so its listeners find the other steps
    // done. A failed end gives failed() then finished(); a normal end calls onFinishedNormally()
    // then gives finished(); another kind gives finished() alone.
    m_guard->chainEnded(m_run, kind);
    // The operator's end of a failed test is not the programme's end: what
    // a normal end does (an M1 test's release of the polls) is not done.
    if (kind == ExperimentChain::End::Normal && !m_run.chain.endedAfterFailure())
        onFinishedNormally();
    if (kind == ExperimentChain::End::Failed)
        emit failed();
    emit finished();
}

// ---- stops

void ExperimentSequencer::stop()
{
    m_guard->stop(m_run, Q_FUNC_INFO);
}

void ExperimentSequencer::emergencyStop()
{
    m_guard->emergencyStop(m_run, Q_FUNC_INFO);
}

void ExperimentSequencer::emergencyReset()
{
    m_guard->emergencyReset();
}

void ExperimentSequencer::delayedStart()
{
    m_guard->delayedStart(m_run);
}

void ExperimentSequencer::stopDelayedStart()
{
    m_guard->stopDelayedStart(m_run);
}

// ---- the connection: InstrumentGuard

void ExperimentSequencer::onSoftRestoreTimerTimeout()
{
    // The guard gets here through its softRestore callback, and control goes straight back to it.
    m_guard->softRestore();
}

// The list has one entry even without an instrument; that entry is then null, so whoever walks the
// list must allow for it.
QList<const StepperUnit *> ExperimentSequencer::watchedDrives() const
{
    const Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    return {instrument ? instrument->units().loadFrame : nullptr};
}

void ExperimentSequencer::setPolledUnits(const QList<UnitPolling::Unit> &units, UnitPolling::Extras extras)
{
    m_polling.setUnits(units, extras);
}

void ExperimentSequencer::subscribeSensors(bool on)
{
    // The instrument is looked up at each switch and may be null. The lookup locks m_mutex, so the
    // caller should not be holding it.
    m_polling.switchTo(instrument(), on, false);
}

void ExperimentSequencer::onPortError(QString portName)
{
    m_guard->onPortError(portName);
}

void ExperimentSequencer::onPortReconnected(QString portName)
{
    m_guard->onPortReconnected(portName);
}
