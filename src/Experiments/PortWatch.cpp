/*
 * Turns reports about the port and the instrument's board into one sequence for the owner: hold
 * the chains, tell their logs, then let the quiet spell run once the connection is back. m_lost
 * follows the port and m_silent the board; they are kept apart so that a silence caused by a lost
 * port gets no message of its own. The owner has to supply the quiet spell timer and the changed
 * callback, as both are used without a check.
 */
#include "PortWatch.h"

#include "ExperimentChain.h"
#include "Instrument.h"
#include "Logger.h"
#include "RestoreManager.h"

#include <QTimer>

PortWatch::PortWatch(Owner owner, QObject *parent)
    : QObject(parent)
    , m_owner(std::move(owner))
{
}

void PortWatch::listen()
{
    RestoreManager &restore = RestoreManager::instance();
    connect(&restore, &RestoreManager::clientError, this, &PortWatch::onPortError);
    connect(&restore, &RestoreManager::clientReconnected, this, &PortWatch::onPortReconnected);
    connect(this, &PortWatch::reconnectionRequested, &restore, &RestoreManager::onClientReconnectionRequested);
    if (Instrument *instrument = m_owner.instrument()) {
        connect(instrument, &Instrument::silenceChanged, this, &PortWatch::onSilenceChanged);
        // Takes over the present state: a board that is already silent here is not announced as
        // falling silent, because onSilenceChanged() ignores an unchanged state.
        m_silent = instrument->isSilent();
    }
}

void PortWatch::tellRunningChains(const QString &text, bool warning)
{
    for (ExperimentChain *chain : qAsConst(m_owner.chains)) {
        if (!runs(chain) || !chain->logger())
            continue;
        if (warning)
            chain->logger()->warning(text);
        else
            chain->logger()->info(text);
    }
}

void PortWatch::onSilenceChanged(bool silent)
{
    if (silent == m_silent)
        return;
    m_silent = silent;
    const QString name = m_owner.instrumentName();
    if (silent) {
        m_owner.quietSpell->stop();
        // This class only sets the flag and does not clear it when the connection returns; there
        // it marks the readings stale and starts the quiet spell.
        for (ExperimentChain *chain : qAsConst(m_owner.chains))
            chain->setConnectionLost(true);
        // A port that went says so itself.
        if (!m_lost)
            tellRunningChains(tr("Прибор %1 не отвечает. Запись данных приостановлена до восстановления связи.")
                                  .arg(name),
                              true);
    } else if (Instrument *instrument = m_owner.instrument(); !m_lost && instrument && !instrument->isConnectionLost()) {
        // Not when the silence ends because the port went.
        tellRunningChains(tr("Прибор %1 снова отвечает. Запись данных продолжится после опроса датчиков.").arg(name),
                          false);
        instrument->markReadingsStale();
        m_owner.quietSpell->start();
    }
    // Unlike changed, this callback may be left empty.
    if (m_owner.silenceChanged)
        m_owner.silenceChanged(silent);
}

bool PortWatch::isOwnPort(const QString &portName) const
{
    // Without the check for an empty name, a report that names no port would match an instrument
    // whose name yields none.
    return !portName.isEmpty() && portName == Instrument::parseName(m_owner.instrumentName()).portName;
}

bool PortWatch::runs(const ExperimentChain *chain) const
{
    return !chain->isIdle() && !chain->isFinished();
}

void PortWatch::onPortError(const QString &portName)
{
    if (!isOwnPort(portName))
        return;
    m_owner.quietSpell->stop();
    // The last values read before the port went stay frozen in the process
    // variables: the operations store and decide nothing on them until the
    // port is back and the sensors have been read again.
    for (ExperimentChain *chain : qAsConst(m_owner.chains))
        chain->setConnectionLost(true);
    if (!m_lost)
        tellRunningChains(
            tr("Потеряна связь с портом %1. Запись данных приостановлена до восстановления связи.").arg(portName),
            true);
    // Set after the message, which belongs to the first error of a loss. A repeated error still
    // calls changed(true) and requests a reconnection.
    m_lost = true;
    m_owner.changed(true);
    emit reconnectionRequested(portName);
}

void PortWatch::onPortReconnected(const QString &portName)
{
    if (!isOwnPort(portName))
        return;
    if (m_lost)
        tellRunningChains(tr("Порт %1 снова доступен. Запись данных продолжится после опроса датчиков.").arg(portName),
                          false);
    m_lost = false;
    // Only what is read from now on counts.
    if (Instrument *instrument = m_owner.instrument())
        instrument->markReadingsStale();
    m_owner.quietSpell->start();
    m_owner.changed(false);
}
