#pragma once

#include "MinibusClient.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>


// Keeps one bus client for every usable serial port.
//
// A port scan lists the ports (by default the system's ports and the
// configured ports whose device is present, see SerialPorts), skips those
// whose name contains "ttyS0" or "NULL", closes and drops the clients of
// ports that are gone and adds a client for each new port. A dropped client
// is not destroyed: instruments built on it may still hold it. It stays a
// child of the manager and is taken up again when its port comes back, so a
// port never has two clients on it.
//
// The getters take the manager's mutex; everything else runs on the GUI thread.
class ClientManager : public QObject
{
    Q_OBJECT

public:
    using PortNameSource = std::function<QStringList()>;

    static ClientManager &instance();
    ~ClientManager() override;

    // Where a port scan takes the port names from; an empty function brings
    // back the default (SerialPorts::availablePortNames).
    void setPortNameSource(PortNameSource source);

    // A client for the port with the settings' dump flag and retry count.
    void addClient(const QString &portName);
    // The port's client is closed and taken out of the list (not destroyed).
    void removeClient(const QString &portName);
    // The client whose port name equals the argument exactly, or null.
    MinibusClient *client(const QString &portName) const;
    QStringList portNames() const;
    int clientCount() const;
    // Null when the index is outside the list.
    MinibusClient *clientAt(int index) const;
    QList<MinibusClient *> clients() const;

    // True when a port name is one the scan leaves alone.
    static bool isSkippedPort(const QString &portName);

public slots:
    void scan();
    // Closes and drops the port's client, scans again after 500 ms and
    // reports the end of this scan at once.
    void rescanOnError(const QString &portName);
    // Closes the port and opens it again; clientReconnected (here and on the
    // client) only when it opened.
    void reconnectClient(const QString &portName);
    // Drops every client that no instrument was built on.
    void removeUnused();

signals:
    void clientAdded(MinibusClient *client);
    void clientRemoved(MinibusClient *client);
    void clientReconnected(MinibusClient *client);
    void scanFinished();

private:
    ClientManager();
    MinibusClient *detachedClient(const QString &portName) const;

    QList<MinibusClient *> m_clients;
    mutable QMutex m_mutex;
    PortNameSource m_portNameSource;
};
