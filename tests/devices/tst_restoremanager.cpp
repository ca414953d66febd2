// RestoreManager against a scripted slave: what each serial port error leads
// to, the reconnection of a port with and without a bus client, and the
// error texts.

#include "DiscoveryRig.h"
#include "Instrument.h"
#include "MinibusClient.h"
#include "RestoreManager.h"
#include "ScriptedPort.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

// Every test works on its own scripted port and a fresh scan. The managers are singletons that
// keep their state between tests, so init() fills them and cleanup() empties them again.
class TestRestoreManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void portFailureFlagsAndReconnectsAtOnce_data();
    void portFailureFlagsAndReconnectsAtOnce();
    void otherErrorsAreOnlyLogged();
    void portWithoutClientIsRetriedUntilItsClientIsBack();
    void errorTexts_data();
    void errorTexts();

private:
    // Reads the name from the board, so it may only be called between init() creating m_board and
    // cleanup() resetting it.
    QString port() const { return m_board->name(); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedPort> m_board;
    // Looked up again by each init() and not deleted here; a pointer from an earlier test must not
    // be reused.
    Instrument *m_instrument = nullptr;
};

void TestRestoreManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    // Short enough for several retries to fit into the 350 ms wait of
    // portWithoutClientIsRetriedUntilItsClientIsBack().
    RestoreManager::instance().setReconnectionInterval(100);
}

// The order matters: the scripted port has to be open before the scan can find its instrument, and
// RestoreManager scans last, when the port's client and instrument exist.
void TestRestoreManager::init()
{
    m_board = std::make_unique<ScriptedPort>();
    QVERIFY(m_board->pty.isOpen());
    QVERIFY(DiscoveryRig::runScan());
    m_instrument = InstrumentManager::instance().instrument(QStringLiteral("INSTR3@") + port());
    QVERIFY(m_instrument);
    RestoreManager::instance().scan();
}

// The managers let go first and the board goes last, so the port does not disappear under a client
// that still uses it.
void TestRestoreManager::cleanup()
{
    DiscoveryRig::clearManagers();
    RestoreManager::instance().scan();
    m_board.reset();
}

void TestRestoreManager::cleanupTestCase()
{
    // Goes back to the system's own port list. A name source may capture this test object, as one
    // set above the retry test's second scan does, and must not be called after the object is
    // gone.
    ClientManager::instance().setPortNameSource(nullptr);
}

// Four different serial port errors that must all take the same path: report, flag, reconnect.
void TestRestoreManager::portFailureFlagsAndReconnectsAtOnce_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("permission") << int(QSerialPort::PermissionError);
    QTest::newRow("write") << int(QSerialPort::WriteError);
    QTest::newRow("resource") << int(QSerialPort::ResourceError);
    QTest::newRow("time-out") << int(QSerialPort::TimeoutError);
}

void TestRestoreManager::portFailureFlagsAndReconnectsAtOnce()
{
    QFETCH(int, code);
    RestoreManager &manager = RestoreManager::instance();
    MinibusClient *client = ClientManager::instance().client(port());
    QSignalSpy errors(&manager, &RestoreManager::clientError);
    QSignalSpy reconnected(&manager, &RestoreManager::clientReconnected);
    bool flaggedOnError = false;
    // The flag has to be sampled inside the signal. The port reconnects before the emit below
    // returns, and by then isConnectionLost() is false again, so a check afterwards could not tell
    // that it was ever set.
    connect(&manager, &RestoreManager::clientError, this,
            [&] { flaggedOnError = m_instrument->isConnectionLost(); });

    // Stands in for a real port fault. No event loop runs between this emit and the checks, so the
    // error report and the reconnection both have to happen within the call.
    emit client->clientError(code);
    // The lambda holds a reference to the local flaggedOnError, while its context object lives on
    // through the later tests. Left connected, it would write to a dead variable at the next
    // error.
    disconnect(&manager, &RestoreManager::clientError, this, nullptr);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), port());
    QVERIFY(flaggedOnError);
    // The port opens at once: reported back within the request, flags cleared,
    // no retry timer left.
    QCOMPARE(reconnected.count(), 1);
    QCOMPARE(reconnected.at(0).at(0).toString(), port());
    QVERIFY(!m_instrument->isConnectionLost());
    QVERIFY(manager.portsInProgress().isEmpty());
    client->disconnectDevice();
}

void TestRestoreManager::otherErrorsAreOnlyLogged()
{
    MinibusClient *client = ClientManager::instance().client(port());
    QSignalSpy errors(&RestoreManager::instance(), &RestoreManager::clientError);
    QSignalSpy reconnected(&RestoreManager::instance(), &RestoreManager::clientReconnected);
    MessageLog log;
    MessageLog::clear();
    // The two codes take different branches: a missing device is logged with its own text, while
    // NoError ends up as an unhandled error. Neither may flag the instrument or start a
    // reconnection.
    emit client->clientError(int(QSerialPort::DeviceNotFoundError));
    emit client->clientError(int(QSerialPort::NoError));
    QCOMPARE(MessageLog::count(QStringLiteral("Произошла ошибка при попытке открыть несуществующее устройство.")), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("[RestoreManager] Unhandled error ")), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("Port communication error")), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(reconnected.count(), 0);
    QVERIFY(!m_instrument->isConnectionLost());
}

void TestRestoreManager::portWithoutClientIsRetriedUntilItsClientIsBack()
{
    RestoreManager &manager = RestoreManager::instance();
    // The port loses its client (a scan no longer lists it).
    ClientManager::instance().setPortNameSource([] { return QStringList(); });
    ClientManager::instance().scan();
    QVERIFY(!ClientManager::instance().client(port()));

    QSignalSpy reconnected(&manager, &RestoreManager::clientReconnected);
    MessageLog log;
    MessageLog::clear();
    manager.onClientReconnectionRequested(port());
    QCOMPARE(manager.portsInProgress(), QStringList{port()});
    // A second request for a port already being retried is only logged; the list compared below
    // still holds the port once.
    manager.onClientReconnectionRequested(port());
    QCOMPARE(MessageLog::count(QStringLiteral("[RestoreManager] port already in progress")), 1);
    // The timer keeps trying while there is no client.
    QTest::qWait(350);
    // At one try per 100 ms, about three have failed by now, and the port must neither be given up
    // nor reported as reconnected.
    QCOMPARE(manager.portsInProgress(), QStringList{port()});
    QCOMPARE(reconnected.count(), 0);

    // The client is back: the next try finds it and the port is reconnected.
    ClientManager::instance().setPortNameSource([this] { return QStringList{port()}; });
    ClientManager::instance().scan();
    QVERIFY(ClientManager::instance().client(port()));
    // wait() needs a signal emitted from here on, so the reconnection must come from the running
    // retry timer and not from within scan(). No new request is made for it.
    QVERIFY(reconnected.wait(15000));
    QCOMPARE(reconnected.count(), 1);
    QCOMPARE(reconnected.at(0).at(0).toString(), port());
    QVERIFY(manager.portsInProgress().isEmpty());
    ClientManager::instance().client(port())->disconnectDevice();

    // A further request for the port starts afresh and completes at once.
    manager.onClientReconnectionRequested(port());
    // Counted without running the event loop, so the second signal was emitted inside the request
    // itself and not by a timer.
    QCOMPARE(reconnected.count(), 2);
    QVERIFY(manager.portsInProgress().isEmpty());
}

void TestRestoreManager::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("Никакой ошибки не произошло.");
    QTest::newRow("9") << 9
                       << QStringLiteral("Ошибка ввода-вывода произошла, когда ресурс стал недоступен, например, когда "
                                         "устройство неожиданно было удалено из системы.");
    QTest::newRow("12") << 12 << QStringLiteral("Произошла ошибка тайм-аута.");
    QTest::newRow("13") << 13
                        << QStringLiteral("Эта ошибка возникает при выполнении операции, которая может быть успешно "
                                          "выполнена только в том случае, если устройство открыто.");
    // 14 and -1 lie just outside the range of codes that have a text, at either end, and must give
    // an empty string.
    QTest::newRow("14") << 14 << QString();
    QTest::newRow("-1") << -1 << QString();
}

void TestRestoreManager::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(RestoreManager::serialPortErrorText(code), text);
}

QTEST_GUILESS_MAIN(TestRestoreManager)
#include "tst_restoremanager.moc"
