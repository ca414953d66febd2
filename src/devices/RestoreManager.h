#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class Instrument;
class MinibusClient;
class QTimer;

// Brings lost serial ports back.
//
// It listens to the port failures of every bus client (clientError with a
// serial port error code). On a permission, write, resource or time-out error
// the port's instruments are flagged as having lost their connection,
// clientError(port) is emitted and the port is reconnected: the bus client
// closes it and opens it again. While the port does not open (the device is
// still gone, or the port has no bus client) it is tried again every
// reconnection interval (3 s: a drive a test left moving goes on until the
// program can stop it, so a port that is back is taken up within seconds,
// not half a minute later); the bus client is looked up again at each
// try, so a port whose client came back is reconnected too. When the port
// opens the flags are cleared and clientReconnected(port) is emitted.
//
// The copies of the instrument and client lists follow each settled scan
// (scan()).
class RestoreManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultReconnectionInterval = 3000;

    static RestoreManager &instance();
    ~RestoreManager() override;

    // The text of a serial port error code (QSerialPort::SerialPortError);
    // empty for any other value.
    static QString serialPortErrorText(int code);

    // Ports whose reconnection is in progress.
    QStringList portsInProgress() const { return m_reconnectionTimers.keys(); }
    int reconnectionInterval() const { return m_reconnectionInterval; }
    // Test seam: the retry interval of reconnections started afterwards.
    void setReconnectionInterval(int milliseconds) { m_reconnectionInterval = milliseconds; }

public slots:
    void scan();
    void scanForInstruments();
    void scanForClients();
    void onClientReconnectionRequested(const QString &portName);

signals:
    void instrumentReconnected();
    void clientReconnected(const QString &portName);
    void clientError(const QString &portName);
    void clientErrorToQueueRestoreConnection(const QString &portName);

private slots:
    void onClientErrorOccured(int error);
    void onClientReconnection();
    void onClientReconnectionTimerTimeout();

private:
    RestoreManager();
    void setConnectionLost(const QString &portName, bool lost);
    // Looks the port's client up and reconnects it, listening for its report.
    void tryReconnection(const QString &portName);
    // Restarts the port's timer and tries again.
    void retryReconnection(const QString &portName);

    QList<QPointer<Instrument>> m_instruments;
    QList<QPointer<MinibusClient>> m_clients;
    QMap<QString, QTimer *> m_reconnectionTimers;
    int m_reconnectionInterval = DefaultReconnectionInterval;
    QMutex m_mutex;
};
