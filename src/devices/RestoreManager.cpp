/*
 * Brings serial ports back after a communication error. scan() has to run first, since it fills
 * the lists and connects to the clients' errors. A restorable error marks the port's instruments
 * as lost and starts a try at once, repeated by a timer of that port until its client reports the
 * reconnection. That report ends the timer, clears the mark and rescans the clients.
 */
#include "RestoreManager.h"

#include "ClientManager.h"
#include "Instrument.h"
#include "InstrumentManager.h"
#include "MinibusClient.h"

#include <QDebug>
#include <QSerialPort>
#include <QTimer>

RestoreManager &RestoreManager::instance()
{
    static RestoreManager manager;
    return manager;
}

RestoreManager::RestoreManager()
    : QObject(nullptr)
{
    // The managers it copies from outlive it.
    ClientManager::instance();
    InstrumentManager::instance();
    connect(this, &RestoreManager::clientErrorToQueueRestoreConnection, this,
            &RestoreManager::onClientReconnectionRequested);
}

RestoreManager::~RestoreManager()
{
    // The timers have no parent, so the map owns them until a reconnection takes them out.
    qDeleteAll(m_reconnectionTimers);
}

void RestoreManager::scan()
{
    qDebug() << Q_FUNC_INFO << "[RestoreManager] scan";
    scanForClients();
    scanForInstruments();
}

void RestoreManager::scanForInstruments()
{
    m_instruments.clear();
    for (Instrument *instrument : InstrumentManager::instance().instruments())
        m_instruments.append(instrument);
}

void RestoreManager::scanForClients()
{
    // Clients that stay in the manager's list would otherwise be connected a second time by the
    // loop below, and each of their errors handled twice. The QPointer is null for a client
    // deleted since the last scan.
    for (const QPointer<MinibusClient> &client : qAsConst(m_clients)) {
        if (client)
            disconnect(client, &MinibusClient::clientError, this, &RestoreManager::onClientErrorOccured);
    }
    m_clients.clear();
    for (MinibusClient *client : ClientManager::instance().clients()) {
        m_clients.append(client);
        connect(client, &MinibusClient::clientError, this, &RestoreManager::onClientErrorOccured);
    }
}

void RestoreManager::setConnectionLost(const QString &portName, bool lost)
{
    for (const QPointer<Instrument> &instrument : qAsConst(m_instruments)) {
        // An instrument is matched to its port through the port name parsed from its own name.
        if (instrument && Instrument::parseName(instrument->name()).portName == portName)
            instrument->setConnectionLost(lost);
    }
}

void RestoreManager::onClientErrorOccured(int error)
{
    // sender() is set only while a signal is being delivered, so a plain call of this slot ends
    // here.
    auto *client = qobject_cast<MinibusClient *>(sender());
    if (!client)
        return;
    const QString portName = client->portName();
    qDebug() << Q_FUNC_INFO << "portError" << portName << serialPortErrorText(error);
    switch (error) {
    case QSerialPort::PermissionError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::TimeoutError:
        qDebug() << Q_FUNC_INFO << "[RestoreManager] Port communication error";
        // The mark comes before the restore signal: the port may reopen while that signal is still
        // being delivered, and marking afterwards would leave the instruments lost on a working
        // port.
        setConnectionLost(portName, true);
        emit clientError(portName);
        emit clientErrorToQueueRestoreConnection(portName);
        break;
    case QSerialPort::NoError:
        break;
    default:
        qDebug() << Q_FUNC_INFO << "[RestoreManager] Unhandled error ";
        break;
    }
}

void RestoreManager::onClientReconnectionRequested(const QString &portName)
{
    // An entry in the map means a restore is running, which keeps each port to one timer however
    // many errors arrive.
    if (m_reconnectionTimers.contains(portName)) {
        qInfo() << Q_FUNC_INFO << "[RestoreManager] port already in progress" << portName;
        // The port may have a bus client again by now: try at once.
        if (ClientManager::instance().client(portName))
            retryReconnection(portName);
        return;
    }
    auto *timer = new QTimer;
    timer->setInterval(m_reconnectionInterval);
    connect(timer, &QTimer::timeout, this, &RestoreManager::onClientReconnectionTimerTimeout);
    // Entered before the first try, so that a reconnection reported during it finds the timer and
    // removes it; the check below then sees no entry and leaves the timer stopped.
    m_reconnectionTimers.insert(portName, timer);
    tryReconnection(portName);
    // Still in progress when the port did not open at once.
    if (m_reconnectionTimers.value(portName) == timer)
        timer->start();
}

void RestoreManager::tryReconnection(const QString &portName)
{
    // Connected before the reconnect call so that a signal emitted within it is heard. Tries
    // repeat on the same client, and the unique connection keeps them from stacking up handlers.
    if (MinibusClient *client = ClientManager::instance().client(portName))
        connect(client, &MinibusClient::clientReconnected, this, &RestoreManager::onClientReconnection,
                Qt::UniqueConnection);
    ClientManager::instance().reconnectClient(portName);
}

void RestoreManager::onClientReconnection()
{
    auto *client = qobject_cast<MinibusClient *>(sender());
    if (!client)
        return;
    const QString portName = client->portName();
    disconnect(client, &MinibusClient::clientReconnected, this, &RestoreManager::onClientReconnection);
    if (QTimer *timer = m_reconnectionTimers.take(portName)) {
        timer->stop();
        disconnect(timer, &QTimer::timeout, this, &RestoreManager::onClientReconnectionTimerTimeout);
        // Deleted later because this can run inside the timer's own timeout, when that timeout's
        // try succeeds at once.
        timer->deleteLater();
    }
    setConnectionLost(portName, false);
    // Picks up the manager's present clients, so errors of one added since the last scan are heard
    // too.
    scanForClients();
    emit clientReconnected(portName);
}

void RestoreManager::onClientReconnectionTimerTimeout()
{
    // The timer carries no port name, so the map is searched by value for it.
    retryReconnection(m_reconnectionTimers.key(qobject_cast<QTimer *>(sender())));
}

void RestoreManager::retryReconnection(const QString &portName)
{
    if (QTimer *timer = m_reconnectionTimers.value(portName)) {
        // Restarting gives a full interval after this try, even when it came from a new request
        // and not from the timer. The timer is not single-shot and keeps trying until the port is
        // back.
        timer->stop();
        timer->start();
    }
    tryReconnection(portName);
}

QString RestoreManager::serialPortErrorText(int code)
{
    // Indexed by the QSerialPort::SerialPortError value, so the order must follow that enum: 9,
    // ResourceError, picks the tenth text, about a device removed unexpectedly. A code outside the
    // list gives a null string.
    static const QStringList texts = {
        QStringLiteral("Никакой ошибки не произошло."),
        QStringLiteral("Произошла ошибка при попытке открыть несуществующее устройство."),
        QStringLiteral("Произошла ошибка при попытке открыть уже открытое устройство другим процессом или у "
                       "пользователя, не имеющего достаточных разрешений и учетных данных для открытия."),
        QStringLiteral("Произошла ошибка при попытке открыть уже открытое устройство в этом объекте."),
        QStringLiteral("Ошибка четности, обнаруженная оборудованием при чтении данных. Это значение устарело."),
        QStringLiteral("Ошибка кадрирования, обнаруженная аппаратным обеспечением при чтении данных. Это значение "
                       "устарело."),
        QStringLiteral("Состояние обрыва обнаружено аппаратным обеспечением на входной линии. Это значение устарело."),
        QStringLiteral("При записи данных произошла ошибка ввода-вывода."),
        QStringLiteral("При чтении данных произошла ошибка ввода-вывода."),
        QStringLiteral("Ошибка ввода-вывода произошла, когда ресурс стал недоступен, например, когда устройство "
                       "неожиданно было удалено из системы."),
        QStringLiteral("Запрошенная операция устройства не поддерживается или запрещена работающей операционной "
                       "системой."),
        QStringLiteral("Произошла неопознанная ошибка."),
        QStringLiteral("Произошла ошибка тайм-аута."),
        QStringLiteral("Эта ошибка возникает при выполнении операции, которая может быть успешно выполнена только в "
                       "том случае, если устройство открыто."),
    };
    return code >= 0 && code < texts.size() ? texts.at(code) : QString();
}
