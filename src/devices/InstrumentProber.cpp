/*
 * Walks the configured ports and addresses with two cursors and probes them as a chain: the end of
 * the GetID write starts the identity read, and the end of the read moves the cursors on. A
 * finished reply, a dropped reply and the guard timer all meet in endStep, which lets through just
 * the first of them for the open step. A failure at any point skips the rest of that address, so
 * one silent board costs time but does not end the scan.
 */
#include "InstrumentProber.h"

#include "ClientManager.h"
#include "ControllerProtocol.h"
#include "Instrument.h"
#include "MinibusClient.h"

#include <QDebug>

namespace {

const int StepsPerAddress = 2; // the GetID write and the identity read

// How long a probe request may take at the most: the requests already queued
// on the port, the one in progress and the probe's own each use up all their
// transmissions, every transmission waiting out the write delay, the request
// timer, the response timer and the spell for a late reply after it.
int stepGuardMs(const MinibusClient *client)
{
    // A configured count of zero still counts as one transmission; a guard of 0 ms would end the
    // step before the board could answer.
    const int transmissions = qMax(1, SettingsManager::instance().timeoutCount());
    const int worstRequestMs = transmissions
        * (MinibusClient::WriteDelayMs + MinibusClient::RequestTimeoutMs + client->responseTimeout()
           + qMax(int(MinibusClient::ResendDelayMs), client->lateReplySpell()));
    // With 3 requests queued and a worst case of 1000 ms each, the guard is (3 + 2) * 1000 = 5000
    // ms.
    return (client->queueSize() + 2) * worstRequestMs;
}

} // namespace

InstrumentProber::InstrumentProber()
    : QObject(nullptr)
    , m_targets(SettingsManager::instance().probeAddresses())
{
    // Set in the body because the cursor is declared before the map and so is initialized before
    // it. At the end position, currentPort() and currentAddress() give an empty name and 0.
    m_portCursor = m_targets.cend();
    for (const QList<int> &addresses : qAsConst(m_targets))
        m_totalSteps += StepsPerAddress * addresses.size();
    m_stepGuard.setSingleShot(true);
    connect(&m_stepGuard, &QTimer::timeout, this, &InstrumentProber::onStepGuardTimeout);
}

void InstrumentProber::scan()
{
    if (m_running) {
        qDebug() << Q_FUNC_INFO << "a scan is already running";
        return;
    }
    m_running = true;
    m_found.clear();
    m_progress = 0;
    m_doneSteps = 0;
    emit progressChanged(m_progress);
    // Without a configured address the scan ends inside this call, so receivers must be connected
    // before scan() is called.
    if (!firstTarget()) {
        finish();
        return;
    }
    probeNext();
}

bool InstrumentProber::firstTarget()
{
    m_portCursor = m_targets.cbegin();
    while (m_portCursor != m_targets.cend() && m_portCursor.value().isEmpty())
        ++m_portCursor;
    m_addressCursor = 0;
    m_addressSteps = 0;
    return m_portCursor != m_targets.cend();
}

// Must be called with the port cursor on a port, not at the end.
bool InstrumentProber::nextTarget()
{
    ++m_addressCursor;
    m_addressSteps = 0;
    // A loop, because ports with an empty list are passed over too: with A = {1, 2}, B = {} and C
    // = {5}, the step after address 2 goes through B and stops at 5.
    while (m_addressCursor >= m_portCursor.value().size()) {
        ++m_portCursor;
        if (m_portCursor == m_targets.cend())
            return false;
        m_addressCursor = 0;
    }
    return true;
}

QString InstrumentProber::currentPort() const
{
    return m_portCursor == m_targets.cend() ? QString() : m_portCursor.key();
}

int InstrumentProber::currentAddress() const
{
    return m_portCursor == m_targets.cend() ? 0 : m_portCursor.value().value(m_addressCursor);
}

void InstrumentProber::probeNext()
{
    if (!m_running)
        return;
    MinibusClient *client = ClientManager::instance().client(currentPort());
    if (!client) {
        // A configured port without a client: its addresses are skipped one
        // by one, from the event loop.
        finishAddress();
        return;
    }
    qDebug() << Q_FUNC_INFO << "port =" << currentPort() << " instr =" << currentAddress();
    // Worked out before the write is queued, since stepGuardMs already adds the probe's own
    // request to the queue size.
    const int guardMs = stepGuardMs(client);
    MinibusReply *reply = client->write(quint8(currentAddress()), ControllerRegister::Cmd,
                                        {ControllerCommand::word(ControllerCommand::GetID)});
    awaitStep(reply, WriteStep);
    // Starting the guard after awaitStep is in time: even a reply that has finished already ends
    // its step from the event loop, so endStep stops a timer that is running.
    m_stepGuard.start(guardMs);
}

void InstrumentProber::awaitStep(MinibusReply *reply, StepKind kind)
{
    // Each handler below keeps this number, so a signal from step 4 that comes while step 5 is
    // open is told apart and dropped.
    const int step = ++m_step;
    m_stepOpen = true;
    m_stepKind = kind;
    if (reply->isFinished()) {
        // Its finished() has gone already: the step ends from the event loop.
        const int error = reply->error();
        // Error and data are copied here so that the queued call does not need the reply to exist
        // any longer.
        const MinibusDataUnit response = reply->dataUnit();
        QMetaObject::invokeMethod(
            this, [this, step, kind, error, response] { endStep(step, kind, error, response); }, Qt::QueuedConnection);
        return;
    }
    connect(reply, &MinibusReply::finished, this,
            [this, step, kind, reply] { endStep(step, kind, reply->error(), reply->dataUnit()); });
    // A reply released without finishing ends its step as a failed one.
    connect(reply, &QObject::destroyed, this,
            [this, step, kind] { endStep(step, kind, MinibusReply::PortError, MinibusDataUnit()); });
}

void InstrumentProber::onStepGuardTimeout()
{
    if (!m_stepOpen)
        return;
    qWarning() << Q_FUNC_INFO << "port" << currentPort() << "address" << currentAddress()
               << "no answer within the bus client's time-outs: not found";
    // Closes the step under its own number; an answer that comes later finds it ended and changes
    // nothing.
    endStep(m_step, m_stepKind, MinibusReply::ResponseTimeoutError, MinibusDataUnit());
}

void InstrumentProber::endStep(int step, StepKind kind, int error, const MinibusDataUnit &response)
{
    if (!m_running || !m_stepOpen || step != m_step)
        return;
    // Closed before the handler runs, because the handler may open the next step; clearing the
    // flag afterwards would shut that new step and stall the scan.
    m_stepOpen = false;
    m_stepGuard.stop();
    if (kind == WriteStep)
        onWriteRequestFinished(error, response);
    else
        onReadRequestFinished(error, response);
}

void InstrumentProber::onWriteRequestFinished(int error, const MinibusDataUnit &response)
{
    advanceProgress();
    // Looked up again for each step, as the port may have lost its client since the write.
    MinibusClient *client = ClientManager::instance().client(currentPort());
    if (error != MinibusReply::NoError || !client || !response.isValid() || response.isException()) {
        finishAddress();
        return;
    }
    const int guardMs = stepGuardMs(client);
    MinibusReply *reply = client->read(response.address(), ControllerRegister::IData, 1);
    awaitStep(reply, ReadStep);
    m_stepGuard.start(guardMs);
}

void InstrumentProber::onReadRequestFinished(int error, const MinibusDataUnit &response)
{
    advanceProgress();
    // An exception answer carries no identity: the address is not found.
    const QVector<quint16> words = response.data();
    if (error == MinibusReply::NoError && response.isValid() && !response.isException() && !words.isEmpty()
        && (words.first() & 0xFF) == currentAddress()) {
        MinibusClient *client = ClientManager::instance().client(currentPort());
        if (client)
            m_found << Instrument::makeName(quint8(currentAddress()), client);
    }
    finishAddress();
}

void InstrumentProber::finishAddress()
{
    // Tops the address up to its two steps: 2 when the port has no client, 1 after a failed write,
    // 0 after a read, which emits nothing.
    advanceProgress(StepsPerAddress - m_addressSteps);
    if (!nextTarget()) {
        finish();
        return;
    }
    // Queued so that a long run of skipped addresses does not nest one call inside another.
    QMetaObject::invokeMethod(this, &InstrumentProber::probeNext, Qt::QueuedConnection);
}

void InstrumentProber::advanceProgress(int steps)
{
    if (steps <= 0)
        return;
    m_addressSteps += steps;
    m_doneSteps += steps;
    // Whole percent, rounded down: 7 of 12 steps give 58, and 12 of 12 give exactly 100.
    m_progress = m_totalSteps > 0 ? 100 * m_doneSteps / m_totalSteps : 0;
    emit progressChanged(m_progress);
}

void InstrumentProber::finish()
{
    // The state is cleared before the signal, so a receiver may call scan() again straight from
    // scanFinished.
    m_running = false;
    m_stepOpen = false;
    m_stepGuard.stop();
    emit scanFinished();
}
