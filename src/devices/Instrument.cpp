#include "Instrument.h"

#include "AuxDevices.h"
#include "Controller.h"
#include "ControllerProtocol.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentFunction.h"
#include "InstrumentRequest.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QDebug>
#include <QSet>
#include <QTimer>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

const QString CellVolumeterName = QStringLiteral("cellVolumeter");
const QString PoreVolumeterName = QStringLiteral("poreVolumeter");
const QString LoadFrameName = QStringLiteral("loadFrame");
const QString ShearDeviceName = QStringLiteral("shearDevice");

} // namespace

struct Instrument::LoadingFunctions
{
    Sensor *force;
    Sensor *deform;
    Stepper *drive;
    Controller *regulator;
};

Instrument::Instrument(quint8 address, MinibusClient *minibusClient)
    : QObject(nullptr), m_name(makeName(address, minibusClient))
{
    // The signals carry these types; queued connections and signal spies
    // find them by name.
    qRegisterMetaType<Instrument::RunState>();
    qRegisterMetaType<Instrument::ErrorType>();
    m_client = new InstrumentClient(address, minibusClient, this);
    // A command's try lost may have been lost in a restart: its next one waits for the identity.
    connect(m_client, &InstrumentClient::tryUnanswered, this, &Instrument::doubtIdentity);
    m_silenceProbe = new QTimer(this);
    connect(m_silenceProbe, &QTimer::timeout, this, &Instrument::probeSilentBoard);
    if (minibusClient) {
        minibusClient->setUserCount(minibusClient->userCount() + 1);
        // Every transmission to the board counts toward its silence, whoever
        // sent it: a poll, the identity read, a command and each of its tries.
        connect(minibusClient, &MinibusClient::transmissionUnanswered, this,
                [this](quint8 to, qint64 sentAtMs) {
                    if (to == this->address())
                        onTransmissionUnanswered(sentAtMs);
                });
        connect(minibusClient, &MinibusClient::replyHeard, this, [this](quint8 from) {
            if (from == this->address())
                onReplyHeard();
        });
        // A try the bus had to send again went unanswered (or came back
        // damaged): the board may have restarted in between, faster than a
        // request runs out of tries, and answers the retry as a new one.
        m_retriesSeen = minibusClient->sendRetryCount() + minibusClient->receiveRetryCount();
        connect(minibusClient, &MinibusClient::statChanged, this,
                [this](const QMap<int, int> &, int sendRetries, int receiveRetries) {
                    if (sendRetries + receiveRetries <= m_retriesSeen)
                        return;
                    m_retriesSeen = sendRetries + receiveRetries;
                    doubtIdentity();
                });
    }

    using namespace ControllerRegister;
    auto *poreSensor = new Sensor(SensPress0, m_client, this);
    auto *poreDrive = new Stepper(ActVol0, m_client, this);
    auto *poreRegulator = new Controller(CtrlVol0, m_client, this);
    auto *cellSensor = new Sensor(SensPress1, m_client, this);
    auto *cellDrive = new Stepper(ActVol1, m_client, this);
    auto *cellRegulator = new Controller(CtrlVol1, m_client, this);
    const LoadingFunctions frame = makeLoadingFunctions(LoadFrameName);
    const LoadingFunctions shear = makeLoadingFunctions(ShearDeviceName);
    auto *auxSensor = new Sensor(SensPress2, m_client, this);

    m_units.cellVolumeter = new Volumeter(CellVolumeterName, cellSensor, cellDrive, cellRegulator, this);
    m_units.poreVolumeter = new Volumeter(PoreVolumeterName, poreSensor, poreDrive, poreRegulator, this);
    m_units.loadFrame = new LoadFrame(LoadFrameName, frame.force, frame.deform, frame.drive, frame.regulator, this);
    m_units.shearDevice = new LoadFrame(ShearDeviceName, shear.force, shear.deform, shear.drive, shear.regulator, this);
    m_units.auxDevices = new AuxDevices(auxSensor, this);

    const QList<SensorUnit *> units{m_units.cellVolumeter, m_units.poreVolumeter, m_units.loadFrame,
                                    m_units.shearDevice, m_units.auxDevices};
    for (SensorUnit *unit : units)
        connect(unit, &SensorUnit::errorOccured, this, &Instrument::onUnitError);
    // Every sign of a restart is checked as an unanswered request is: by the identity register.
    for (StepperUnit *unit : drives())
        connect(unit, &StepperUnit::restartSuspected, this, &Instrument::doubtIdentity);
    for (InstrumentFunction *function : findChildren<InstrumentFunction *>(QString(), Qt::FindDirectChildrenOnly))
    {
        connect(function, &InstrumentFunction::readSucceeded, this, &Instrument::onFunctionRead);
        connect(function, &InstrumentFunction::readSucceeded, this, [this, function] {
            for (InstrumentFunction *other :
                 findChildren<InstrumentFunction *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (other != function)
                    other->otherFunctionRead();
            }
        });
        connect(function, &InstrumentFunction::requestUnanswered, this, &Instrument::doubtIdentity);
        connect(function, &InstrumentFunction::restartSuspected, this, &Instrument::doubtIdentity);
    }
}

Instrument::~Instrument()
{
    qDebug().noquote() << m_name << Q_FUNC_INFO;
    std::fflush(stderr);
    // The units first, then the functions they use, then the queue the functions
    // send through, while this is still an instrument for them to look up.
    const QList<SensorUnit *> units{m_units.cellVolumeter, m_units.poreVolumeter, m_units.loadFrame,
                                    m_units.shearDevice, m_units.auxDevices};
    m_units = InstrumentUnits();
    qDeleteAll(units);
    qDeleteAll(findChildren<InstrumentFunction *>(QString(), Qt::FindDirectChildrenOnly));
    delete m_client;
}

Instrument::LoadingFunctions Instrument::makeLoadingFunctions(const QString &unitName)
{
    const UnitConfig defaults(unitName);
    UnitChannels channels = defaults.channels;
    if (const UnitConfig *unit = config()->unitConfig(unitName))
        channels = unit->channels;

    LoadingFunctions functions;
    functions.force = new Sensor(channelRegister(unitName, channels.sensor, defaults.channels.sensor,
                                                 {QStringLiteral("SensLoad0"), QStringLiteral("SensLoad1")}),
                                 m_client, this);
    functions.deform = new Sensor(channelRegister(unitName, channels.deformSensor, defaults.channels.deformSensor,
                                                  {QStringLiteral("SensDeform0"), QStringLiteral("SensDeform1")}),
                                  m_client, this);
    functions.drive = new Stepper(channelRegister(unitName, channels.actuator, defaults.channels.actuator,
                                                  {QStringLiteral("ActLoad0"), QStringLiteral("ActShear0")}),
                                  m_client, this);
    functions.regulator = new Controller(channelRegister(unitName, channels.controller, defaults.channels.controller,
                                                         {QStringLiteral("CtrlLoad0"), QStringLiteral("CtrlShear0")}),
                                         m_client, this);
    return functions;
}

int Instrument::channelRegister(const QString &unitName, const QString &channel, const QString &defaultChannel,
                                const QStringList &allowed) const
{
    QString chosen = channel;
    if (!allowed.contains(channel)) {
        qWarning().noquote() << m_name << Q_FUNC_INFO
                             << QStringLiteral("%1: the channel \"%2\" is none of %3; the default %4 is used")
                                    .arg(unitName, channel, allowed.join(QStringLiteral(", ")), defaultChannel);
        chosen = defaultChannel;
    }
    qDebug().noquote() << m_name << QStringLiteral("%1 = %2").arg(unitName, chosen);
    return InstrumentFunction::registerFromName(chosen);
}

quint8 Instrument::address() const
{
    return m_client->address();
}

InstrumentConfig *Instrument::config() const
{
    return SettingsManager::instance().instrumentConfig(m_name);
}

void Instrument::setState(RunState state)
{
    if (state == m_state)
        return;
    m_state = state;
    // Only a running test asks whether its board is still the same.
    if (state != Running)
        setIdentityDoubtful(false);
    // A test that ended while the connection is away leaves its drives as
    // any loss outside a test does: halted at the return.
    if (state != Running && isConnectionLost())
        forgetFreeRunsAtLoss();
    emit stateChanged(state);
}

void Instrument::setType(int type)
{
    m_type = type;
}

void Instrument::setConnectionLost(bool lost)
{
    if (m_connectionLost == lost)
        return;
    const bool wasLost = isConnectionLost();
    const bool wasSilent = m_silent;
    m_connectionLost = lost;
    setIdentityDoubtful(m_identityDoubtful);
    // A board behind a port that went tells nothing by its silence: its
    // answers are counted afresh once the port is back.
    onReplyHeard();
    m_silent = false;
    m_silenceProbe->stop();
    if (wasSilent)
        emit silenceChanged(false);
    // What was read before the port went says nothing of the specimen now.
    if (lost)
        markReadingsStale();
    // Nor does a free run the board confirmed before say what the drive does
    // (the board may have stopped or restarted): outside a test no unit claims
    // one any more, so that nothing drives on unasked when the port is back.
    // During a test the experiment decides.
    if (lost)
        forgetFreeRunsAtLoss();
    if (isConnectionLost() != wasLost)
        emit connectionLostChanged(lost);
    if (!lost)
        haltDrivesRunningAtLoss();
}

void Instrument::forgetFreeRunsAtLoss()
{
    if (m_state == Running)
        return;
    const QList<StepperUnit *> units = drives();
    for (StepperUnit *unit : units) {
        if (unit->forgetFreeRun() && !m_runningAtLoss.contains(unit))
            m_runningAtLoss << unit;
    }
}

// A drive that ran at a free speed when the port went may run on on a board
// that stayed powered: at the return it is halted as at start-up, the loads
// that locked regulators hold kept. During a test the experiment decides.
void Instrument::haltDrivesRunningAtLoss()
{
    const QList<QPointer<StepperUnit>> units = std::exchange(m_runningAtLoss, {});
    if (m_state == Running || m_connectionLost)
        return;
    QStringList halted;
    QList<StepperUnit *> haltedUnits;
    for (StepperUnit *unit : units) {
        if (unit && unit->haltFreeRun()) {
            halted << unit->name();
            haltedUnits << unit;
        }
    }
    if (halted.isEmpty())
        return;
    qWarning().noquote() << Q_FUNC_INFO
                         << tr("Связь с прибором %1 восстановлена: приводы, двигавшиеся до потери связи, "
                               "остановлены (%2)")
                                .arg(m_name, halted.join(QStringLiteral(", ")));
    emit drivesHaltedAtReturn(haltedUnits);
}

void Instrument::markReadingsStale()
{
    m_staleMark = InstrumentFunction::readCount();
}

bool Instrument::readingsFresh() const
{
    return readingsFreshSince(0);
}

bool Instrument::readingsFreshSince(quint64 mark) const
{
    if (m_identityDoubtful)
        return false;
    const quint64 after = qMax(mark, m_staleMark);
    for (const InstrumentFunction *function :
         findChildren<InstrumentFunction *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!function->isPolling())
            continue;
        if (!function->readSince(after) || !function->readWithin(function->currentWindowMs()))
            return false;
    }
    return true;
}

bool Instrument::awaitFreshReadings()
{
    m_awaitingReadings = !readingsFresh();
    return !m_awaitingReadings;
}

void Instrument::doubtIdentity()
{
    if (m_connectionLost || m_silent)
        return;
    // The board that answers next may have restarted meanwhile: what it
    // reads counts once its identity register shows it is the same.
    if (!m_identityDoubtful && m_state == Running) {
        setIdentityDoubtful(true);
        checkIdentity();
    }
}

void Instrument::setIdentityDoubtful(bool doubtful)
{
    m_identityDoubtful = doubtful;
    m_client->holdCommands(doubtful && !m_connectionLost);
}

void Instrument::onTransmissionUnanswered(qint64 sentAtMs)
{
    if (m_connectionLost || m_silent)
        return;
    if (m_firstUnansweredAt < 0)
        m_firstUnansweredAt = sentAtMs;
    ++m_unanswered;
    // Judged as a transmission's wait ends, each wait having had the port
    // read: a program kept from running meanwhile takes a reply that came
    // for an answer, and makes no silence of its own.
    const qint64 silentFor = MinibusClient::clockMs() - m_firstUnansweredAt;
    if (m_unanswered < SettingsManager::instance().timeoutCount() || silentFor < SilenceMs)
        return;
    // The port is there, the board is not: the same as a lost port for
    // everything that shows or uses its values.
    qCritical().noquote() << m_name << Q_FUNC_INFO
                          << QStringLiteral("the board answered none of %1 transmissions in a row, for %2 ms")
                                 .arg(m_unanswered)
                                 .arg(silentFor);
    m_silent = true;
    markReadingsStale();
    // The drives may run on behind the silence, as behind a pulled port.
    forgetFreeRunsAtLoss();
    m_silenceProbe->start(qMax(1, config()->pollPeriodPort));
    emit silenceChanged(true);
    emit connectionLostChanged(true);
}

void Instrument::probeSilentBoard()
{
    if (!m_silent || m_connectionLost) {
        m_silenceProbe->stop();
        return;
    }
    if (m_identityPending)
        return;
    InstrumentRequest *request = m_client->sendIdentityRead();
    if (!request || request->isFinished())
        return;
    m_identityPending = true;
    connect(request, &InstrumentRequest::finished, this, [this, request] {
        request->deleteLater();
        m_identityPending = false;
        if (request->error() == InstrumentRequest::NoError && !request->result().isEmpty())
            onBoardAnswered();
    });
}

void Instrument::onReplyHeard()
{
    m_unanswered = 0;
    m_firstUnansweredAt = -1;
}

void Instrument::onBoardAnswered()
{
    onReplyHeard();
    if (!m_silent)
        return;
    qWarning().noquote() << m_name << Q_FUNC_INFO << "the board answers again";
    m_silent = false;
    m_silenceProbe->stop();
    // Only what is read from now on counts.
    markReadingsStale();
    emit silenceChanged(false);
    if (!m_connectionLost) {
        emit connectionLostChanged(false);
        haltDrivesRunningAtLoss();
    }
}

void Instrument::onFunctionRead()
{
    if (m_identityDoubtful)
        checkIdentity();
    onBoardAnswered();
    if (m_awaitingReadings && readingsFresh()) {
        m_awaitingReadings = false;
        emit readingsRefreshed();
    }
    emit readingTaken();
}

bool Instrument::hardReset()
{
    InstrumentRequest *request =
        m_client->sendSimpleCommand(ControllerCommand::word(ControllerCommand::HardReset));
    if (!request || request->isFinished())
        return false;
    connect(request, &InstrumentRequest::finished, request, &QObject::deleteLater);
    return true;
}

bool Instrument::identify()
{
    InstrumentRequest *request = m_client->sendSimpleCommand(ControllerCommand::word(ControllerCommand::GetID));
    if (!request || request->isFinished())
        return false;
    ++m_identitiesGiven;
    connect(request, &InstrumentRequest::finished, this, [this, request] {
        request->deleteLater();
        --m_identitiesGiven;
        // Unanswered, it may not have reached the board: its register says
        // nothing until it shows the address. One merged into a twin is told
        // by the twin.
        if (request->error() != InstrumentRequest::Duplicate)
            m_identityUnsure = request->error() != InstrumentRequest::NoError;
        if (m_identitiesGiven == 0 && std::exchange(m_identityAskedAgain, false))
            checkIdentity();
    });
    return true;
}

bool Instrument::checkIdentity()
{
    if (m_identityPending)
        return true;
    InstrumentRequest *request = m_client->sendIdentityRead();
    if (!request || request->isFinished())
        return false;
    m_identityPending = true;
    connect(request, &InstrumentRequest::finished, this, [this, request] {
        request->deleteLater();
        m_identityPending = false;
        const QVector<quint16> words = request->result();
        if (request->error() != InstrumentRequest::NoError || words.isEmpty())
            return; // asked again at the next answer while in doubt
        const bool kept = (words.first() & 0xFF) == address();
        if (!kept && (m_identitiesGiven > 0 || m_identityUnsure)) {
            // Read before the board was given its identity (the GetID queued
            // after the read went out, or left unanswered on a slow bus): a 0
            // is a board not identified yet, not one that restarted. Read
            // again once a GetID has been carried out.
            qDebug().noquote() << m_name << Q_FUNC_INFO << "the identity register reads" << words.first()
                               << "before the board was given its identity: read again after it";
            m_identityAskedAgain = true;
            if (m_identitiesGiven == 0)
                identify();
            return;
        }
        if (kept)
            m_identityUnsure = false;
        if (!kept) {
            qWarning().noquote() << m_name << Q_FUNC_INFO << "the identity register reads" << words.first()
                                 << ": the board has restarted";
            // What waited for the identity was asked of the board that is
            // gone: it is not sent, once those who hear of the restart have
            // queued what they send the new board.
            const QList<InstrumentRequest *> held = m_client->heldCommands();
            setIdentityDoubtful(false);
            emit identityRead(false);
            m_client->withhold(held);
            // Known again from here on.
            identify();
        } else {
            setIdentityDoubtful(false);
            emit identityRead(true);
        }
        if (m_awaitingReadings && readingsFresh()) {
            m_awaitingReadings = false;
            emit readingsRefreshed();
        }
    });
    return true;
}

void Instrument::unsubscribeAll()
{
    ++m_pollsDropped;
    m_units.cellVolumeter->unsubscribeAll();
    m_units.poreVolumeter->unsubscribeAll();
    m_units.loadFrame->unsubscribeAll();
    m_units.shearDevice->unsubscribeAll();
    m_units.auxDevices->unsubscribeAll();
}

QList<StepperUnit *> Instrument::drives() const
{
    return {m_units.loadFrame, m_units.shearDevice, m_units.cellVolumeter, m_units.poreVolumeter};
}

void Instrument::stopAll()
{
    const QList<StepperUnit *> units = drives();
    for (StepperUnit *unit : units) {
        unit->unlock();
        unit->stop();
    }
}

QStringList Instrument::haltFreeDrives(std::function<void(const QStringList &moving)> wereMoving)
{
    const QList<StepperUnit *> units = drives();
    if (wereMoving) {
        struct Reads
        {
            int left = 0;
            QStringList moving;
            std::function<void(const QStringList &)> done;
        };
        auto reads = std::make_shared<Reads>();
        reads->done = std::move(wereMoving);
        // Queued before the stops: the board answers in the order asked, so
        // each read finds the drive as the stop will. Units on one drive (a
        // board with one loading axis) name it once, by the first of them.
        QSet<int> asked;
        for (StepperUnit *unit : units) {
            Stepper *stepper = unit->stepper();
            if (!stepper || asked.contains(stepper->functionIndex()))
                continue;
            asked.insert(stepper->functionIndex());
            const QString name = unit->name();
            const auto answered = [reads, stepper, name](int error) {
                if (error == InstrumentRequest::NoError && stepper->runsFree())
                    reads->moving << name;
                if (--reads->left == 0)
                    reads->done(reads->moving);
            };
            if (stepper->readStatus(answered))
                ++reads->left;
        }
        if (reads->left == 0)
            QMetaObject::invokeMethod(this, [reads] { reads->done({}); }, Qt::QueuedConnection);
    }
    QStringList halted;
    for (StepperUnit *unit : units) {
        if (unit->haltFreeRun())
            halted << unit->name();
    }
    return halted;
}

void Instrument::refreshVolumeters()
{
    m_units.cellVolumeter->subscribeStepper(true);
    m_units.poreVolumeter->subscribeStepper(true);
    m_units.cellVolumeter->subscribeStepper(false);
    m_units.poreVolumeter->subscribeStepper(false);
}

void Instrument::updatePollInterval()
{
    const int period = config()->pollPeriodPort;
    qDebug().noquote() << m_name << Q_FUNC_INFO << period;
    m_units.loadFrame->setPollInterval(period);
    m_units.shearDevice->setPollInterval(period);
    m_units.cellVolumeter->setPollInterval(period);
    m_units.poreVolumeter->setPollInterval(period);
    m_units.auxDevices->setPollInterval(period);
}

QString Instrument::makeName(quint8 address, MinibusClient *minibusClient)
{
    return QStringLiteral("INSTR%1@%2").arg(address).arg(minibusClient ? minibusClient->portName() : QString());
}

InstrumentAddress Instrument::parseName(const QString &name)
{
    const QStringList parts = name.mid(5).split(QLatin1Char('@'));
    InstrumentAddress result;
    bool ok = false;
    result.address = parts.value(0).toInt(&ok);
    if (!ok)
        result.address = 0;
    result.portName = parts.value(1);
    return result;
}

QString Instrument::errorTypeName(ErrorType type)
{
    switch (type) {
    case CommunicationErrorType: return QStringLiteral("CommunicationError");
    case MechanicalErrorType: return QStringLiteral("MechanicalError");
    case UnknownErrorType: return QStringLiteral("UnknownError");
    default: return QStringLiteral("Undefiend");
    }
}

OverloadWatchedUnit *Instrument::loadFrameWatch() const
{
    return m_units.loadFrame;
}

OverloadWatchedUnit *Instrument::shearDeviceWatch() const
{
    return m_units.shearDevice;
}

LoadFrame *Instrument::overloadedUnit() const
{
    return qobject_cast<LoadFrame *>(m_overloadedUnit.data());
}

void Instrument::onUnitError(int error)
{
    ErrorType type;
    const char *text;
    switch (error) {
    case SensorUnit::CommunicationError:
        type = CommunicationErrorType;
        text = "Communication Error";
        break;
    case SensorUnit::OverloadError:
        type = MechanicalErrorType;
        text = "Overload Error";
        break;
    case SensorUnit::EndstopError:
        type = MechanicalErrorType;
        text = "Unexpected endstop Error";
        break;
    default:
        type = UnknownErrorType;
        text = "Unknown Error";
        break;
    }
    qCritical().noquote() << m_name << " Instrument::onUnitError():" << text;
    if (error == SensorUnit::OverloadError)
        m_overloadedUnit = qobject_cast<LoadFrame *>(sender());
    else if (type == MechanicalErrorType)
        m_overloadedUnit.clear();
    emit errorOccured(type);
    // An overload stop leaves the polls on: the force is watched and shown
    // falling as the frame backs off, and a second overload is caught.
    if (error != SensorUnit::OverloadError)
        unsubscribeAll();
    if (m_state != Running)
        setState(Failed);
}
