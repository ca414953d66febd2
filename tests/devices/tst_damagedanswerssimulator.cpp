// Answers spoilt on the line during a running test: the board carries the
// requests out, but its answer comes with a wrong CRC, with stray bytes
// behind it, or cut short. Each spoilt answer is counted as the bus client
// counts its errors and its request is sent again after the response
// time-out, within its tries: no request is left to the instrument client's
// watchdog, the command reaches the board and is answered, and the polls go
// on, the board never taken for silent.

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

using TestSupport::SimulatorFixture;

Q_DECLARE_METATYPE(TestSupport::SimulatorFixture::AnswerDamage)

namespace {

struct TraceLine
{
    double seconds;
    QString text;
};

QList<TraceLine> traceLines(const QByteArray &trace)
{
    static const QRegularExpression stamped(QStringLiteral("^\\[\\s*([0-9.]+)\\] (.*)$"));
    QList<TraceLine> lines;
    for (const QByteArray &raw : trace.split('\n')) {
        const QRegularExpressionMatch match = stamped.match(QString::fromUtf8(raw));
        if (match.hasMatch())
            lines.append({match.captured(1).toDouble(), match.captured(2)});
    }
    return lines;
}

bool isRequest(const QString &text)
{
    return text.startsWith(QLatin1String("addr 1: read ")) || text.startsWith(QLatin1String("addr 1: write "));
}

// For each answer spoilt in the trace: the request it answered and the next
// request the board heard, and the seconds of the board's clock in between.
struct AfterDamage
{
    QString answered;
    QString next;
    double gapSeconds;
};

QList<AfterDamage> requestsAfterDamage(const QByteArray &trace)
{
    const QList<TraceLine> lines = traceLines(trace);
    QList<AfterDamage> found;
    QString lastRequest;
    for (int i = 0; i < lines.size(); ++i) {
        if (isRequest(lines.at(i).text))
            lastRequest = lines.at(i).text;
        if (!lines.at(i).text.contains(QLatin1String("answer damaged on the line")))
            continue;
        AfterDamage after{lastRequest, QString(), -1.0};
        for (int j = i + 1; j < lines.size(); ++j) {
            if (isRequest(lines.at(j).text)) {
                after.next = lines.at(j).text;
                after.gapSeconds = lines.at(j).seconds - lines.at(i).seconds;
                break;
            }
        }
        found.append(after);
    }
    return found;
}

} // namespace

class TestDamagedAnswersSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void spoiltAnswersAreSentAgainAtOnce_data();
    void spoiltAnswersAreSentAgainAtOnce();

private:
    QTemporaryDir m_dir;
};

void TestDamagedAnswersSimulator::initTestCase()
{
    Measurements::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
}

void TestDamagedAnswersSimulator::spoiltAnswersAreSentAgainAtOnce_data()
{
    using Damage = SimulatorFixture::AnswerDamage;
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("ofTheCommand"); // else of the polls' reads
    QTest::addColumn<int>("count");
    QTest::newRow("wrong CRC of poll reads") << Damage::WrongCrc << false << 3;
    QTest::newRow("wrong CRC of the command") << Damage::WrongCrc << true << 1;
    QTest::newRow("stray bytes behind poll reads") << Damage::StrayTail << false << 3;
    QTest::newRow("stray bytes behind the command") << Damage::StrayTail << true << 1;
    QTest::newRow("poll reads cut short") << Damage::CutShort << false << 3;
    QTest::newRow("the command cut short") << Damage::CutShort << true << 1;
}

void TestDamagedAnswersSimulator::spoiltAnswersAreSentAgainAtOnce()
{
    QFETCH(SimulatorFixture::AnswerDamage, damage);
    QFETCH(bool, ofTheCommand);
    QFETCH(int, count);

    SimulatorFixture simulator;
    QString port;
    ClientManager::instance().setPortNameSource(nullptr);
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), QStringLiteral("1"), QStringLiteral("-v")}),
                QStringLiteral("1"), port);
    QVERIFY(DiscoveryRig::runScan());
    Instrument *instrument = InstrumentManager::instance().instrument(QStringLiteral("INSTR1@") + port);
    QVERIFY(instrument);
    instrument->config()->pollPeriodPort = 100;
    instrument->config()->unitConfig(QStringLiteral("loadFrame"))->reducer.stepDistance =
        Measurements::Length::fromMicrometers(1.0);
    InstrumentManager::instance().updatePollIntervals();
    MinibusClient *bus = instrument->client()->minibusClient();
    QVERIFY(bus);
    LoadFrame *frame = instrument->units().loadFrame;
    frame->subscribeSensors(true);
    frame->subscribeStepper(true);
    instrument->setState(Instrument::Running);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);

    MessageLog log;
    MessageLog::clear();
    QSignalSpy silence(instrument, &Instrument::silenceChanged);
    QSignalSpy unitErrors(instrument, &Instrument::errorOccured);
    QSignalSpy refused(frame, &StepperUnit::motionRefused);
    const int crcErrorsBefore = bus->errorCounts().value(MinibusReply::CrcError);
    const int retriesBefore = bus->receiveRetryCount();
    const int from = simulator.simulatorLog().size();

    // The next answers to the polls' reads, or to the command word of the
    // frame's start, are spoilt; the operator starts the frame meanwhile.
    if (ofTheCommand)
        QVERIFY(simulator.damageAnswers(damage, count, 16, ControllerCommand::StepperSpeed));
    else
        QVERIFY(simulator.damageAnswers(damage, count, 3));
    QTRY_VERIFY_WITH_TIMEOUT(simulator.simulatorLog().mid(from).contains("control: damage"), 15000);
    QVERIFY(frame->moveDown(Measurements::Speed::fromMillimetersPerMinute(1.0)));

    // Every spoilt answer came, the start was answered, and the polls went on
    // past the last of them.
    const auto trace = [&] { return simulator.simulatorLog().mid(from); };
    QTRY_VERIFY2_WITH_TIMEOUT(trace().count("answer damaged on the line") == count, trace().right(4000).constData(),
                              30000);
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::MovingDown), 30000);
    const auto readsAfterLastDamage = [&] {
        const QByteArray part = trace();
        return part.mid(part.lastIndexOf("answer damaged on the line")).count("addr 1: read ");
    };
    QTRY_VERIFY_WITH_TIMEOUT(readsAfterLastDamage() >= 10, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);

    const QByteArray seen = trace();
    // Each spoilt answer's request was sent again (a read as it was; a
    // command from its start, after the board's identity was read), well
    // before the watchdog could have given it up.
    const QList<AfterDamage> after = requestsAfterDamage(seen);
    QCOMPARE(after.size(), count);
    for (const AfterDamage &damaged : after) {
        const QByteArray what = (damaged.answered + QLatin1String(" -> ") + damaged.next).toUtf8();
        QVERIFY2(damaged.gapSeconds >= 0.0, what.constData());
        QVERIFY2(damaged.gapSeconds < InstrumentClient::watchdogInterval / 1000.0,
                 (what + ' ' + QByteArray::number(damaged.gapSeconds)).constData());
        if (ofTheCommand)
            QVERIFY2(damaged.next == QLatin1String("addr 1: read 1 x1") || damaged.next == damaged.answered,
                     what.constData());
        else
            QVERIFY2(damaged.next == damaged.answered, what.constData());
    }
    QCOMPARE(log.count(QStringLiteral("Запрос потерян навсегда!")), 0);

    // The start reached the board and was answered: once when only the polls
    // were spoilt; when its own answer was, once more by the try sent again
    // (the board carried out the try whose answer it spoilt).
    QCOMPARE(seen.count("StepperSpeed ActLoad0"), ofTheCommand ? 2 : 1);
    QCOMPARE(refused.count(), 0);
    QVERIFY(simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond != 0.0);

    // Counted as the bus client counts its errors: a receive retry each, and
    // a CRC error for an answer that came whole but wrong.
    QVERIFY2(bus->receiveRetryCount() - retriesBefore >= count, qPrintable(QString::number(bus->receiveRetryCount())));
    const int crcErrors = bus->errorCounts().value(MinibusReply::CrcError) - crcErrorsBefore;
    if (damage == SimulatorFixture::AnswerDamage::CutShort)
        QCOMPARE(crcErrors, 0);
    else
        QVERIFY2(crcErrors >= count, qPrintable(QString::number(crcErrors)));
    // Retried answers are no failure of the unit, and no silence of the board.
    QCOMPARE(unitErrors.count(), 0);
    QCOMPARE(silence.count(), 0);
    QCOMPARE(instrument->client()->communicationState(), int(InstrumentClient::OK));

    QVERIFY(frame->stop());
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Idle), 15000);
    instrument->setState(Instrument::Ready);
    instrument->unsubscribeAll();
    QTRY_COMPARE_WITH_TIMEOUT(instrument->client()->queueSize(), 0, 15000);
    DiscoveryRig::clearManagers();
}

QTEST_GUILESS_MAIN(TestDamagedAnswersSimulator)
#include "tst_damagedanswerssimulator.moc"
