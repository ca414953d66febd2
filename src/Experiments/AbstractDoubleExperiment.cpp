#include "AbstractDoubleExperiment.h"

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
#include "SetupKeys.h"
#include "Specimen.h"

#include <QDebug>
#include <QMutexLocker>

AbstractDoubleExperiment::AbstractDoubleExperiment(Instrument *instrument, Specimen *first, Specimen *second,
                                                   QJsonObject *json, QObject *parent)
    : QObject(parent)
    , m_instrument(instrument)
    , m_first(this, SLOT(executeNextOperation(OperationResult)))
    , m_second(this, SLOT(executeNextOperationSecond(OperationResult)))
    , m_softRestoreTimer(new QTimer(this))
{
    qRegisterMetaType<OperationResult>("OperationResult");
    m_first.processVariables = new ProcessVariables(instrument, first, json, this);
    m_second.processVariables = new ProcessVariables(instrument, second, &m_secondDescription, this);
    m_first.logger = new Logger(json, this);
    m_second.logger = new Logger(json, this);
    setUpSide(m_first, m_second, &AbstractDoubleExperiment::finished, &AbstractDoubleExperiment::failed);
    setUpSide(m_second, m_first, &AbstractDoubleExperiment::finishedSecond, &AbstractDoubleExperiment::failedSecond);
    // Each specimen has its own frame: the second one on the shear device's place.
    const InstrumentUnits units = instrument ? instrument->units() : InstrumentUnits();
    m_first.processVariables->setLoadUnits({units.loadFrame});
    m_second.processVariables->setLoadUnits({units.shearDevice});
    PortWatch::Owner owner;
    owner.instrumentName = [this] { return instrumentName(); };
    owner.instrument = [this] { return m_instrument; };
    owner.chains = {&m_first.chain, &m_second.chain};
    owner.quietSpell = m_softRestoreTimer;
    owner.changed = [this](bool lost) { onPortChanged(lost); };
    // The polls go on while the board is silent: they hear it answer again.
    owner.silenceChanged = [this](bool silent) {
        qDebug().noquote() << trace(Q_FUNC_INFO) << (silent ? "the board is silent" : "the board answers again");
        m_connectionAway = true;
        m_awaitingReadings = false;
    };
    m_port = new PortWatch(std::move(owner), this);
    connect(m_port, &PortWatch::reconnectionRequested, this, &AbstractDoubleExperiment::portReconnectionRequested);
    RestartWatch::Owner watcher;
    watcher.trace = [this](const char *function) { return trace(function); };
    watcher.instrument = [this] { return m_instrument; };
    watcher.chains = {&m_first.chain, &m_second.chain};
    watcher.connectionAway = [this] { return isConnectionAway(); };
    watcher.confirmed = [this] { finishSoftRestore(); };
    // Both frames stood on the board that restarted: each chain under way ends.
    watcher.end = [this] {
        const bool first = !m_first.chain.isIdle() && !m_first.chain.isFinished();
        const bool second = !m_second.chain.isIdle() && !m_second.chain.isFinished();
        if (first)
            emergencyStop();
        if (second)
            emergencyStopSecond();
    };
    m_restart = new RestartWatch(std::move(watcher), this);
    connect(m_restart, &RestartWatch::held, this, &AbstractDoubleExperiment::holdAfterRestart);

    const InstrumentConfig *config = m_first.processVariables->instrumentConfig();
    const int pollPeriod = config ? config->pollPeriodPort : InstrumentConfig().pollPeriodPort;
    m_softRestoreTimer->setSingleShot(true);
    m_softRestoreTimer->setInterval(10 * pollPeriod + 200);
    m_restart->setPollPeriod(pollPeriod);

    if (instrument) {
        connect(instrument, &Instrument::errorOccured, this, &AbstractDoubleExperiment::onInstrumentErrorOccured);
        connect(instrument, &Instrument::readingsRefreshed, this, &AbstractDoubleExperiment::onReadingsRefreshed);
        m_port->listen();
        m_restart->listen();
    }
    connect(m_softRestoreTimer, &QTimer::timeout, this, &AbstractDoubleExperiment::onQuietSpellEnded);
    connect(m_first.delayedStart, &QTimer::timeout, this, &AbstractDoubleExperiment::start);
    connect(m_second.delayedStart, &QTimer::timeout, this, &AbstractDoubleExperiment::startSecond);
}

AbstractDoubleExperiment::~AbstractDoubleExperiment()
{
    if (m_instrument)
        m_instrument->setState(Instrument::Ready);
    // The second process variables hold the second set-up object, a member.
    ExperimentChain::deleteChildren(this);
}

void AbstractDoubleExperiment::setUpSide(Side &side, Side &other, void (AbstractDoubleExperiment::*finishedSignal)(),
                                         void (AbstractDoubleExperiment::*failedSignal)())
{
    side.delayedStart = new QTimer(this);
    side.delayedStart->setSingleShot(true);
    side.delayedStart->setInterval(DelayedStartMs);
    side.chain.setLogger(side.logger);
    side.chain.setProcessVariables(side.processVariables);
    side.chain.setInstrumentName([this] { return instrumentName(); });
    const QString chainName = &side == &m_first ? QStringLiteral("[D1] ") : QStringLiteral("[D2] ");
    side.chain.setSignatureText([chainName](const char *function) { return chainName + function; });
    side.logger->setInstrumentName([this, chainName] { return instrumentName() + ' ' + chainName.trimmed(); });
    side.chain.setEndHandler([this, &other, finishedSignal, failedSignal](ExperimentChain::End kind) {
        m_restart->chainEnded();
        if (m_stoppingOnError) {
            // The instrument state is settled once both chains are stopped.
            if (kind == ExperimentChain::End::Failed || kind == ExperimentChain::End::EmergencyStopped)
                m_errorStopCutShort = true;
            else
                m_errorStopReachedEnd = true;
        } else if (m_instrument) {
            if (kind == ExperimentChain::End::Failed)
                m_instrument->setState(Instrument::Failed);
            else if (other.chain.isIdle() || other.chain.isFinished())
                m_instrument->setState(Instrument::Ready);
        }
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
    return name.isEmpty() ? QString::fromLatin1(function) : name + ' ' + QString::fromLatin1(function);
}

// ---- accessors

Instrument *AbstractDoubleExperiment::instrument() const
{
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

void AbstractDoubleExperiment::setRestored(bool restored)
{
    QMutexLocker locker(&m_mutex);
    m_restored = restored;
}

bool AbstractDoubleExperiment::isCritical() const
{
    QMutexLocker locker(&m_mutex);
    return m_critical;
}

void AbstractDoubleExperiment::resetCritical()
{
    QMutexLocker locker(&m_mutex);
    m_critical = false;
}

void AbstractDoubleExperiment::resetErrorCount()
{
    QMutexLocker locker(&m_mutex);
    m_errorCount = 0;
}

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

bool AbstractDoubleExperiment::isDelayedStartPending() const
{
    return m_first.delayedStart->isActive() || m_second.delayedStart->isActive();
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
    if (!description.contains(SetupKeys::StartTime))
        description.insert(SetupKeys::StartTime, m_first.fileName);
    enterChainFolder(m_first);
    if (!m_first.logger->open(m_first.fileName)) {
        ExperimentChain::showFileError(m_first.fileName);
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
        if (!m_chainFolder.isEmpty() && Logger::dataSubfolder(side.fileName).isEmpty())
            side.fileName = m_chainFolder + QLatin1Char('/') + side.fileName;
        return;
    }
    const QString resumed = m_restored ? side.fileName : QString();
    if (m_chainFolder.isEmpty() || !Logger::dataSubfolder(resumed).isEmpty()) {
        const QString name = m_first.processVariables->experimentDescription->value(SetupKeys::Specimen)
                                 .toObject()
                                 .value(SetupKeys::Name)
                                 .toString();
        m_chainFolder = ExperimentChain::chainFolder(ExperimentChain::baseName(instrumentName(), name), resumed);
    }
    side.logger->setDirectoryName(m_chainFolder);
}

bool AbstractDoubleExperiment::openDataFile(Side &side, const char *tag,
                                            SanityCheckResult (AbstractDoubleExperiment::*check)() const)
{
    const SanityCheckResult sanity = (this->*check)();
    if (sanity.error) {
        qWarning().noquote() << trace(Q_FUNC_INFO) << tag << "sanity check failed";
        ExperimentChain::showSanityErrors(sanity.messages, instrumentName());
        return false;
    }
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
        ExperimentChain::showFileError(side.fileName);
        return false;
    }
    return true;
}

void AbstractDoubleExperiment::begin(Side &side, bool resumed, const QString &preparingText,
                                     void (AbstractDoubleExperiment::*startedSignal)())
{
    side.delayedStart->stop();
    if (m_instrument)
        m_instrument->setState(Instrument::Running);
    m_restart->begin();
    if (!side.chain.initialOperations().isEmpty())
        side.logger->info(preparingText);
    side.chain.prepare(resumed);
    emit(this->*startedSignal)();
    side.chain.report(OperationResult(), nullptr, Q_FUNC_INFO);
}

bool AbstractDoubleExperiment::holdStart(Side &side)
{
    const bool away = isConnectionAway();
    if (!away || !side.chain.isIdle()) {
        side.startWaiting = false;
        return false;
    }
    // Nothing starts on values read before the connection went.
    if (!side.startWaiting)
        side.logger->warning(tr("Нет связи с прибором. Испытание начнется, когда связь восстановится "
                                "и датчики будут опрошены."));
    side.startWaiting = true;
    side.delayedStart->stop();
    return true;
}

void AbstractDoubleExperiment::start()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_first.chain.stateTrace();
    if (holdStart(m_first))
        return;
    // A resumed run goes on in the file it wrote.
    const bool resumed = m_restored && !m_first.fileName.isEmpty();
    if (isChained()) {
        if (!openChainedDataFile())
            return;
        begin(m_first, resumed, tr("Подготовка к проведению испытания ..."), &AbstractDoubleExperiment::started);
        return;
    }
    if (!openDataFile(m_first, "D1", &AbstractDoubleExperiment::checkSanity))
        return;
    begin(m_first, resumed, tr("Подготовка к проведению первого испытания ..."), &AbstractDoubleExperiment::started);
}

void AbstractDoubleExperiment::startSecond()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << m_second.chain.stateTrace();
    if (holdStart(m_second))
        return;
    const bool resumed = m_restored && !m_second.fileName.isEmpty();
    if (!openDataFile(m_second, "D2", &AbstractDoubleExperiment::checkSanitySecond))
        return;
    begin(m_second, resumed, tr("Подготовка к проведению испытания ..."), &AbstractDoubleExperiment::startedSecond);
}

void AbstractDoubleExperiment::executeNextOperation(OperationResult prevResult)
{
    m_first.chain.report(prevResult, sender(), Q_FUNC_INFO);
}

void AbstractDoubleExperiment::executeNextOperationSecond(OperationResult prevResult)
{
    m_second.chain.report(prevResult, sender(), Q_FUNC_INFO);
}

// ---- stops and resets

void AbstractDoubleExperiment::stop()
{
    m_first.startWaiting = false;
    m_first.chain.stop(Q_FUNC_INFO);
}

void AbstractDoubleExperiment::stopSecond()
{
    m_second.startWaiting = false;
    m_second.chain.stop(Q_FUNC_INFO);
}

void AbstractDoubleExperiment::emergencyStop()
{
    m_first.startWaiting = false;
    m_first.delayedStart->stop();
    m_first.chain.emergencyStop(Q_FUNC_INFO, true);
}

void AbstractDoubleExperiment::emergencyStopSecond()
{
    m_second.startWaiting = false;
    m_second.delayedStart->stop();
    m_second.chain.emergencyStop(Q_FUNC_INFO, true);
}

void AbstractDoubleExperiment::emergencyReset()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    m_first.delayedStart->stop();
    m_second.delayedStart->stop();
    if (m_instrument && m_instrument->hardReset()) {
        const QString text = tr("Выполнен аварийный сброс устройства.");
        m_first.logger->info(text);
        m_second.logger->info(text);
    } else {
        const QString text = tr("Не удалось выполнить аварийный сброс устройства.");
        m_first.logger->warning(text);
        m_second.logger->warning(text);
    }
}

void AbstractDoubleExperiment::resetSide(Side &side, Specimen *newSpecimen)
{
    side.delayedStart->stop();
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
    qDebug().noquote() << trace(Q_FUNC_INFO) << "in" << DelayedStartMs << "ms";
    m_first.delayedStart->start();
}

void AbstractDoubleExperiment::delayedStartSecond()
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << "in" << DelayedStartMs << "ms";
    m_second.delayedStart->start();
}

// ---- instrument errors and the soft restore

void AbstractDoubleExperiment::onInstrumentErrorOccured(int error)
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << "first:" << m_first.chain.stateTrace()
                       << "second:" << m_second.chain.stateTrace()
                       << QStringLiteral("error=%1").arg(Instrument::errorTypeName(Instrument::ErrorType(error)));
    m_softRestoreTimer->stop();
    // While the port is away only its return restores the connection.
    if (!m_port->isLost())
        m_softRestoreTimer->start();
    ++m_errorCount;
    if (m_first.chain.isFinished() && m_second.chain.isFinished())
        return;
    if (error == Instrument::CommunicationErrorType) {
        onInstrumentCommunicationErrorOccured();
        return;
    }
    const QString text = error == Instrument::MechanicalErrorType
                             ? tr("Параметры испытания превысили допустимые пределы. Испытание остановлено.")
                             : tr("Произошла неизвестная ошибка. Испытание остановлено.");
    m_first.logger->warning(text);
    m_second.logger->warning(text);
    m_critical = true;
    qCritical().noquote() << trace(Q_FUNC_INFO) << "emitting emergency stop";
    if (m_instrument)
        m_instrument->setState(Instrument::Failed);
    m_stoppingOnError = true;
    m_errorStopReachedEnd = false;
    m_errorStopCutShort = false;
    emit emergencyStopEvent();
    emergencyStop();
    emergencyStopSecond();
    m_stoppingOnError = false;
    // The error state stays unless a chain reached its end and none was cut short.
    if (m_instrument && m_errorStopReachedEnd && !m_errorStopCutShort)
        m_instrument->setState(Instrument::Ready);
}

void AbstractDoubleExperiment::onInstrumentCommunicationErrorOccured()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    m_first.chain.setConnectionLost(true);
    m_second.chain.setConnectionLost(true);
    m_connectionAway = true;
    m_awaitingReadings = false;
    if (m_instrument)
        m_instrument->markReadingsStale();
    if (m_errorCount >= SettingsManager::instance().timeoutCount()) {
        if (m_first.chain.state() >= State::Running && m_second.chain.state() >= State::Running)
            qDebug().noquote()
                << trace(Q_FUNC_INFO)
                << "Связь с устройством была потеряна. Производится восстановление связи с прибором...";
        m_critical = true;
        m_errorCount = 0;
    }
    if (m_critical) {
        m_critical = false;
        qDebug().noquote() << trace(Q_FUNC_INFO) << "emitting emergency stop";
        emit emergencyStopEvent();
        return;
    }
    subscribeSensors(false);
    setAuxPolling(true);
}

void AbstractDoubleExperiment::onInstrumentConnectionRestored()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    setAuxPolling(false);
    subscribeSensors(true);
    m_errorCount = 0;
    m_critical = false;
}

void AbstractDoubleExperiment::onQuietSpellEnded()
{
    onInstrumentConnectionRestored();
    // A quiet spell alone says nothing of the values: each polled one is read again first.
    if (m_instrument && !m_instrument->awaitFreshReadings()) {
        qDebug().noquote() << trace(Q_FUNC_INFO) << "waiting for the polled values to be read again";
        m_awaitingReadings = true;
        return;
    }
    restoreConnection();
}

void AbstractDoubleExperiment::onReadingsRefreshed()
{
    if (!m_awaitingReadings || m_port->isLost() || m_softRestoreTimer->isActive())
        return;
    restoreConnection();
}

void AbstractDoubleExperiment::restoreConnection()
{
    m_awaitingReadings = false;
    m_connectionAway = false;
    onSoftRestoreTimerTimeout();
    const QString text = tr("Связь с прибором восстановлена, испытание начинается.");
    if (m_first.startWaiting) {
        m_first.logger->info(text);
        start();
    }
    if (m_second.startWaiting) {
        m_second.logger->info(text);
        startSecond();
    }
}

bool AbstractDoubleExperiment::isConnectionAway() const
{
    return m_connectionAway || m_port->isLost() || (m_instrument && m_instrument->isConnectionLost());
}

void AbstractDoubleExperiment::onSoftRestoreTimerTimeout()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    if (m_restart->waitsForIdentity())
        return;
    finishSoftRestore();
}

void AbstractDoubleExperiment::finishSoftRestore()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    // The operations take up their work.
    m_first.chain.setConnectionLost(false);
    m_second.chain.setConnectionLost(false);
    resetErrorCount();
    resetCritical();
    subscribeSensors(true);
    // Both vertical units' positions tell whether the board kept them.
    const InstrumentUnits units = m_instrument ? m_instrument->units() : InstrumentUnits();
    emit reconnectionEvent(int(askAfterReconnection({units.loadFrame, units.shearDevice},
                                                    m_instrument ? m_instrument->drives() : QList<StepperUnit *>())));
}

bool AbstractDoubleExperiment::isHeldAfterRestart() const
{
    return m_restart->isHeld();
}

void AbstractDoubleExperiment::holdAfterRestart()
{
    qWarning().noquote() << trace(Q_FUNC_INFO) << "first:" << m_first.chain.stateTrace()
                         << "second:" << m_second.chain.stateTrace();
    m_awaitingReadings = false;
    m_softRestoreTimer->stop();
    emit reconnectionEvent(int(ResumeReason::BoardRestarted));
}

void AbstractDoubleExperiment::setAuxPolling(bool on)
{
    if (m_instrument && m_instrument->units().auxDevices)
        m_instrument->units().auxDevices->subscribeSensors(on);
}

void AbstractDoubleExperiment::subscribeSensors(bool) {}

// ---- port error and reconnection

bool AbstractDoubleExperiment::isPortLost() const
{
    return m_port->isLost();
}

void AbstractDoubleExperiment::onPortError(QString portName)
{
    m_port->onPortError(portName);
}

void AbstractDoubleExperiment::onPortReconnected(QString portName)
{
    m_port->onPortReconnected(portName);
}

void AbstractDoubleExperiment::onPortChanged(bool lost)
{
    qDebug().noquote() << trace(Q_FUNC_INFO) << (lost ? "on instrument port error." : "on port restored.");
    m_connectionAway = true;
    m_awaitingReadings = false;
    subscribeSensors(!lost);
}
