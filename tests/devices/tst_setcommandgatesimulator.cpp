// The set-command gate of a port shared by several boards: one set command
// in flight on the port at a time, and the gate never left with a client
// that has no set command to run with it. Here the first of the frames'
// starts is answered spoilt and the boards restart right after it, while
// the other starts wait for the gate: the instrument handed the gate next
// reads its board's identity first and drops its start (meant for the board
// that is gone). A frame started afterwards must reach its board at once,
// and so must the polls queued behind its start.

#include "ControllerProtocol.h"
#include "DiscoveryRig.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "SimulatorFixture.h"
#include "Stepper.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using TestSupport::SimulatorFixture;

class TestSetCommandGateSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gateNeverStaysWithAnIdleClient_data();
    void gateNeverStaysWithAnIdleClient();

private:
    QTemporaryDir m_dir;
};

void TestSetCommandGateSimulator::initTestCase()
{
    Measurements::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
}

void TestSetCommandGateSimulator::gateNeverStaysWithAnIdleClient_data()
{
    QTest::addColumn<int>("boards"); // on the one port
    QTest::addColumn<double>("downSeconds");
    // Who starts again: the frame whose start the boards heard first, or
    // the last frame, not started before the restart.
    QTest::addColumn<bool>("onlyTheLast");
    QTest::newRow("two boards up at once, the first started again") << 2 << 0.0 << false;
    QTest::newRow("two boards down 0.5 s, the first started again") << 2 << 0.5 << false;
    QTest::newRow("three boards, the third started after") << 3 << 0.0 << true;
}

void TestSetCommandGateSimulator::gateNeverStaysWithAnIdleClient()
{
    QFETCH(int, boards);
    QFETCH(double, downSeconds);
    QFETCH(bool, onlyTheLast);

    SimulatorFixture simulator;
    QString port;
    QStringList addressList;
    for (int address = 1; address <= boards; ++address)
        addressList << QString::number(address);
    const QString addresses = addressList.join(QLatin1Char(','));
    ClientManager::instance().setPortNameSource(nullptr);
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), addresses, QStringLiteral("-v")}), addresses,
                port);
    QVERIFY(DiscoveryRig::runScan());
    const QList<Instrument *> instruments = DiscoveryRig::runningFrames(port, boards);
    QCOMPARE(instruments.size(), boards);
    for (Instrument *instrument : instruments)
        QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);

    MessageLog log;
    MessageLog::clear();
    const auto trace = [&simulator, from = simulator.simulatorLog().size()] {
        return simulator.simulatorLog().mid(from);
    };
    const QList<Instrument *> startedFirst = onlyTheLast ? instruments.mid(0, boards - 1) : instruments;
    QList<std::shared_ptr<QSignalSpy>> identities, answers;
    for (Instrument *instrument : instruments)
        identities << std::make_shared<QSignalSpy>(instrument, &Instrument::identityRead);
    for (Instrument *instrument : startedFirst)
        answers << std::make_shared<QSignalSpy>(instrument->units().loadFrame, &StepperUnit::motionAnswered);

    // The first start's answer comes back spoilt, and the boards restart
    // right after carrying it out; the operator starts the frames one after
    // another meanwhile, each start waiting for the gate behind the one
    // before. The spoilt answer has every instrument on the port doubt its
    // board (it may have restarted): the start handed the gate next waits
    // for its board's identity, and is dropped by it.
    QVERIFY(simulator.damageAnswers(SimulatorFixture::AnswerDamage::WrongCrc, 1, 16, ControllerCommand::StepperSpeed));
    QVERIFY(simulator.restartBoardAfter(ControllerCommand::StepperSpeed, downSeconds));
    QTRY_VERIFY_WITH_TIMEOUT(trace().contains("control: restart"), 15000);
    for (Instrument *instrument : startedFirst)
        QVERIFY(instrument->units().loadFrame->moveDown(Measurements::Speed::fromMillimetersPerMinute(1.0)));
    QTRY_VERIFY2_WITH_TIMEOUT(trace().contains("power cycle"), trace().right(4000).constData(), 15000);
    // Every start is answered or dropped, and every board has had its
    // identity read since (the spoilt answer put them all in doubt).
    for (int i = 0; i < startedFirst.size(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(answers.at(i)->count() >= 1, 30000);
    for (int i = 0; i < boards; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(identities.at(i)->count() >= 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!instruments.at(i)->client()->holdsCommands(), 30000);
    }

    // The frame started now reaches its board, and every board's polls go
    // on. (The other frame started first would take the gate again with a
    // start of its own: not started, it must not keep it either.)
    const QByteArray beforeRestart = trace().left(trace().indexOf("power cycle"));
    const QRegularExpressionMatch firstStart =
        QRegularExpression(QStringLiteral("board (\\d+): StepperSpeed ActLoad0")).match(QString::fromUtf8(beforeRestart));
    QVERIFY2(firstStart.hasMatch(), beforeRestart.right(4000).constData());
    const QList<Instrument *> startedAgain =
        onlyTheLast ? instruments.mid(boards - 1) : QList<Instrument *>{instruments.at(firstStart.captured(1).toInt() - 1)};
    const int again = trace().size();
    for (Instrument *instrument : startedAgain)
        QVERIFY(instrument->units().loadFrame->moveDown(Measurements::Speed::fromMillimetersPerMinute(2.0)));
    const auto startsHeard = [&](int address) {
        return trace().mid(again).count(QByteArray("board ") + QByteArray::number(address) + ": StepperSpeed ActLoad0");
    };
    const auto readsHeard = [&](int address) {
        return trace().mid(again).count(QByteArray("addr ") + QByteArray::number(address) + ": read ");
    };
    for (Instrument *instrument : startedAgain) {
        const int address = instrument->client()->address();
        QTRY_VERIFY2_WITH_TIMEOUT(startsHeard(address) >= 1, trace().right(4000).constData(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(instrument->units().loadFrame->state(), int(StepperUnit::MovingDown), 30000);
    }
    for (int address = 1; address <= boards; ++address)
        QTRY_VERIFY_WITH_TIMEOUT(readsHeard(address) >= 10, 30000);
    // Never left to the watchdog, and one set command on the port at a time.
    QCOMPARE(log.count(QStringLiteral("Запрос потерян навсегда!")), 0);
    QCOMPARE(log.count(QStringLiteral("traceSetCommandStage(int) stop")), 0);

    for (Instrument *instrument : instruments) {
        QVERIFY(instrument->units().loadFrame->stop());
        QTRY_COMPARE_WITH_TIMEOUT(instrument->units().loadFrame->state(), int(StepperUnit::Idle), 15000);
        instrument->setState(Instrument::Ready);
        instrument->unsubscribeAll();
    }
    for (Instrument *instrument : instruments)
        QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    DiscoveryRig::clearManagers();
}

QTEST_GUILESS_MAIN(TestSetCommandGateSimulator)
#include "tst_setcommandgatesimulator.moc"
