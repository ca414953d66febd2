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
}

bool PortWatch::isOwnPort(const QString &portName) const
{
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
    if (!m_lost) {
        const QString text =
            tr("Потеряна связь с портом %1. Запись данных приостановлена до восстановления связи.").arg(portName);
        for (ExperimentChain *chain : qAsConst(m_owner.chains)) {
            if (runs(chain) && chain->logger())
                chain->logger()->warning(text);
        }
    }
    m_lost = true;
    m_owner.changed(true);
    emit reconnectionRequested(portName);
}

void PortWatch::onPortReconnected(const QString &portName)
{
    if (!isOwnPort(portName))
        return;
    if (m_lost) {
        const QString text = tr("Порт %1 снова доступен. Запись данных продолжится после опроса датчиков.").arg(portName);
        for (ExperimentChain *chain : qAsConst(m_owner.chains)) {
            if (runs(chain) && chain->logger())
                chain->logger()->info(text);
        }
    }
    m_lost = false;
    // Only what is read from now on counts.
    if (Instrument *instrument = m_owner.instrument())
        instrument->markReadingsStale();
    m_owner.quietSpell->start();
    m_owner.changed(false);
}
