// The port scan of ClientManager and the platform port list: which ports get
// a bus client, what happens to clients of ports that go and come back, the
// reconnection of a port, and the configured ports that count as present.

#include "ClientManager.h"
#include "DiscoveryRig.h"
#include "MinibusClient.h"
#include "PtyPair.h"
#include "SerialPorts.h"
#include "SettingsManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The tests share the one ClientManager instance, so clients and settings left by one test would
// reach the next. Port names come from a list injected by setPorts(), which lets a test add and
// take away ports without any hardware; the two port list tests at the end ask SerialPorts
// directly instead.
class TestClientManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void scanSkipsNamedPorts();
    void vanishedPortLosesItsClientAndGetsItBack();
    void lookupsMatchWholeNames();
    void removeUnusedDropsClientsWithoutInstruments();
    void rescanOnErrorReportsAtOnceAndScansLater();
    void reconnectReportsOnlyAnOpenedPort();
    void presentConfiguredPorts_data();
    void presentConfiguredPorts();
    void configuredDeviceCountsAsAvailable();

private:
    void setPorts(const QStringList &ports);
    // A member, so that the folder handed to resetSettings() outlasts initTestCase() and is
    // deleted only with the test object.
    QTemporaryDir m_dir;
};

// A failed check here makes Qt Test skip the remaining tests, so none of them runs without its
// settings folder.
void TestClientManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
}

// Qt Test calls this before each test and each data row. Scanning an empty list drops the clients
// of the test before, so counts start from zero.
void TestClientManager::init()
{
    setPorts({});
    ClientManager::instance().scan();
    QCOMPARE(ClientManager::instance().clientCount(), 0);
}

void TestClientManager::cleanupTestCase()
{
    // A null source takes the injected list out again and leaves the manager with the system's own
    // port list.
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestClientManager::setPorts(const QStringList &ports)
{
    // The lambda holds its own copy of the list, since the manager calls it at later scans, when
    // the caller's temporary is gone. Setting the source changes no client by itself; a scan() has
    // to follow.
    ClientManager::instance().setPortNameSource([ports] { return ports; });
}

void TestClientManager::scanSkipsNamedPorts()
{
    setPorts({QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0"), QStringLiteral("NULL0")});
    QSignalSpy added(&ClientManager::instance(), &ClientManager::clientAdded);
    QSignalSpy finished(&ClientManager::instance(), &ClientManager::scanFinished);
    MessageLog log;
    // Cleared right before the scan, so that the lines counted below come from this scan alone.
    MessageLog::clear();
    ClientManager::instance().scan();

    QCOMPARE(ClientManager::instance().portNames(), QStringList{QStringLiteral("COM1")});
    QCOMPARE(added.count(), 1);
    QCOMPARE(finished.count(), 1);
    QStringList portLines;
    // The numbered port lines are told from the other messages by the ". " after the number, as in
    // "1. COM1".
    for (const QString &line : MessageLog::lines()) {
        if (line.contains(QLatin1String(". ")))
            portLines << line;
    }
    // Skipped ports are still listed and keep their number: three names give three lines, though
    // only COM1 gets a client. The Russian suffix says that the port is skipped.
    QCOMPARE(portLines.size(), 3);
    QVERIFY2(portLines.at(0).endsWith(QLatin1String(" 1. COM1")), qPrintable(portLines.at(0)));
    QVERIFY2(portLines.at(1).endsWith(QStringLiteral("2. /dev/ttyS0 - пропускаем!!!")), qPrintable(portLines.at(1)));
    QVERIFY2(portLines.at(2).endsWith(QStringLiteral("3. NULL0 - пропускаем!!!")), qPrintable(portLines.at(2)));
    QCOMPARE(MessageLog::count(QStringLiteral("[ClientManager] AvaliablePortNames")), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("[ClientManager] RegisteredPortNames")), 1);
}

void TestClientManager::vanishedPortLosesItsClientAndGetsItBack()
{
    // A pseudo-terminal gives the client a path it can really open, which a made-up name such as
    // COM2 does not promise.
    PtyPair pty;
    QVERIFY(pty.isOpen());
    setPorts({QStringLiteral("COM2"), pty.slavePath()});
    ClientManager::instance().scan();
    MinibusClient *client = ClientManager::instance().client(pty.slavePath());
    QVERIFY(client);
    QVERIFY(client->connectDevice());

    // The port goes from the system's list: its client is closed and dropped.
    QSignalSpy removed(&ClientManager::instance(), &ClientManager::clientRemoved);
    QSignalSpy added(&ClientManager::instance(), &ClientManager::clientAdded);
    // COM2 stays in the list, so exactly one removal is expected and the scan must leave the other
    // client alone.
    setPorts({QStringLiteral("COM2")});
    ClientManager::instance().scan();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).value<MinibusClient *>(), client);
    QCOMPARE(ClientManager::instance().portNames(), QStringList{QStringLiteral("COM2")});
    // The pointer is used after clientRemoved, so the test relies on a dropped client staying
    // alive outside the manager's list.
    QCOMPARE(client->state(), int(MinibusClient::Idle));
    QCOMPARE(added.count(), 0);

    // It comes back: the same client serves it again (instruments built on it
    // carry on), still one client per port.
    setPorts({QStringLiteral("COM2"), pty.slavePath()});
    ClientManager::instance().scan();
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<MinibusClient *>(), client);
    QCOMPARE(ClientManager::instance().client(pty.slavePath()), client);
    QCOMPARE(ClientManager::instance().clientCount(), 2);
    // A scan of an unchanged list must announce nothing new, so the count of added clients stays
    // at 1.
    ClientManager::instance().scan();
    QCOMPARE(added.count(), 1);
}

void TestClientManager::lookupsMatchWholeNames()
{
    // COM10 stands before COM1 on purpose: a lookup by prefix or substring would meet COM10 first
    // and return the wrong client for "COM1".
    setPorts({QStringLiteral("COM10"), QStringLiteral("COM1")});
    ClientManager::instance().scan();
    ClientManager &manager = ClientManager::instance();
    QCOMPARE(manager.clientCount(), 2);
    QCOMPARE(manager.portNames(), (QStringList{QStringLiteral("COM10"), QStringLiteral("COM1")}));
    QCOMPARE(manager.client(QStringLiteral("COM1"))->portName(), QStringLiteral("COM1"));
    // "COM" is a prefix of both names and "com1" differs only in case; neither may match.
    QVERIFY(!manager.client(QStringLiteral("COM")));
    QVERIFY(!manager.client(QStringLiteral("com1")));
    QVERIFY(!manager.clientAt(-1));
    // The count is one past the last index: with two clients, 0 and 1 are valid and 2 must give
    // null.
    QVERIFY(!manager.clientAt(manager.clientCount()));
    QCOMPARE(manager.clientAt(1), manager.client(QStringLiteral("COM1")));
    QCOMPARE(manager.clients().size(), 2);

    // Removing a port that has no client does nothing.
    QSignalSpy removed(&manager, &ClientManager::clientRemoved);
    manager.removeClient(QStringLiteral("COM"));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(manager.clientCount(), 2);
}

void TestClientManager::removeUnusedDropsClientsWithoutInstruments()
{
    setPorts({QStringLiteral("COM3"), QStringLiteral("COM4")});
    ClientManager::instance().scan();
    // A user count of 1 stands for an instrument on COM4, while COM3 stays without users and is
    // the one to go.
    ClientManager::instance().client(QStringLiteral("COM4"))->setUserCount(1);
    QSignalSpy removed(&ClientManager::instance(), &ClientManager::clientRemoved);
    ClientManager::instance().removeUnused();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(ClientManager::instance().portNames(), QStringList{QStringLiteral("COM4")});
    // The manager may hand the same client out again for this name, so the count is put back for
    // later tests.
    ClientManager::instance().client(QStringLiteral("COM4"))->setUserCount(0);
}

void TestClientManager::rescanOnErrorReportsAtOnceAndScansLater()
{
    setPorts({QStringLiteral("COM5")});
    ClientManager::instance().scan();
    MinibusClient *client = ClientManager::instance().client(QStringLiteral("COM5"));
    QSignalSpy finished(&ClientManager::instance(), &ClientManager::scanFinished);
    QSignalSpy added(&ClientManager::instance(), &ClientManager::clientAdded);
    QElapsedTimer clock;
    // Started before the call, so the measured time covers the whole delay up to the new scan.
    clock.start();
    ClientManager::instance().rescanOnError(QStringLiteral("COM5"));
    // The first scanFinished must come within the call itself, with the client already dropped; no
    // event loop has run yet.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(ClientManager::instance().clientCount(), 0);

    // Runs the event loop until the delayed scan adds the client, for 15 s at the most. By the
    // time wait() returns, that scan's own scanFinished has been counted too, which makes two.
    QVERIFY(added.wait(15000));
    QVERIFY2(clock.elapsed() >= 490, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(finished.count(), 2);
    QCOMPARE(ClientManager::instance().client(QStringLiteral("COM5")), client);
}

void TestClientManager::reconnectReportsOnlyAnOpenedPort()
{
    PtyPair pty;
    QVERIFY(pty.isOpen());
    // The scan gives this name a client although no such device exists, so the failure shows only
    // when the port is opened.
    const QString missing = QStringLiteral("ttyKORVEN-none");
    setPorts({missing, pty.slavePath()});
    ClientManager::instance().scan();
    QSignalSpy reconnected(&ClientManager::instance(), &ClientManager::clientReconnected);

    // A device that is gone: nothing is reported.
    MinibusClient *gone = ClientManager::instance().client(missing);
    QSignalSpy goneReported(gone, &MinibusClient::clientReconnected);
    ClientManager::instance().reconnectClient(missing);
    QCOMPARE(reconnected.count(), 0);
    QCOMPARE(goneReported.count(), 0);

    // A port that opens: the manager reports it, then the client itself.
    MinibusClient *client = ClientManager::instance().client(pty.slavePath());
    // Two separate spies could not tell which signal came first; both lambdas append to this one
    // list, so it keeps the order of emission.
    QStringList order;
    connect(&ClientManager::instance(), &ClientManager::clientReconnected, this,
            [&order] { order << QStringLiteral("manager"); });
    connect(client, &MinibusClient::clientReconnected, this, [&order] { order << QStringLiteral("client"); });
    ClientManager::instance().reconnectClient(pty.slavePath());
    QCOMPARE(reconnected.count(), 1);
    QCOMPARE(reconnected.at(0).at(0).value<MinibusClient *>(), client);
    QCOMPARE(order, (QStringList{QStringLiteral("manager"), QStringLiteral("client")}));
    // Closes the port while the pseudo-terminal still exists, as pty goes away at the end of this
    // test.
    client->disconnectDevice();
    // The lambdas hold a reference to the local list, while their context object and the manager
    // outlive this function. They must be disconnected before it returns, or a later reconnection
    // would write to a dead variable.
    disconnect(&ClientManager::instance(), nullptr, this, nullptr);
    disconnect(client, nullptr, this, nullptr);

    // A port without a client: nothing.
    ClientManager::instance().reconnectClient(QStringLiteral("COM99"));
    QCOMPARE(reconnected.count(), 1);
}

void TestClientManager::presentConfiguredPorts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");
    QTest::newRow("link to a character device") << QStringLiteral("ttyUSB7") << true;
    QTest::newRow("regular file") << QStringLiteral("ttyUSB8") << false;
    QTest::newRow("folder") << QStringLiteral("ttyUSB6") << false;
    QTest::newRow("missing") << QStringLiteral("ttyUSB5") << false;
    QTest::newRow("dangling link") << QStringLiteral("ttyUSB4") << false;
    // The names in this row and the next lead to links to a character device, so it is the path in
    // the name that must rule them out, not the kind of file.
    QTest::newRow("path out of the folder") << QStringLiteral("../outside") << false;
    QTest::newRow("path below the folder") << QStringLiteral("sub/ttyUSB3") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestClientManager::presentConfiguredPorts()
{
    QFETCH(QString, name);
    QFETCH(bool, present);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir top(root.path());
    // mkpath() also creates the missing parent, so this call makes the dev folder that everything
    // below is placed in.
    QVERIFY(top.mkpath(QStringLiteral("dev/ttyUSB6")));
    QVERIFY(top.mkpath(QStringLiteral("dev/sub")));
    const QDir dev(top.filePath(QStringLiteral("dev")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dev.filePath(QStringLiteral("ttyUSB7"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), top.filePath(QStringLiteral("outside"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dev.filePath(QStringLiteral("sub/ttyUSB3"))));
    // The target is never created, which leaves the link dangling.
    QVERIFY(QFile::link(dev.filePath(QStringLiteral("nowhere")), dev.filePath(QStringLiteral("ttyUSB4"))));
    QFile regular(dev.filePath(QStringLiteral("ttyUSB8")));
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();

    // Each tested name is paired with a good one, to show that a rejected entry does not keep
    // others from being found. In the ttyUSB7 row both keys are equal and the map holds a single
    // entry.
    const QVariantMap addresses{{name, QStringLiteral("1")}, {QStringLiteral("ttyUSB7"), QStringLiteral("2")}};
    const QStringList found = SerialPorts::presentConfiguredPorts(addresses, dev.path());
    QCOMPARE(found.contains(name), present);
    QVERIFY(found.contains(QStringLiteral("ttyUSB7")));
}

// availablePortNames() takes no folder, so this test has to place a link in the real /dev and is
// skipped where it may not write there.
void TestClientManager::configuredDeviceCountsAsAvailable()
{
    if (!QFileInfo(QStringLiteral("/dev")).isWritable())
        QSKIP("/dev is not writable here");
    // The process id keeps the names of test runs going on at the same time apart.
    const QString name = QStringLiteral("ttyKORVEN%1").arg(QCoreApplication::applicationPid());
    const QString device = QStringLiteral("/dev/") + name;
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), device));
    SettingsManager::instance().setAddresses({{name, QStringLiteral("1")}});
    // Both lists are taken first and checked only after the link and the setting are gone, since a
    // failed check returns at once and would leave them behind.
    const QStringList withDevice = SerialPorts::availablePortNames();
    // Removes the link itself; its target /dev/null is untouched.
    QFile::remove(device);
    const QStringList withoutDevice = SerialPorts::availablePortNames();
    SettingsManager::instance().setAddresses({});
    QVERIFY(withDevice.contains(name));
    QVERIFY(!withoutDevice.contains(name));
    // The system's own ports keep their place in front.
    QCOMPARE(withDevice.last(), name);
}

// Provides a QCoreApplication without a display, whose event loop the delayed rescan needs.
QTEST_GUILESS_MAIN(TestClientManager)
#include "tst_clientmanager.moc"
