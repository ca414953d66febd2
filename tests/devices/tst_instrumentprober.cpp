// The probe of the configured addresses and the instrument list it feeds,
// against a scripted slave: what counts as found, the progress, the end of
// every scan, and the list kept by InstrumentManager.

#include "DiscoveryRig.h"
#include "Instrument.h"
#include "InstrumentManager.h"
#include "InstrumentProber.h"
#include "MinibusClient.h"
#include "ScriptedPort.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

// Lets a QList<SlaveAnswer> travel inside a QVariant, which is how Qt Test carries the "answers"
// column from the data function to QFETCH.
Q_DECLARE_METATYPE(SlaveAnswer)

class TestInstrumentProber : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once at the start, init() and cleanup() around each test
    // function and each of its data rows, and cleanupTestCase() once at the end.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void identityCheck_data();
    void identityCheck();
    void portWithoutClientIsSkipped();
    void emptyConfigurationEndsAtOnce();
    void portLostMidProbeStillEnds();
    void lostBoardLeavesTheListAndComesBackAsTheSameInstrument();
    void scanAskedForDuringAScanRunsOnceAfterIt();
    void pollPeriodChangeReachesEveryInstrument();
    void removeInstrumentOfUnknownNameDoesNothing();
    void rescanOnErrorStopsPollingAndScansLater();

private:
    // Both helpers depend on m_board, so they may be called only between init() and cleanup(). For
    // address 3, name() gives "INSTR3@" followed by the name of the port.
    QString port() const { return m_board->name(); }
    QString name(int address) const { return QStringLiteral("INSTR%1@%2").arg(address).arg(port()); }
    void configure(const QString &addresses);

    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedPort> m_board;
    // Points into *m_board and owns nothing, so it is valid just as long as that board exists.
    ScriptedSlave *m_slave = nullptr;
};

void TestInstrumentProber::initTestCase()
{
    // QVERIFY returns from the function when it fails, so the settings are not set up in a
    // directory that could not be created.
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    // One transmission per request: a silent address is decided at once.
    SettingsManager::instance().setTimeoutCount(1);
}

void TestInstrumentProber::init()
{
    // A new board for each test and data row brings its own script, registers and request count,
    // so tests can compare exact numbers of requests.
    m_board = std::make_unique<ScriptedPort>();
    QVERIFY(m_board->pty.isOpen());
    m_slave = &m_board->slave;
}

void TestInstrumentProber::cleanup()
{
    // The managers are emptied while the board still exists. After that the raw pointer is
    // dropped, and its owner goes last.
    DiscoveryRig::clearManagers();
    m_slave = nullptr;
    m_board.reset();
}

void TestInstrumentProber::cleanupTestCase()
{
    ClientManager::instance().setPortNameSource(nullptr);
}

void TestInstrumentProber::configure(const QString &addresses)
{
    // Gives one port its addresses as text: a single number such as "3" or a range such as "3-5".
    // The scans work from this setting, so it has to be in place before they start.
    SettingsManager::instance().setAddresses({{port(), addresses}});
}

void TestInstrumentProber::identityCheck_data()
{
    QTest::addColumn<int>("identity");
    QTest::addColumn<QList<SlaveAnswer>>("answers");
    QTest::addColumn<bool>("found");
    QTest::newRow("own address") << 3 << QList<SlaveAnswer>{} << true;
    // 0x0103 & 0xFF is 3, the address being probed, so the board is found although the whole word
    // differs from 3.
    QTest::newRow("only the low byte counts") << 0x0103 << QList<SlaveAnswer>{} << true;
    QTest::newRow("another address") << 4 << QList<SlaveAnswer>{} << false;
    // Answers are used in the order of the requests: the plain SlaveAnswer() lets the GetID write
    // succeed, so that the exception meets the identity read after it.
    QTest::newRow("exception to the identity read")
        << 3 << QList<SlaveAnswer>{SlaveAnswer(), SlaveAnswer::exception()} << false;
    QTest::newRow("exception to GetID") << 3 << QList<SlaveAnswer>{SlaveAnswer::exception()} << false;
    QTest::newRow("silent") << 3 << QList<SlaveAnswer>{SlaveAnswer::silent()} << false;
}

void TestInstrumentProber::identityCheck()
{
    QFETCH(int, identity);
    QFETCH(QList<SlaveAnswer>, answers);
    QFETCH(bool, found);
    // Register 1 holds the identity that the prober compares with the address. Rows with an empty
    // script leave the slave to its normal answers.
    m_slave->registers()[1] = quint16(identity);
    m_slave->script(answers);
    configure(QStringLiteral("3"));
    // The prober works with the bus clients that are already there, so the port must have one
    // before prober.scan().
    ClientManager::instance().scan();

    InstrumentProber prober;
    QSignalSpy progress(&prober, &InstrumentProber::progressChanged);
    QSignalSpy finished(&prober, &InstrumentProber::scanFinished);
    prober.scan();
    // wait() reacts only to a signal emitted after it starts, so this line also requires that
    // scan() return before the scan has ended.
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(prober.foundInstruments(), found ? QStringList{name(3)} : QStringList());
    QList<int> values;
    for (const QList<QVariant> &args : qAsConst(progress))
        values << args.at(0).toInt();
    QCOMPARE(values.first(), 0);
    QCOMPARE(values.last(), 100);
    // Equal neighbours pass, so progress may repeat a value on its way from 0 to 100 but may not
    // fall back.
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    // The GetID command word went to register 0 of address 3.
    QVERIFY(!m_slave->received().isEmpty());
    // Nine bytes reach to the end of the command word; whatever closes the frame behind it is left
    // out of the comparison.
    QCOMPARE(m_slave->received().first().frame.left(9).toHex(), QByteArray("03100000000102f100"));
}

void TestInstrumentProber::portWithoutClientIsSkipped()
{
    // Three addresses are configured on two ports, but the two on NULL5 have no client to go
    // through. The check of portNames() below makes sure of that before the probe starts.
    SettingsManager::instance().setAddresses(
        {{QStringLiteral("NULL5"), QStringLiteral("1,2")}, {port(), QStringLiteral("3")}});
    ClientManager::instance().scan();
    QCOMPARE(ClientManager::instance().portNames(), QStringList{port()});
    InstrumentProber prober;
    QSignalSpy progress(&prober, &InstrumentProber::progressChanged);
    QSignalSpy finished(&prober, &InstrumentProber::scanFinished);
    prober.scan();
    QVERIFY(finished.wait(15000));
    QCOMPARE(prober.foundInstruments(), QStringList{name(3)});
    // Skipped addresses must still count towards the progress, or it would stop short of 100.
    QCOMPARE(progress.last().at(0).toInt(), 100);
}

void TestInstrumentProber::portLostMidProbeStillEnds()
{
    SlaveAnswer slow;
    // The delay leaves a window in which the request has reached the slave but its answer is still
    // outstanding; the client is removed in that window.
    slow.delayMs = 150;
    m_slave->script({slow});
    configure(QStringLiteral("3-5"));
    ClientManager::instance().scan();
    InstrumentProber prober;
    QSignalSpy progress(&prober, &InstrumentProber::progressChanged);
    QSignalSpy finished(&prober, &InstrumentProber::scanFinished);
    prober.scan();
    // The port's client goes while the GetID write waits for its answer:
    // that step fails, the other addresses are skipped, the scan ends.
    QTRY_COMPARE_WITH_TIMEOUT(m_slave->requestCount(), 1, 15000);
    ClientManager::instance().removeClient(port());
    // Removing the client may end the scan before this line is reached. wait() would miss that
    // signal, so the count is looked at first.
    QVERIFY(finished.count() == 1 || finished.wait(15000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(prober.foundInstruments().isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    // Still the one GetID write to address 3: nothing was sent for 4 and 5.
    QCOMPARE(m_slave->requestCount(), 1);
}

void TestInstrumentProber::emptyConfigurationEndsAtOnce()
{
    // A first scan fills the list, so that the scan with no addresses has an instrument and a
    // client to take away.
    configure(QStringLiteral("3"));
    QVERIFY(DiscoveryRig::runScan());
    QCOMPARE(InstrumentManager::instance().instrumentNames(), QStringList{name(3)});

    SettingsManager::instance().setAddresses({});
    QSignalSpy progress(&InstrumentManager::instance(), &InstrumentManager::progressChanged);
    QSignalSpy finished(&InstrumentManager::instance(), &InstrumentManager::scanFinished);
    QSignalSpy removed(&InstrumentManager::instance(), &InstrumentManager::instrumentRemoved);
    QSignalSpy clientsRemoved(&ClientManager::instance(), &ClientManager::clientRemoved);
    InstrumentManager::instance().scan();
    // There is no wait after scan(): with nothing to probe, all the signals must have arrived by
    // the time it returns. Progress reports its 0 and no 100.
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toInt(), 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 0);
    QCOMPARE(clientsRemoved.count(), 1);
    QCOMPARE(ClientManager::instance().clientCount(), 0);
}

void TestInstrumentProber::lostBoardLeavesTheListAndComesBackAsTheSameInstrument()
{
    configure(QStringLiteral("3"));
    QSignalSpy added(&InstrumentManager::instance(), &InstrumentManager::instrumentAdded);
    QSignalSpy removed(&InstrumentManager::instance(), &InstrumentManager::instrumentRemoved);
    QVERIFY(DiscoveryRig::runScan());
    QCOMPARE(added.count(), 1);
    Instrument *first = InstrumentManager::instance().instrument(name(3));
    QVERIFY(first);
    QCOMPARE(InstrumentManager::instance().instrumentAt(0), first);

    // The board answers another identity: it leaves the list (the object
    // stays), and its port, serving nothing, loses its client.
    m_slave->registers()[1] = 4;
    QVERIFY(DiscoveryRig::runScan());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).value<Instrument *>(), first);
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 0);
    QCOMPARE(ClientManager::instance().clientCount(), 0);
    // Calling into the object shows that leaving the list did not delete it.
    QCOMPARE(first->name(), name(3));

    // Found again: the same object is listed again, on the same bus client.
    m_slave->registers()[1] = 3;
    QVERIFY(DiscoveryRig::runScan());
    QCOMPARE(added.count(), 2);
    QCOMPARE(added.at(1).at(0).value<Instrument *>(), first);
    QCOMPARE(InstrumentManager::instance().instruments(), QList<Instrument *>{first});
    // The returning instrument must be counted once as a user of the client, not added to a count
    // left from its first listing.
    QCOMPARE(ClientManager::instance().client(port())->userCount(), 1);
}

void TestInstrumentProber::scanAskedForDuringAScanRunsOnceAfterIt()
{
    configure(QStringLiteral("3"));
    ClientManager::instance().scan();
    QSignalSpy finished(&InstrumentManager::instance(), &InstrumentManager::scanFinished);
    InstrumentManager::instance().scan();
    QVERIFY(InstrumentManager::instance().isScanning());
    // Two requests made during the scan collapse into a single further scan, so the expected
    // number of ends is 2, not 3.
    InstrumentManager::instance().scan();
    InstrumentManager::instance().scan();
    QVERIFY(finished.wait(15000));
    QVERIFY(finished.wait(15000));
    // Polled instead of checked once, because the flag may still be set when the last scanFinished
    // arrives.
    QTRY_VERIFY(!InstrumentManager::instance().isScanning());
    // Leaves time for a third, unwanted scan to show up before the ends are counted.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 2);
    // Each probe ran alone: two GetID writes and two identity reads, in turn.
    QCOMPARE(m_slave->requestCount(), 4);
    QCOMPARE(InstrumentManager::instance().instrumentNames(), QStringList{name(3)});
}

void TestInstrumentProber::pollPeriodChangeReachesEveryInstrument()
{
    ClientManager::instance().scan();
    // Instruments can be added by name without a probe; the address and the port are taken from
    // the name.
    InstrumentManager::instance().addInstrument(name(1));
    InstrumentManager::instance().addInstrument(name(2));
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 2);
    MessageLog log;
    // Drops the lines written while the instruments were added, so what is counted below comes
    // from the settings changes alone.
    MessageLog::clear();
    // Outside service mode the period follows the number of instruments.
    SettingsManager::instance().setServiceMode(false);
    SettingsManager::instance().setPollPeriod(0);
    // The 0 passed in is not what is stored: with two instruments listed, the period reads back as
    // 2000.
    QCOMPARE(SettingsManager::instance().pollPeriod(), 2000);
    QStringList updated;
    for (const QString &line : MessageLog::lines()) {
        if (line.contains(QLatin1String("Instrument::updatePollInterval()")))
            updated << line.section(QLatin1Char(' '), 0, 0);
    }
    // The first word of a matching line is the instrument's name. The exact list demands one
    // update for each, in the order they were added.
    QCOMPARE(updated, (QStringList{name(1), name(2)}));
}

void TestInstrumentProber::removeInstrumentOfUnknownNameDoesNothing()
{
    ClientManager::instance().scan();
    InstrumentManager::instance().addInstrument(name(1));
    // A port without a client and an address that is none give nothing.
    InstrumentManager::instance().addInstrument(QStringLiteral("INSTR1@COM77"));
    InstrumentManager::instance().addInstrument(QStringLiteral("INSTRx@") + port());
    QCOMPARE(InstrumentManager::instance().instrumentNames(), QStringList{name(1)});
    QSignalSpy removed(&InstrumentManager::instance(), &InstrumentManager::instrumentRemoved);
    // "INSTR11@" begins like "INSTR1@" without the separator, so a match on the beginning of the
    // name would show up here. The next call has the right address on the wrong port.
    InstrumentManager::instance().removeInstrument(name(11));
    InstrumentManager::instance().removeInstrument(QStringLiteral("INSTR1@COM7"));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 1);
}

void TestInstrumentProber::rescanOnErrorStopsPollingAndScansLater()
{
    configure(QStringLiteral("3"));
    QVERIFY(DiscoveryRig::runScan());
    Instrument *instrument = InstrumentManager::instance().instrument(name(3));
    QVERIFY(instrument);
    QSignalSpy removed(&InstrumentManager::instance(), &InstrumentManager::instrumentRemoved);
    QSignalSpy added(&InstrumentManager::instance(), &InstrumentManager::instrumentAdded);
    QElapsedTimer clock;
    clock.start();
    InstrumentManager::instance().rescanOnError(name(3));
    // Checked without a wait: the instrument has to leave the list inside rescanOnError() itself,
    // while the new scan comes later.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(InstrumentManager::instance().instrumentCount(), 0);
    QVERIFY(added.wait(15000));
    // Sets a lower bound only: the measured time runs from the call to the new listing and so
    // includes the probe as well as the pause before it.
    QVERIFY(clock.elapsed() >= 490);
    QCOMPARE(added.at(0).at(0).value<Instrument *>(), instrument);
}

QTEST_GUILESS_MAIN(TestInstrumentProber)
#include "tst_instrumentprober.moc"
