/*
 * Runs two operation chains side by side on one instrument, keeping what belongs to each in a Side
 * and leaving instrument-wide decisions to one InstrumentGuard. A start passes the guard's checks,
 * opens the side's data file and reports an empty result to the chain to set it moving; later
 * results come back through the side's executeNextOperation slot. When a chain ends, the guard is
 * told first and the side's signals follow. The file name, the restored flag and the chain folder
 * together decide which file a start writes, so the steps of a start depend on their order.
 */
#include "AbstractDoubleExperiment.h"

#include "AbstractOperation.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SetupKeys.h"
#include "Specimen.h"

#include <QDebug>
#include <QMutexLocker>

// The SLOT strings are matched by text at run time, so renaming either slot or its parameter type
// breaks the link without a compile error. Process variables and loggers are created first because
// setUpSide hands them to the chains; the guard's setUp comes last, when its callbacks and both
// sides' drives are in place.
AbstractDoubleExperiment::AbstractDoubleExperiment(Instrument *instrument, Specimen *first, Specimen *second,
                                                   QJsonObject *json, QObject *parent)
    : QObject(parent)
    , m_instrument(instrument)
    , m_first(this, SLOT(executeNextOperation(OperationResult)))
    , m_second(this, SLOT(executeNextOperationSecond(OperationResult)))
{
    // A queued connection copies its arguments by registered type name and could not carry an
    // OperationResult without this.
    qRegisterMetaType<OperationResult>("OperationResult");
    m_first.processVariables = new ProcessVariables(instrument, first, json, this);
    m_second.processVariables = new ProcessVariables(instrument, second, &m_secondDescription, this);
    m_first.logger = new Logger(json, this);
    m_second.logger = new Logger(json, this);
    m_first.start = [this] { start(); };
    m_second.start = [this] { startSecond(); };
    // As the panel's tabs name the frames.
    m_first.name = tr("первый компрессионный эксперимент");
    m_second.name = tr("второй компрессионный эксперимент");
    setUpSide(m_first, &AbstractDoubleExperiment::finished, &AbstractDoubleExperiment::failed);
    setUpSide(m_second, &AbstractDoubleExperiment::finishedSecond, &AbstractDoubleExperiment::failedSecond);
    // Each specimen has its own frame: the second one on the shear device's place.
    const InstrumentUnits units = instrument ? instrument->units() : InstrumentUnits();
    m_first.processVariables->setLoadUnits({units.loadFrame});
    m_second.processVariables->setLoadUnits({units.shearDevice});

    // The callbacks read m_instrument and call the virtual methods when they run, not now, so an
    // override of subscribeSensors or onSoftRestoreTimerTimeout takes effect through them.
    InstrumentGuard::Owner owner;
    owner.trace = [this](const char *function) { return trace(function); };
    owner.instrument = [this] { return m_instrument; };
    owner.instrumentName = [this] { return instrumentName(); };
    owner.subscribeSensors = [this](bool on) { subscribeSensors(on); };
    // Both vertical units' positions tell whether the board kept them.
    owner.watchedDrives = [this]() -> QList<const StepperUnit *> {
        const InstrumentUnits units = m_instrument ? m_instrument->units() : InstrumentUnits();
        return {units.loadFrame, units.shearDevice};
    };
    owner.softRestore = [this] { onSoftRestoreTimerTimeout(); };
    // The guard is given the addresses of the two sides, so they must outlive it.
    owner.runs = {&m_first, &m_second};
    // Each side's test moves its own frame alone.
    m_first.drives = [this]() -> QList<StepperUnit *> {
        return {m_instrument ? m_instrument->units().loadFrame : nullptr};
    };
    m_second.drives = [this]() -> QList<StepperUnit *> {
        return {m_instrument ? m_instrument->units().shearDevice : nullptr};
    };
    m_guard = new InstrumentGuard(std::move(owner), this);
    connect(m_guard, &InstrumentGuard::emergencyStopEvent, this, &AbstractDoubleExperiment::emergencyStopEvent);
    connect(m_guard, &InstrumentGuard::reconnectionEvent, this, &AbstractDoubleExperiment::reconnectionEvent);
    connect(m_guard, &InstrumentGuard::portReconnectionRequested, this,
            &AbstractDoubleExperiment::portReconnectionRequested);
    m_guard->setUp(m_first.processVariables->instrumentConfig());
}

AbstractDoubleExperiment::~AbstractDoubleExperiment()
{
    // Members are destroyed before QObject's own destructor deletes the children. Deleting the
    // children in this body keeps the second description, both sides and the mutex alive while the
    // objects that refer to them go.
    if (m_instrument)
        m_instrument->setState(Instrument::Ready);
    // The second process variables hold the second set-up object, a member.
    ExperimentChain::deleteChildren(this);
}

// Wires one side's chain to its logger, its process variables and the two signals it ends with. It
// is called before m_guard exists, which works because the end handler reads m_guard only when a
// chain ends. The handler keeps a reference to the side, so the side must be a member and not a
// temporary.
void AbstractDoubleExperiment::setUpSide(Side &side, void (AbstractDoubleExperiment::*finishedSignal)(),
                                         void (AbstractDoubleExperiment::*failedSignal)())
{
    side.chain.setLogger(side.logger);
    side.chain.setProcessVariables(side.processVariables);
    side.chain.setInstrumentName([this] { return instrumentName(); });
    // The side is told by its address: &m_first gives "[D1] ", the other one "[D2] ". The blank
    // separates the tag from the function name and is trimmed where the tag stands last.
    const QString chainName = &side == &m_first ? QStringLiteral("[D1] ") : QStringLiteral("[D2] ");
    side.chain.setSignatureText([chainName](const char *function) { return chainName + function; });
    side.logger->setInstrumentName([this, chainName] { return instrumentName() + ' ' + chainName.trimmed(); });
    side.chain.setEndHandler([this, &side, finishedSignal, failedSignal](ExperimentChain::End kind) {
        // The guard hears of the end before the listeners do, so a slot that reads the guard's
        // state finds the end already reported. A failed end emits both signals, the failed one
        // first; other ends emit the finished one alone.
        m_guard->chainEnded(side, kind);
        if (kind == ExperimentChain::End::Failed)
            emit(this->*failedSignal)();
        emit(this->*finishedSignal)();
    });
}

QString AbstractDoubleExperiment::instrumentName() const
{
    return m_instrument ? m_instrument->name() : QString();
}

QString AbstractDoubleExperiment::trace(const char *function) const
{
    const QString name = instrumentName();
    // For an instrument "A" and a function "f" this gives "A f"; without a name it gives "f" with
    // no leading blank.
    return name.isEmpty() ? QString::fromLatin1(function) : name + ' ' + QString::fromLatin1(function);
}

// ---- accessors

Instrument *AbstractDoubleExperiment::instrument() const
{
    // The lock taken in processVariables() is released when it returns, so the call on the
    // returned object runs unlocked, here and in the two specimen getters.
    return processVariables()->instrument();
}

Specimen *AbstractDoubleExperiment::specimen() const
{
    return processVariables()->specimen();
}

Specimen *AbstractDoubleExperiment::specimenSecond() const
{
    return processVariablesSecond()->specimen();
}

ProcessVariables *AbstractDoubleExperiment::processVariables() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.processVariables;
}

ProcessVariables *AbstractDoubleExperiment::processVariablesSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.processVariables;
}

Logger *AbstractDoubleExperiment::logger() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.logger;
}

Logger *AbstractDoubleExperiment::loggerSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.logger;
}

// Each use defines a getter and a setter for one list of one chain, both under the lock. The
// public names and the chain's names are separate arguments because a chain calls its lists the
// same on either side: initialSecondOperations() reads m_second.chain.initialOperations(). The
// arguments list and setList are therefore method names, not values.
#define KORVEN_LIST_ACCESSORS(getter, setter, side, list, setList)                                                \
    QList<AbstractOperation *> AbstractDoubleExperiment::getter() const                                          \
    {                                                                                                          \
        QMutexLocker locker(&m_mutex);                                                                         \
        return side.chain.list();                                                                              \
    }                                                                                                          \
    void AbstractDoubleExperiment::setter(const QList<AbstractOperation *> &operations)                          \
    {                                                                                                          \
        QMutexLocker locker(&m_mutex);                                                                         \
        side.chain.setList(operations);                                                                        \
    }

KORVEN_LIST_ACCESSORS(initialOperations, setInitialOperations, m_first, initialOperations, setInitialOperations)
KORVEN_LIST_ACCESSORS(mainOperations, setMainOperations, m_first, mainOperations, setMainOperations)
KORVEN_LIST_ACCESSORS(finishingOperations, setFinishingOperations, m_first, finishingOperations, setFinishingOperations)
KORVEN_LIST_ACCESSORS(initialSecondOperations, setInitialSecondOperations, m_second, initialOperations,
                      setInitialOperations)
KORVEN_LIST_ACCESSORS(mainSecondOperations, setMainSecondOperations, m_second, mainOperations, setMainOperations)
KORVEN_LIST_ACCESSORS(finishingSecondOperations, setFinishingSecondOperations, m_second, finishingOperations,
                      setFinishingOperations)
#undef KORVEN_LIST_ACCESSORS

AbstractDoubleExperiment::State AbstractDoubleExperiment::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.chain.state();
}

AbstractDoubleExperiment::State AbstractDoubleExperiment::stateSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.chain.state();
}

// Sets the chain's state alone: nothing is emitted here and the guard is not told.
void AbstractDoubleExperiment::setState(State state)
{
    QMutexLocker locker(&m_mutex);
    m_first.chain.setState(state);
}

void AbstractDoubleExperiment::setStateSecond(State state)
{
    QMutexLocker locker(&m_mutex);
    m_second.chain.setState(state);
}

int AbstractDoubleExperiment::currentOperationIndex() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.chain.currentOperationIndex();
}

int AbstractDoubleExperiment::currentOperationIndexSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.chain.currentOperationIndex();
}

void AbstractDoubleExperiment::setFileName(const QString &fileName)
{
    QMutexLocker locker(&m_mutex);
    m_first.fileName = fileName;
}

void AbstractDoubleExperiment::setFileNameSecond(const QString &fileName)
{
    QMutexLocker locker(&m_mutex);
    m_second.fileName = fileName;
}

QString AbstractDoubleExperiment::fileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.fileName;
}

QString AbstractDoubleExperiment::fileNameSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.fileName;
}

// One flag serves both frames, and each frame's own file name decides what it means. With the flag
// set, a frame whose name is "x" goes on in "x", while a frame with an empty name starts afresh
// under a new one.
void AbstractDoubleExperiment::setRestored(bool restored)
{
    QMutexLocker locker(&m_mutex);
    m_restored = restored;
}

// The type of the whole test is held apart from the types of the two frames: setting one leaves
// the others alone, and each is -1 until set.
void AbstractDoubleExperiment::setExperimentType(int type)
{
    QMutexLocker locker(&m_mutex);
    m_type = type;
}

void AbstractDoubleExperiment::setExperimentTypeFirst(int type)
{
    QMutexLocker locker(&m_mutex);
    m_first.type = type;
}

void AbstractDoubleExperiment::setExperimentTypeSecond(int type)
{
    QMutexLocker locker(&m_mutex);
    m_second.type = type;
}

int AbstractDoubleExperiment::experimentType() const
{
    QMutexLocker locker(&m_mutex);
    return m_type;
}

int AbstractDoubleExperiment::experimentTypeFirst() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.type;
}

int AbstractDoubleExperiment::experimentTypeSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.type;
}

bool AbstractDoubleExperiment::hasFailed() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.failed;
}

bool AbstractDoubleExperiment::hasFailedSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.failed;
}

void AbstractDoubleExperiment::setFailedBeforeRestart(const QString &failedFile, const FailedSteps &steps)
{
    failBeforeRestart(m_first, failedFile, steps);
}

void AbstractDoubleExperiment::setFailedBeforeRestartSecond(const QString &failedFile, const FailedSteps &steps)
{
    failBeforeRestart(m_second, failedFile, steps);
}

FailedSteps AbstractDoubleExperiment::failedSteps() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.chain.failedSteps();
}

FailedSteps AbstractDoubleExperiment::failedStepsSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.chain.failedSteps();
}

// Marks the side failed, stands its chain at the recorded steps and prepares the new file under
// one lock. The file name that runAgainBeside clears is what makes the next start a fresh one even
// when m_restored is set.
void AbstractDoubleExperiment::failBeforeRestart(Side &side, const QString &failedFile, const FailedSteps &steps)
{
    QMutexLocker locker(&m_mutex);
    side.failed = true;
    side.chain.standAtFailedSteps(steps);
    runAgainBeside(side, failedFile);
}

// Must not lock m_mutex itself: the callers hold it, and a QMutex is not recursive by default. The
// folder is taken from the failed file only while none is known, so a folder the other frame
// already uses is kept.
void AbstractDoubleExperiment::runAgainBeside(Side &side, const QString &failedFile)
{
    // Nothing of the failed run goes on: the run again opens a file of its
    // own, named as any fresh run's, beside the failed one.
    side.fileName.clear();
    side.logger->setRunAgainOf(failedFile);
    if (m_chainFolder.isEmpty())
        m_chainFolder = Logger::dataSubfolder(failedFile);
}

void AbstractDoubleExperiment::runAgainIfFailed(Side &side)
{
    // An empty answer means there is no failed run to repeat, and the file name stays as it is.
    const QString failedFile = m_guard->runAgainIfFailed(side);
    if (failedFile.isEmpty())
        return;
    // A resumed run's file name would have it go on in that file.
    QMutexLocker locker(&m_mutex);
    runAgainBeside(side, failedFile);
}

int AbstractDoubleExperiment::initialPassedAtFailure() const
{
    QMutexLocker locker(&m_mutex);
    return m_first.chain.initialPassedAtFailure();
}

int AbstractDoubleExperiment::initialPassedAtFailureSecond() const
{
    QMutexLocker locker(&m_mutex);
    return m_second.chain.initialPassedAtFailure();
}

AbstractDoubleExperiment::SanityCheckResult AbstractDoubleExperiment::sanityOf(const ExperimentChain &chain)
{
    SanityCheckResult result;
    result.error = chain.checkSanity(result.messages);
    return result;
}

AbstractDoubleExperiment::SanityCheckResult AbstractDoubleExperiment::checkSanity() const
{
    return sanityOf(m_first.chain);
}

AbstractDoubleExperiment::SanityCheckResult AbstractDoubleExperiment::checkSanitySecond() const
{
    return sanityOf(m_second.chain);
}

// ---- starts

bool AbstractDoubleExperiment::isChained() const
{
    return ExperimentChain::isChained(m_first.processVariables->experimentDescription);
}

// Works from the set-up object, not from the specimen: the file is named after its Specimen entry
// and carries no D1 tag. On false the reason has already been logged or shown, and the caller only
// has to emit the refusal.
bool AbstractDoubleExperiment::openChainedDataFile()
{
    if (!m_first.chain.isIdle()) {
        // A second start would open a new data file for a chain that ran.
        m_first.logger->warning(tr("Испытание уже было запущено."));
        return false;
    }
    QJsonObject &description = *m_first.processVariables->experimentDescription;
    if (!(m_restored && !m_first.fileName.isEmpty())) {
        const QString name =
            description.value(SetupKeys::Specimen).toObject().value(SetupKeys::Name).toString();
        m_first.fileName = ExperimentChain::baseName(instrumentName(), name);
    }
    // An entry already present is kept, so a resumed start does not overwrite the first run's
    // start time.
    if (!description.contains(SetupKeys::StartTime))
        description.insert(SetupKeys::StartTime, m_first.fileName);
    enterChainFolder(m_first);
    if (!m_first.logger->open(m_first.fileName)) {
        ExperimentChain::showFileError(m_first.logger, m_first.fileName);
        return false;
    }
    return true;
}

// Both loggers keep the set-up object of a test prepared by the wizard, which
// makes their files those of a chained test, in a folder of the test below
// the data folder: the folder a resumed chain's file names, else one named
// after the test; the other chain joins it.
void AbstractDoubleExperiment::enterChainFolder(Side &side)
{
    if (!isChained()) {
        // A resumed test keeps its set-up object no more: its folder is the
        // one the file of the frame that went on names, and a frame that
        // starts afresh writes into it as it would have in the first run.
        const Side &other = &side == &m_first ? m_second : m_first;
        if (m_restored && m_chainFolder.isEmpty())
            m_chainFolder = Logger::dataSubfolder(other.fileName);
        // If dataSubfolder gives "T" for the other frame's file, a new file "x" becomes "T/x"
        // here. A name that already has a folder is left alone, so no second prefix is added, and
        // with no folder known the name stays bare.
        if (!m_chainFolder.isEmpty() && Logger::dataSubfolder(side.fileName).isEmpty())
            side.fileName = m_chainFolder + QLatin1Char('/') + side.fileName;
        return;
    }
    // Left empty for a fresh run, so that an old file name cannot choose the folder.
    const QString resumed = m_restored ? side.fileName : QString();
    // The first frame to start works the folder out, and so does a frame whose resumed file names
    // one. A fresh second frame skips this and joins the folder already set.
    if (m_chainFolder.isEmpty() || !Logger::dataSubfolder(resumed).isEmpty()) {
        const QString name = m_first.processVariables->experimentDescription->value(SetupKeys::Specimen)
                                 .toObject()
                                 .value(SetupKeys::Name)
                                 .toString();
        m_chainFolder = ExperimentChain::chainFolder(ExperimentChain::baseName(instrumentName(), name), resumed);
    }
    side.logger->setDirectoryName(m_chainFolder);
}

// Goes through the sanity check, the operations' own refusal and the idle test, and only then
// names and opens the file, so a start turned down by one of those three opens nothing. The check
// is passed as a member pointer to suit the side; the tag marks the trace and keeps the two files
// apart when both specimens have the same name.
bool AbstractDoubleExperiment::openDataFile(Side &side, const char *tag,
                                            SanityCheckResult (AbstractDoubleExperiment::*check)() const,
                                            bool goesOn)
{
    const SanityCheckResult sanity = (this->*check)();
    if (sanity.error) {
        qWarning().noquote() << trace(Q_FUNC_INFO) << tag << "sanity check failed";
        ExperimentChain::showSanityErrors(sanity.messages, instrumentName());
        return false;
    }
    // What the frame's operations would refuse is refused before its data
    // file opens: the frame stays ready to start.
    const QString refusal = side.chain.isIdle() ? side.chain.startRefusal(goesOn) : QString();
    if (!refusal.isEmpty()) {
        ExperimentChain::showSanityErrors({refusal}, instrumentName());
        side.logger->warning(refusal);
        return false;
    }
    // A chain that is not idle was never asked for a refusal above, so it ends up here with its
    // own message.
    if (!side.chain.isIdle()) {
        side.logger->warning(tr("Испытание уже было запущено."));
        return false;
    }
    if (!(m_restored && !side.fileName.isEmpty())) {
        const Specimen *specimen = side.processVariables->specimen();
        side.fileName = ExperimentChain::baseName(instrumentName(), specimen ? specimen->name() : QString(), tag);
    }
    enterChainFolder(side);
    if (!side.logger->open(side.fileName)) {
        ExperimentChain::showFileError(side.logger, side.fileName);
        return false;
    }
    return true;
}

// The started signal goes out whatever the guard answers, and before the first report, so
// listeners know of the start before the chain moves. When the guard answers false, the chain is
// not set moving here. The empty result with no sender stands for the moment when no operation has
// reported yet.
void AbstractDoubleExperiment::begin(Side &side, bool resumed, const QString &preparingText,
                                     void (AbstractDoubleExperiment::*startedSignal)())
{
    const bool runs = m_guard->begin(side, resumed, preparingText);
    emit(this->*startedSignal)();
    if (runs)
        side.chain.report(OperationResult(), nullptr, Q_FUNC_INFO);
}

// runAgainIfFailed has to come first, because it clears the file name of a failed run and the
// resumed test below reads that name. When the guard holds the start or waits for force readings,
// the method returns with neither started nor startRefused emitted; a file that cannot be opened
// ends in startRefused.
void AbstractDoubleExperiment::start()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_first.chain.stateTrace();
    runAgainIfFailed(m_first);
    if (m_guard->holdStart(m_first) || m_guard->awaitForceReadings(m_first))
        return;
    // A resumed run goes on in the file it wrote.
    const bool resumed = m_restored && !m_first.fileName.isEmpty();
    if (isChained()) {
        if (!openChainedDataFile()) {
            emit startRefused();
            return;
        }
        begin(m_first, resumed, tr("Подготовка к проведению испытания ..."), &AbstractDoubleExperiment::started);
        return;
    }
    if (!openDataFile(m_first, "D1", &AbstractDoubleExperiment::checkSanity, resumed)) {
        emit startRefused();
        return;
    }
    begin(m_first, resumed, tr("Подготовка к проведению первого испытания ..."), &AbstractDoubleExperiment::started);
}

// Has no branch for a chained test: the second frame's file is named after its specimen with the
// D2 tag there too, and enterChainFolder puts it into the shared folder.
void AbstractDoubleExperiment::startSecond()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_second.chain.stateTrace();
    runAgainIfFailed(m_second);
    if (m_guard->holdStart(m_second) || m_guard->awaitForceReadings(m_second))
        return;
    // Worked out before the file is opened, since opening gives a fresh run a name as well: with
    // m_restored set and an empty name this is false here but would be true afterwards.
    const bool resumed = m_restored && !m_second.fileName.isEmpty();
    if (!openDataFile(m_second, "D2", &AbstractDoubleExperiment::checkSanitySecond, resumed)) {
        emit startSecondRefused();
        return;
    }
    begin(m_second, resumed, tr("Подготовка к проведению испытания ..."), &AbstractDoubleExperiment::startedSecond);
}

void AbstractDoubleExperiment::executeNextOperation(OperationResult prevResult)
{
    // sender() is valid only while the slot runs from a signal, so it is taken here and passed on
    // to the chain.
    m_first.chain.report(prevResult, sender(), Q_FUNC_INFO);
}

void AbstractDoubleExperiment::executeNextOperationSecond(OperationResult prevResult)
{
    m_second.chain.report(prevResult, sender(), Q_FUNC_INFO);
}

// ---- stops and resets

void AbstractDoubleExperiment::stop()
{
    m_guard->stop(m_first, Q_FUNC_INFO);
}

void AbstractDoubleExperiment::stopSecond()
{
    m_guard->stop(m_second, Q_FUNC_INFO);
}

void AbstractDoubleExperiment::emergencyStop()
{
    m_guard->emergencyStop(m_first, Q_FUNC_INFO);
}

void AbstractDoubleExperiment::emergencyStopSecond()
{
    m_guard->emergencyStop(m_second, Q_FUNC_INFO);
}

void AbstractDoubleExperiment::emergencyReset()
{
    // Takes no side, because the reset concerns the instrument both frames share.
    m_guard->emergencyReset();
}

// A pending delayed start is dropped first, so that it cannot fire into a chain being reset. The
// new specimen is in place before the chain goes back, and the polling, which both sides share, is
// asked for again at the end. The other side's chain, logger and specimen are not touched.
void AbstractDoubleExperiment::resetSide(Side &side, Specimen *newSpecimen)
{
    m_guard->stopDelayedStart(side);
    side.logger->setRestored(false);
    // The next test's time starts at its own start.
    side.logger->setTimeOffset(Measurements::TimeInterval(0.0));
    side.logger->setStartTime(QDateTime());
    side.processVariables->setSpecimen(newSpecimen);
    side.chain.reset();
    subscribeSensors(true);
}

void AbstractDoubleExperiment::reset(Specimen *newSpecimen)
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_first.chain.stateTrace();
    resetSide(m_first, newSpecimen);
    // Emitted last, so that listeners already read the new specimen and the reset chain.
    emit resetEvent();
}

void AbstractDoubleExperiment::resetSecond(Specimen *newSpecimen)
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_second.chain.stateTrace();
    resetSide(m_second, newSpecimen);
    emit resetSecondEvent();
}

void AbstractDoubleExperiment::delayedStartFirst()
{
    m_guard->delayedStart(m_first);
}

void AbstractDoubleExperiment::delayedStartSecond()
{
    m_guard->delayedStart(m_second);
}

// ---- the connection: InstrumentGuard

void AbstractDoubleExperiment::onSoftRestoreTimerTimeout()
{
    // The guard's own callback arrives at this virtual slot and goes straight back to the guard,
    // which lets a subclass add steps around the restore.
    m_guard->softRestore();
}

void AbstractDoubleExperiment::subscribeSensors(bool on)
{
    m_polling.switchTo(m_instrument, on, false);
}

void AbstractDoubleExperiment::onPortError(QString portName)
{
    // The frames share one port, so a single call covers both runs.
    m_guard->onPortError(portName);
}

void AbstractDoubleExperiment::onPortReconnected(QString portName)
{
    m_guard->onPortReconnected(portName);
}
