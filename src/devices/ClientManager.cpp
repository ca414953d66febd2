/*
 * Brings the client list in line with the ports found by each scan, dropping clients of vanished
 * ports before adding those of new ones. Error handling and the removal of unused clients go
 * through the same removeClient() path, and a dropped client is found again through its QObject
 * parent. The mutex guards m_clients and is released before signals are emitted.
 */
#include "ClientManager.h"

#include "MinibusClient.h"
#include "SerialPorts.h"
#include "SettingsManager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

namespace {
const int RescanDelayMs = 500;
}

ClientManager &ClientManager::instance()
{
    static ClientManager manager;
    return manager;
}

ClientManager::ClientManager()
    : QObject(nullptr)
{
}

ClientManager::~ClientManager()
{
    qDebug() << Q_FUNC_INFO << "~ClientManager";
}

void ClientManager::setPortNameSource(PortNameSource source)
{
    m_portNameSource = std::move(source);
}

bool ClientManager::isSkippedPort(const QString &portName)
{
    // Matches anywhere in the name, so "/dev/ttyS0" is skipped as well as "ttyS0".
    return portName.contains(QLatin1String("ttyS0")) || portName.contains(QLatin1String("NULL"));
}

void ClientManager::scan()
{
    qDebug() << Q_FUNC_INFO << "Порты: ";
    const QStringList systemPorts = m_portNameSource ? m_portNameSource() : SerialPorts::availablePortNames();
    QStringList available;
    int number = 0;
    for (const QString &port : systemPorts) {
        QString line = QStringLiteral("%1. %2").arg(++number).arg(port);
        if (isSkippedPort(port))
            line += QStringLiteral(" - пропускаем!!!");
        else if (!available.contains(port))
            available << port;
        qDebug().noquote() << Q_FUNC_INFO << line;
    }
    // A copy, because the loops below change m_clients. With A and B registered and B and C
    // available, A is removed, C is added and B is left untouched. The copy stays good for the
    // second loop, since a port removed by the first is not in available.
    const QStringList registered = portNames();
    qInfo() << Q_FUNC_INFO << "[ClientManager] AvaliablePortNames" << available;
    qInfo() << Q_FUNC_INFO << "[ClientManager] RegisteredPortNames" << registered;

    for (const QString &port : registered) {
        if (!available.contains(port))
            removeClient(port);
    }
    for (const QString &port : available) {
        if (!registered.contains(port))
            addClient(port);
    }
    emit scanFinished();
}

// The caller must hold m_mutex: m_clients is read here without locking, and locking again would
// deadlock because the mutex is not recursive.
MinibusClient *ClientManager::detachedClient(const QString &portName) const
{
    const QList<MinibusClient *> children = findChildren<MinibusClient *>(QString(), Qt::FindDirectChildrenOnly);
    for (MinibusClient *candidate : children) {
        if (candidate->portName() == portName && !m_clients.contains(candidate))
            return candidate;
    }
    return nullptr;
}

void ClientManager::addClient(const QString &portName)
{
    // client() takes the mutex itself, so this check has to come before the lock below.
    if (client(portName)) {
        qDebug() << Q_FUNC_INFO << portName << "already has a client";
        return;
    }
    const SettingsManager &settings = SettingsManager::instance();
    MinibusClient *newClient = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        newClient = detachedClient(portName);
    }
    if (newClient) {
        // The port came back: its former client (and the instruments built on
        // it) carry on, the port opening on the next request.
        if (newClient->isDumpingEnabled() != settings.enableDumpingProtocol())
            newClient->setDumpingEnabled(settings.enableDumpingProtocol());
    } else {
        newClient = new MinibusClient(portName, settings.enableDumpingProtocol(), settings.timeoutCount(), this);
    }
    if (!newClient->isAvailable()) {
        newClient->deleteLater();
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_clients.append(newClient);
    }
    // Emitted after the lock is released, so a directly connected slot can call the getters
    // without deadlocking.
    emit clientAdded(newClient);
}

void ClientManager::removeClient(const QString &portName)
{
    MinibusClient *removed = client(portName);
    if (!removed)
        return;
    removed->disconnectDevice();
    {
        QMutexLocker lock(&m_mutex);
        m_clients.removeOne(removed);
    }
    // The pointer is still valid for the slots, since the client has only left the list.
    emit clientRemoved(removed);
}

MinibusClient *ClientManager::client(const QString &portName) const
{
    QMutexLocker lock(&m_mutex);
    for (MinibusClient *candidate : m_clients) {
        if (candidate->portName() == portName)
            return candidate;
    }
    return nullptr;
}

QStringList ClientManager::portNames() const
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (MinibusClient *candidate : m_clients)
        names << candidate->portName();
    return names;
}

int ClientManager::clientCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_clients.size();
}

MinibusClient *ClientManager::clientAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    // The range check and the access share one lock, so the list cannot shrink between them.
    return index >= 0 && index < m_clients.size() ? m_clients.at(index) : nullptr;
}

QList<MinibusClient *> ClientManager::clients() const
{
    QMutexLocker lock(&m_mutex);
    // Returns a copy of the list, which the caller can walk without the lock while clients are
    // added or removed.
    return m_clients;
}

void ClientManager::rescanOnError(const QString &portName)
{
    if (MinibusClient *failed = client(portName))
        failed->disconnectDevice();
    // Dropped before the delayed scan, so that scan sees the port as unregistered and, if it is
    // present again, addClient() takes the same client back.
    removeClient(portName);
    QTimer::singleShot(RescanDelayMs, this, &ClientManager::scan);
    // Listeners hear scanFinished twice: now, and again when the delayed scan ends.
    emit scanFinished();
}

// Works on a registered client and keeps it in the list, so clientRemoved and clientAdded are not
// emitted. After a failed attempt the client is still registered, and a later call can find it and
// try again.
void ClientManager::reconnectClient(const QString &portName)
{
    MinibusClient *reconnected = client(portName);
    if (!reconnected)
        return;
    reconnected->disconnectDevice();
    // Reported only when the port really opens again: a device that is still
    // gone is tried again by whoever asked (the reconnection retry timer).
    if (!reconnected->isAvailable() || !reconnected->connectDevice()) {
        qDebug() << Q_FUNC_INFO << portName << "the port does not open yet";
        return;
    }
    emit clientReconnected(reconnected);
    emit reconnected->clientReconnected();
}

void ClientManager::removeUnused()
{
    // Walks a copy, because removeClient() takes entries out of m_clients during the loop.
    const QList<MinibusClient *> all = clients();
    for (MinibusClient *candidate : all) {
        if (candidate->userCount() < 1)
            removeClient(candidate->portName());
    }
}
