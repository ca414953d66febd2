#include "ExperimentSequencer.h"

#include "AbstractOperation.h"
#include "AuxDevices.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "PortWatch.h"
#include "ProcessVariables.h"
#include "RestartWatch.h"
#include "ResumeReason.h"
#include "SettingsManager.h"
#include "Specimen.h"

#include <QDebug>
#include <QMutexLocker>

#include <utility>

ExperimentSequencer::ExperimentSequencer(const char *className, QObject *parent)
    : QObject(parent)
    , m_className(QString::fromLatin1(className))
    , m_chain(this, SLOT(executeNextOperation(OperationResult)))
    , m_delayedStartTimer(new QTimer(this))
    , m_softRestoreTimer(new QTimer(this))
{
    qRegisterMetaType<OperationResult>("OperationResult");
    PortWatch::Owner owner;
    owner.instrumentName = [this] { return instrumentName(); };
    owner.instrument = [this] { return m_processVariables ? m_processVariables->instrument() : nullptr; };
    owner.chains = {&m_chain};
    owner.quietSpell = m_softRestoreTimer;
    owner.changed = [this](bool lost) { onPortChanged(lost); };
    // The polls go on while the board is silent: they hear it answer again.
    owner.silenceChanged = [this](bool silent) {
        qDebug().noquote() << trace(Q_FUNC_INFO) << (silent ? "the board is silent" : "the board answers again");
        m_connectionAway = true;
        m_awaitingReadings = false;
    };
    m_port = new PortWatch(std::move(owner), this);
    connect(m_port, &PortWatch::reconnectionRequested, this, &ExperimentSequencer::portReconnectionRequested);
    m_chain.setInstrumentName([this] { return instrumentName(); });
    m_chain.setSignatureText([this](const char *function) {
        return QString::fromLatin1(function).replace(QLatin1String("ExperimentSequencer::"), m_className + "::");
    });
    m_chain.setEndHandler([this](ExperimentChain::End kind) { onChainEnded(kind); });
    RestartWatch::Owner watcher;
    watcher.trace = [this](const char *function) { return trace(function); };
    watcher.instrument = [this] { return m_processVariables ? m_processVariables->instrument() : nullptr; };
    watcher.chains = {&m_chain};
    watcher.connectionAway = [this] { return isConnectionAway(); };
    watcher.confirmed = [this] { finishSoftRestore(); };
    watcher.end = [this] { emergencyStop(); };
    m_restart = new RestartWatch(std::move(watcher), this);
    connect(m_restart, &RestartWatch::held, this, &ExperimentSequencer::holdAfterRestart);
}

ExperimentSequencer::~ExperimentSequencer() = default;

void ExperimentSequencer::setUp(ProcessVariables *processVariables, Logger *logger)
{
    m_processVariables = processVariables;
    m_logger = logger;
    m_chain.setLogger(logger);
    m_chain.setProcessVariables(processVariables);
    if (logger)
        logger->setInstrumentName([this] { return instrumentName(); });

    m_delayedStartTimer->setSingleShot(true);
    m_delayedStartTimer->setInterval(DelayedStartMs);
    const InstrumentConfig *config = processVariables ? processVariables->instrumentConfig() : nullptr;
    const int pollPeriod = config ? config->pollPeriodPort : InstrumentConfig().pollPeriodPort;
    m_softRestoreTimer->setSingleShot(true);
    m_softRestoreTimer->setInterval(pollPeriod * 10 + 200);
    m_restart->setPollPeriod(pollPeriod);

    if (Instrument *instrument = processVariables ? processVariables->instrument() : nullptr) {
        connect(instrument, &Instrument::errorOccured, this, &ExperimentSequencer::onInstrumentErrorOccured);
        connect(instrument, &Instrument::readingsRefreshed, this, &ExperimentSequencer::onReadingsRefreshed);
        m_port->listen();
        m_restart->listen();
    }
    connect(m_delayedStartTimer, &QTimer::timeout, this, &ExperimentSequencer::start);
    connect(m_softRestoreTimer, &QTimer::timeout, this, &ExperimentSequencer::onQuietSpellEnded);
}

QString ExperimentSequencer::instrumentName() const
{
    return m_processVariables ? m_processVariables->instrumentName() : QString();
}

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
    QMutexLocker locker(&m_mutex);
    return m_processVariables;
}

Logger *ExperimentSequencer::logger() const
{
    QMutexLocker locker(&m_mutex);
    return m_logger;
}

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
    return m_chain.initialOperations();
}

QList<AbstractOperation *> ExperimentSequencer::mainOperations() const
{
    QMutexLocker locker(&m_mutex);
    return m_chain.mainOperations();
}

QList<AbstractOperation *> ExperimentSequencer::finishingOperations() const
{
    QMutexLocker locker(&m_mutex);
    return m_chain.finishingOperations();
}

void ExperimentSequencer::setInitialOperations(const QList<AbstractOperation *> &operations)
{
    QMutexLocker locker(&m_mutex);
    m_chain.setInitialOperations(operations);
}

void ExperimentSequencer::setMainOperations(const QList<AbstractOperation *> &operations)
{
    QMutexLocker locker(&m_mutex);
    m_chain.setMainOperations(operations);
}

void ExperimentSequencer::setFinishingOperations(const QList<AbstractOperation *> &operations)
{
    QMutexLocker locker(&m_mutex);
    m_chain.setFinishingOperations(operations);
}

ExperimentSequencer::State ExperimentSequencer::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_chain.state();
}

int ExperimentSequencer::currentOperationIndex() const
{
    QMutexLocker locker(&m_mutex);
    return m_chain.currentOperationIndex();
}

bool ExperimentSequencer::isCritical() const
{
    QMutexLocker locker(&m_mutex);
    return m_critical;
}

bool ExperimentSequencer::hasFailed() const
{
    QMutexLocker locker(&m_mutex);
    return m_failed;
}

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

QString ExperimentSequencer::fileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileName;
}

void ExperimentSequencer::resetErrorCount()
{
    QMutexLocker locker(&m_mutex);
    m_errorCount = 0;
}

void ExperimentSequencer::resetCritical()
{
    QMutexLocker locker(&m_mutex);
    m_critical = false;
}

ExperimentSequencer::SanityCheckResult ExperimentSequencer::checkSanity() const
{
    SanityCheckResult result;
    result.error = m_chain.checkSanity(result.messages);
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
    if (!m_chain.isIdle()) {
        m_logger->warning(tr("Испытание уже было запущено."));
        return false;
    }
    if (!(m_restored && !m_fileName.isEmpty())) {
        const Specimen *specimen = m_processVariables ? m_processVariables->specimen() : nullptr;
        m_fileName = ExperimentChain::baseName(instrumentName(), specimen ? specimen->name() : QString());
    }
    if (!m_logger->open(m_fileName)) {
        ExperimentChain::showFileError(m_fileName);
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
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace();
    // Checked on every start, a fresh, a resumed or a chained one: nothing
    // moves on an instrument set up so.
    const QStringList setup = setupProblems();
    if (!setup.isEmpty()) {
        ExperimentChain::showSanityErrors(setup, instrumentName());
        m_logger->warning(setup.join(QLatin1Char(' ')));
        return;
    }
    if (m_chain.isIdle() && isConnectionAway()) {
        // Nothing starts on values read before the connection went.
        if (!m_startWaiting)
            m_logger->warning(tr("Нет связи с прибором. Испытание начнется, когда связь восстановится "
                                 "и датчики будут опрошены."));
        m_startWaiting = true;
        m_delayedStartTimer->stop();
        return;
    }
    m_startWaiting = false;
    // A resumed run goes on in the file it wrote, a later stage of a chained
    // test with the test an earlier stage began: either finds its own loads.
    const bool goesOn = m_continuesTest || (isRestored() && !fileName().isEmpty());
    if (!openDataFile())
        return;
    // A start by hand makes a pending delayed start void.
    m_delayedStartTimer->stop();
    begin(goesOn);
}

void ExperimentSequencer::begin(bool goesOn)
{
    if (Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr)
        instrument->setState(Instrument::Running);
    m_restart->begin();
    {
        QMutexLocker locker(&m_mutex);
        m_failed = false;
    }
    if (!m_chain.initialOperations().isEmpty())
        m_logger->info(tr("Подготовка к проведению испытания ..."));
    if (m_processVariables)
        m_processVariables->beginCellVolumeCount();
    m_chain.prepare(goesOn);
    emit started();
    m_chain.report(OperationResult(), nullptr, Q_FUNC_INFO);
}

void ExperimentSequencer::executeNextOperation(OperationResult prevResult)
{
    m_chain.report(prevResult, sender(), Q_FUNC_INFO);
}

void ExperimentSequencer::onChainEnded(ExperimentChain::End kind)
{
    m_restart->chainEnded();
    Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    if (kind == ExperimentChain::End::Failed) {
        if (instrument)
            instrument->setState(Instrument::Failed);
    } else if (!(kind == ExperimentChain::End::EmergencyStopped && m_stoppingOnError)) {
        // A test cut short by an instrument error keeps the error state.
        if (instrument)
            instrument->setState(Instrument::Ready);
    }
    if (kind == ExperimentChain::End::Normal)
        onFinishedNormally();
    if (kind == ExperimentChain::End::Failed) {
        {
            QMutexLocker locker(&m_mutex);
            m_failed = true;
        }
        emit failed();
    }
    emit finished();
}

// ---- stops

void ExperimentSequencer::stop()
{
    m_startWaiting = false;
    m_chain.stop(Q_FUNC_INFO);
}

void ExperimentSequencer::emergencyStop()
{
    m_startWaiting = false;
    stopDelayedStart();
    m_chain.emergencyStop(Q_FUNC_INFO, true);
}

void ExperimentSequencer::emergencyReset()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace();
    stopDelayedStart();
    Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    if (instrument && instrument->hardReset())
        m_logger->info(tr("Выполнен аварийный сброс устройства."));
    else
        m_logger->warning(tr("Не удалось выполнить аварийный сброс устройства."));
}

void ExperimentSequencer::delayedStart()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << "in" << DelayedStartMs << "ms";
    m_delayedStartTimer->start();
}

void ExperimentSequencer::stopDelayedStart()
{
    if (m_delayedStartTimer->isActive())
        qDebug().noquote() << trace(Q_FUNC_INFO) << "pending delayed start cancelled";
    m_delayedStartTimer->stop();
}

// ---- instrument errors and the soft restore

void ExperimentSequencer::onInstrumentErrorOccured(int error)
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace()
                       << QStringLiteral("    error=%1").arg(Instrument::errorTypeName(Instrument::ErrorType(error)));
    m_softRestoreTimer->stop();
    // While the port is away a quiet spell says nothing of the instrument:
    // only the port's return restores the connection.
    if (!m_port->isLost())
        m_softRestoreTimer->start();
    ++m_errorCount;
    if (m_chain.isFinished())
        return;
    if (error == Instrument::CommunicationErrorType) {
        onInstrumentCommunicationErrorOccured();
        return;
    }
    const QString text = error == Instrument::MechanicalErrorType
                             ? tr("Параметры испытания превысили допустимые пределы. Испытание приостановлено.")
                             : tr("Произошла неизвестная ошибка. Испытание остановлено.");
    m_logger->warning(text);
    m_critical = true;
    qDebug().noquote() << trace(Q_FUNC_INFO) << " [Experiment] current error count:" << m_errorCount
                       << "isCritical:" << m_critical;
    qDebug().noquote() << trace(Q_FUNC_INFO) << "emitting emergency stop";
    if (Instrument *instrument = m_processVariables->instrument())
        instrument->setState(Instrument::Failed);
    m_stoppingOnError = true;
    emit emergencyStopEvent();
    emergencyStop();
    m_stoppingOnError = false;
}

void ExperimentSequencer::onInstrumentCommunicationErrorOccured()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace();
    m_chain.setConnectionLost(true);
    m_connectionAway = true;
    m_awaitingReadings = false;
    if (Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr)
        instrument->markReadingsStale();
    if (m_errorCount >= SettingsManager::instance().timeoutCount()) {
        if (m_chain.state() == State::Idle || m_chain.state() == State::Preparing)
            return;
        qDebug().noquote() << trace(Q_FUNC_INFO)
                           << "Связь с устройством была потеряна. Производится восстановление связи с прибором...";
        m_critical = true;
        m_errorCount = 0;
    }
    if (m_critical) {
        qDebug().noquote() << trace(Q_FUNC_INFO) << "emitting emergency stop";
        m_critical = false;
        emit emergencyStopEvent();
        return;
    }
    qDebug().noquote() << trace(Q_FUNC_INFO) << "[CommunicationError] Reconnecting to sensors...";
    subscribeSensors(false);
    setAuxPolling(true);
}

void ExperimentSequencer::onInstrumentConnectionRestored()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace();
    setAuxPolling(false);
    subscribeSensors(true);
    m_errorCount = 0;
    m_critical = false;
}

void ExperimentSequencer::onQuietSpellEnded()
{
    onInstrumentConnectionRestored();
    Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    // A quiet spell alone says nothing of the values: each polled one is read again first.
    if (instrument && !instrument->awaitFreshReadings()) {
        qDebug().noquote() << trace(Q_FUNC_INFO) << "waiting for the polled values to be read again";
        m_awaitingReadings = true;
        return;
    }
    restoreConnection();
}

void ExperimentSequencer::onReadingsRefreshed()
{
    if (!m_awaitingReadings || m_port->isLost() || m_softRestoreTimer->isActive())
        return;
    restoreConnection();
}

void ExperimentSequencer::restoreConnection()
{
    m_awaitingReadings = false;
    m_connectionAway = false;
    onSoftRestoreTimerTimeout();
    if (m_startWaiting) {
        m_logger->info(tr("Связь с прибором восстановлена, испытание начинается."));
        start();
    }
}

bool ExperimentSequencer::isConnectionAway() const
{
    const Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    return m_connectionAway || m_port->isLost() || (instrument && instrument->isConnectionLost());
}

void ExperimentSequencer::onSoftRestoreTimerTimeout()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace();
    if (m_restart->waitsForIdentity())
        return;
    finishSoftRestore();
}

void ExperimentSequencer::finishSoftRestore()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace();
    m_chain.setConnectionLost(false);
    resetErrorCount();
    resetCritical();
    subscribeSensors(true);
    Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    emit reconnectionEvent(
        int(askAfterReconnection(watchedDrives(), instrument ? instrument->drives() : QList<StepperUnit *>())));
}

bool ExperimentSequencer::isHeldAfterRestart() const
{
    return m_restart->isHeld();
}

void ExperimentSequencer::holdAfterRestart()
{
    qWarning().noquote() << trace(Q_FUNC_INFO) << m_chain.stateTrace();
    m_awaitingReadings = false;
    m_softRestoreTimer->stop();
    emit reconnectionEvent(int(ResumeReason::BoardRestarted));
}

QList<const StepperUnit *> ExperimentSequencer::watchedDrives() const
{
    const Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    return {instrument ? instrument->units().loadFrame : nullptr};
}

void ExperimentSequencer::setAuxPolling(bool on)
{
    Instrument *instrument = m_processVariables ? m_processVariables->instrument() : nullptr;
    if (instrument && instrument->units().auxDevices)
        instrument->units().auxDevices->subscribeSensors(on);
}

void ExperimentSequencer::subscribeSensors(bool) {}

// ---- port error and reconnection

bool ExperimentSequencer::isPortLost() const
{
    return m_port->isLost();
}

void ExperimentSequencer::onPortError(QString portName)
{
    m_port->onPortError(portName);
}

void ExperimentSequencer::onPortReconnected(QString portName)
{
    m_port->onPortReconnected(portName);
}

void ExperimentSequencer::onPortChanged(bool lost)
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << (lost ? "on instrument port error.    " : "on port restored.    ")
                              + m_chain.stateTrace();
    m_connectionAway = true;
    m_awaitingReadings = false;
    subscribeSensors(!lost);
}
