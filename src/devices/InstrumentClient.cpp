#include "InstrumentClient.h"

#include "ControllerProtocol.h"
#include "InstrumentRequest.h"
#include "MinibusClient.h"
#include "SettingsManager.h"

#include <QDebug>
#include <QStringList>

namespace {

bool isSetCommand(const InstrumentRequest *request)
{
    return qobject_cast<const SetCommandRequest *>(request) != nullptr;
}

bool isGetId(const InstrumentRequest *request)
{
    return qobject_cast<const SimpleCommandRequest *>(request)
           && ControllerCommand::codeOf(request->command()) == ControllerCommand::GetID;
}

bool isRead(const InstrumentRequest *request)
{
    return qobject_cast<const GetCommandRequest *>(request) != nullptr;
}

bool isDriveStop(const InstrumentRequest *request)
{
    return qobject_cast<const SimpleCommandRequest *>(request)
           && ControllerCommand::codeOf(request->command()) == ControllerCommand::StepperStop;
}

// Leaves the board's state as it is: a read, the identity, a drive's stop.
bool leavesStateAsItIs(const InstrumentRequest *request)
{
    if (qobject_cast<const GetCommandRequest *>(request) || qobject_cast<const IdentityReadRequest *>(request)
        || isGetId(request))
        return true;
    return isDriveStop(request);
}

} // namespace

InstrumentClient::InstrumentClient(quint8 address, MinibusClient *minibusClient, QObject *parent)
    : QObject(parent), m_address(address), m_minibusClient(minibusClient)
{
    if (m_minibusClient)
        m_minibusClient->setResponseTimeout(SettingsManager::instance().timeout());
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(watchdogInterval);
    connect(&m_watchdog, &QTimer::timeout, this, &InstrumentClient::tolkatelQueue);
}

InstrumentClient::~InstrumentClient()
{
    // Leave the port's set-command gate, as its holder or as a waiter.
    if (m_minibusClient)
        m_minibusClient->setCommandGate().release(this);
    // The requests still waiting or running are children and go with the client.
}

InstrumentRequest *InstrumentClient::sendSimpleCommand(quint16 command)
{
    return enqueue(new SimpleCommandRequest(command, m_nextRequestNumber++));
}

InstrumentRequest *InstrumentClient::sendGetCommand(quint16 command, quint16 reg)
{
    return enqueue(new GetCommandRequest(command, reg, m_nextRequestNumber++));
}

InstrumentRequest *InstrumentClient::sendSetCommand(quint16 command, quint16 reg, const QVariant &value)
{
    return enqueue(new SetCommandRequest(command, reg, value, m_nextRequestNumber++));
}

InstrumentRequest *InstrumentClient::sendIdentityRead()
{
    return enqueue(new IdentityReadRequest(m_nextRequestNumber++));
}

void InstrumentClient::holdCommands(bool hold)
{
    if (hold == m_commandsHeld)
        return;
    m_commandsHeld = hold;
    if (!hold && m_state == Busy && !m_running)
        QTimer::singleShot(0, this, &InstrumentClient::processQueue);
}

QList<InstrumentRequest *> InstrumentClient::heldCommands() const
{
    QList<InstrumentRequest *> held;
    if (!m_commandsHeld)
        return held;
    for (InstrumentRequest *waiting : m_queue) {
        if (!leavesStateAsItIs(waiting))
            held << waiting;
    }
    return held;
}

void InstrumentClient::withhold(const QList<InstrumentRequest *> &requests)
{
    for (InstrumentRequest *request : requests) {
        if (!m_queue.removeOne(request))
            continue;
        emit queueSizeChanged(m_queue.size());
        request->withhold();
    }
}

void InstrumentClient::putFirst(int functionIndex, bool on)
{
    int &holders = m_putFirst[functionIndex];
    holders = on ? holders + 1 : qMax(0, holders - 1);
    if (holders == 0)
        m_putFirst.remove(functionIndex);
}

int InstrumentClient::overtakingIndex() const
{
    for (int i = 0; i < m_queue.size(); ++i) {
        const InstrumentRequest *request = m_queue.at(i);
        if (request->goesFirst()) {
            // Reads put first take turns with the others' reads that wait.
            if (i > 0 && m_readWentFirst && isRead(request))
                return -1;
            return i;
        }
        if (!isRead(request))
            return -1;
    }
    return -1;
}

int InstrumentClient::nextIndex() const
{
    if (!m_commandsHeld) {
        if (m_queue.isEmpty())
            return -1;
        return qMax(0, overtakingIndex());
    }
    int first = -1;
    for (int i = 0; i < m_queue.size(); ++i) {
        // A GetID queued before the read goes first: the read compares the
        // register with the address that GetID gives, and before it a board
        // never given its identity reads 0, as one that restarted.
        if (qobject_cast<const IdentityReadRequest *>(m_queue.at(i)) || isGetId(m_queue.at(i)))
            return i;
        if (first < 0 && leavesStateAsItIs(m_queue.at(i)))
            first = i;
    }
    return first;
}

bool InstrumentClient::isQueued(quint16 command, quint16 reg) const
{
    if (!SettingsManager::instance().avoidIdenticalRequest())
        return false;
    for (const InstrumentRequest *waiting : m_queue) {
        if (waiting->command() == command && waiting->registerAddress() == reg)
            return true;
    }
    return false;
}

bool InstrumentClient::isWaiting(const InstrumentRequest *request) const
{
    return request && request->parent() == this && !request->isFinished() && request != m_running.data();
}

QString InstrumentClient::stateName(int state)
{
    static const QStringList names{QStringLiteral("Idle"), QStringLiteral("Busy")};
    return names.value(state);
}

QString InstrumentClient::communicationStateName(int state)
{
    static const QStringList names{QStringLiteral("OK"), QStringLiteral("Error")};
    return names.value(state);
}

int InstrumentClient::queuePlace(const InstrumentRequest *request) const
{
    if (!isDriveStop(request))
        return m_queue.size();
    // A stop goes out before the sensor reads that wait: each of them would
    // let the drive run on for one more transaction (seconds on a busy
    // machine). Never before a command: the run it stops may still wait.
    int place = m_queue.size();
    while (place > 0 && qobject_cast<const GetCommandRequest *>(m_queue.at(place - 1)))
        --place;
    return place;
}

InstrumentRequest *InstrumentClient::enqueue(InstrumentRequest *request)
{
    request->setParent(this);

    // GetID and the identity read belong to no function.
    const bool ofFunction = !isGetId(request) && !qobject_cast<const IdentityReadRequest *>(request);
    request->setGoesFirst(ofFunction && isPutFirst(ControllerCommand::indexOf(request->command())));

    for (InstrumentRequest *waiting : qAsConst(m_queue)) {
        if (waiting->isSame(request)) {
            // The twin runs in its place, and as early.
            if (request->goesFirst())
                waiting->setGoesFirst(true);
            // Not queued: it ends once its twin has run in its place (after the
            // twin's own receivers), with the twin's answer.
            connect(waiting, &InstrumentRequest::finished, request, [waiting, request] {
                const int error = waiting->error();
                const QVector<quint16> result = waiting->result();
                QMetaObject::invokeMethod(
                    request, [request, error, result] { request->finishAsDuplicate(error, result); },
                    Qt::QueuedConnection);
            });
            return request;
        }
    }

    m_queue.insert(queuePlace(request), request);
    emit queueSizeChanged(m_queue.size());

    if (m_state == Idle) {
        setState(Busy);
        QTimer::singleShot(0, this, &InstrumentClient::processQueue);
    }
    return request;
}

void InstrumentClient::processQueue()
{
    if (m_running) {
        // A request is under way; its end runs the queue on. A gate handed
        // over meanwhile is not kept for after it.
        passOnSetGate();
        return;
    }
    // A set request deleted before it ended holds the gate no longer.
    releaseSetGate();

    if (m_queue.isEmpty()) {
        passOnSetGate();
        setState(Idle);
        return;
    }
    const int next = nextIndex();
    if (next < 0) {
        passOnSetGate();
        return; // only held commands wait: lifting the doubt runs the queue on
    }

    InstrumentRequest *request = m_queue.at(next);
    if (isSetCommand(request)) {
        if (m_minibusClient) {
            if (!m_minibusClient->setCommandGate().acquire(this, [this] { processQueue(); }))
                return; // another instrument's set command is running on the port
            m_holdsSetGate = true;
        }
    } else {
        passOnSetGate();
    }

    m_readWentFirst = next > 0 && request->goesFirst() && isRead(request);
    m_queue.removeAt(next);
    emit queueSizeChanged(m_queue.size());
    m_watchdog.start();
    m_running = request;
    // A command's next try, after one the board left unanswered, is queued
    // again rather than sent by the bus at once: the board may have
    // restarted, and the try waits for its identity as the first one would.
    if (!leavesStateAsItIs(request) && m_minibusClient && !request->isTriedOnceEach())
        request->setTriedOnceEach(m_minibusClient->retryCount());
    connect(request, &InstrumentRequest::finished, this, [this, request] { onRequestFinished(request); });
    connect(request, &InstrumentRequest::tryUnanswered, this, [this, request] { onTryUnanswered(request); });
    request->execute(m_address, m_minibusClient);
}

void InstrumentClient::onTryUnanswered(InstrumentRequest *request)
{
    if (request != m_running)
        return;
    disconnect(request, nullptr, this, nullptr);
    m_running = nullptr;
    releaseSetGate();
    m_queue.prepend(request);
    emit queueSizeChanged(m_queue.size());
    // Those who hear it may hold the commands for the identity read first.
    emit tryUnanswered();
    processQueue();
}

void InstrumentClient::onRequestFinished(InstrumentRequest *request)
{
    if (request != m_running)
        return;
    disconnect(request, nullptr, this, nullptr);
    m_running = nullptr;
    releaseSetGate();

    const int communication = request->error() == InstrumentRequest::BusError ? Error : OK;
    if (communication != m_communicationState) {
        m_communicationState = communication;
        emit communicationStateChanged(m_communicationState);
    }
    processQueue();
}

void InstrumentClient::tolkatelQueue()
{
    if (m_state != Busy)
        return;
    if (!m_running) {
        // Nothing runs: waiting for the port's set-command gate, or the running
        // request was deleted without ending. Try the queue again.
        processQueue();
        return;
    }

    qDebug() << Q_FUNC_INFO << "Запрос потерян навсегда!";
    // Cut the request off first: an answer that still arrives must not run the
    // queue a second time beside the request that starts now.
    InstrumentRequest *request = m_running;
    disconnect(request, nullptr, this, nullptr);
    m_running = nullptr;
    releaseSetGate();
    request->giveUp();
    processQueue();
}

void InstrumentClient::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(m_state);
}

void InstrumentClient::releaseSetGate()
{
    if (!m_holdsSetGate)
        return;
    m_holdsSetGate = false;
    if (m_minibusClient)
        m_minibusClient->setCommandGate().release(this);
}

void InstrumentClient::passOnSetGate()
{
    if (m_holdsSetGate || !m_minibusClient)
        return;
    SetCommandGate &gate = m_minibusClient->setCommandGate();
    if (gate.holder() == this)
        gate.release(this);
}
