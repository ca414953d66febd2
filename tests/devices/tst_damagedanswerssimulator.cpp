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

#include <QHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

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

// The board address of a trace line "addr N: ...", or -1.
int addressOf(const QString &text)
{
    static const QRegularExpression addressed(QStringLiteral("^addr (\\d+): "));
    const QRegularExpressionMatch match = addressed.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool isRequest(const QString &text)
{
    const QString addressed = QStringLiteral("addr %1: ").arg(addressOf(text));
    return addressOf(text) > 0
           && (text.startsWith(addressed + QLatin1String("read ")) || text.startsWith(addressed + QLatin1String("write ")));
}

// For each answer spoilt in the trace: the request it answered and the next
// request its board heard, and the seconds of the board's clock in between.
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
    QHash<int, QString> lastRequest;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &text = lines.at(i).text;
        const int address = addressOf(text);
        if (isRequest(text))
            lastRequest.insert(address, text);
        if (!text.contains(QLatin1String("answer damaged on the line")))
            continue;
        AfterDamage after{lastRequest.value(address), QString(), -1.0};
        for (int j = i + 1; j < lines.size(); ++j) {
            if (isRequest(lines.at(j).text) && addressOf(lines.at(j).text) == address) {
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
    QTest::addColumn<int>("boards"); // on the one port, each started at once
    QTest::newRow("wrong CRC of poll reads") << Damage::WrongCrc << false << 3 << 1;
    QTest::newRow("wrong CRC of the command") << Damage::WrongCrc << true << 1 << 1;
    QTest::newRow("stray bytes behind poll reads") << Damage::StrayTail << false << 3 << 1;
    QTest::newRow("stray bytes behind the command") << Damage::StrayTail << true << 1 << 1;
    QTest::newRow("poll reads cut short") << Damage::CutShort << false << 3 << 1;
    QTest::newRow("the command cut short") << Damage::CutShort << true << 1 << 1;
    QTest::newRow("wrong CRC of poll reads, two boards") << Damage::WrongCrc << false << 3 << 2;
    QTest::newRow("wrong CRC of a command, two boards") << Damage::WrongCrc << true << 1 << 2;
    QTest::newRow("a command cut short, two boards") << Damage::CutShort << true << 1 << 2;
}

void TestDamagedAnswersSimulator::spoiltAnswersAreSentAgainAtOnce()
{
    QFETCH(SimulatorFixture::AnswerDamage, damage);
    QFETCH(bool, ofTheCommand);
    QFETCH(int, count);
    QFETCH(int, boards);

    SimulatorFixture simulator;
    QString port;
    const QString addresses = boards == 1 ? QStringLiteral("1") : QStringLiteral("1,2");
    ClientManager::instance().setPortNameSource(nullptr);
    START_BOARD(simulator, (QStringList{QStringLiteral("--addresses"), addresses, QStringLiteral("-v")}), addresses,
                port);
    QVERIFY(DiscoveryRig::runScan());
    const QList<Instrument *> instruments = DiscoveryRig::runningFrames(port, boards);
    QCOMPARE(instruments.size(), boards);
    MinibusClient *bus = instruments.first()->client()->minibusClient();
    QVERIFY(bus);
    for (Instrument *instrument : instruments)
        QTRY_VERIFY_WITH_TIMEOUT(instrument->readingsFresh(), 15000);

    MessageLog log;
    MessageLog::clear();
    QList<std::shared_ptr<QSignalSpy>> silences, unitErrors, refusals;
    for (Instrument *instrument : instruments) {
        silences << std::make_shared<QSignalSpy>(instrument, &Instrument::silenceChanged);
        unitErrors << std::make_shared<QSignalSpy>(instrument, &Instrument::errorOccured);
        refusals << std::make_shared<QSignalSpy>(instrument->units().loadFrame, &StepperUnit::motionRefused);
    }
    const int crcErrorsBefore = bus->errorCounts().value(MinibusReply::CrcError);
    const int timeoutsBefore = bus->errorCounts().value(MinibusReply::ResponseTimeoutError);
    const int retriesBefore = bus->receiveRetryCount();
    const int from = simulator.simulatorLog().size();

    // The next answers to the polls' reads, or to the command word of a
    // frame's start, are spoilt; the operator starts the frames meanwhile.
    if (ofTheCommand)
        QVERIFY(simulator.damageAnswers(damage, count, 16, ControllerCommand::StepperSpeed));
    else
        QVERIFY(simulator.damageAnswers(damage, count, 3));
    QTRY_VERIFY_WITH_TIMEOUT(simulator.simulatorLog().mid(from).contains("control: damage"), 15000);
    for (Instrument *instrument : instruments)
        QVERIFY(instrument->units().loadFrame->moveDown(Measurements::Speed::fromMillimetersPerMinute(1.0)));

    // Every spoilt answer came, the starts were answered, and the polls went
    // on past the last of them.
    const auto trace = [&] { return simulator.simulatorLog().mid(from); };
    QTRY_VERIFY2_WITH_TIMEOUT(trace().count("answer damaged on the line") == count, trace().right(4000).constData(),
                              30000);
    for (Instrument *instrument : instruments)
        QTRY_COMPARE_WITH_TIMEOUT(instrument->units().loadFrame->state(), int(StepperUnit::MovingDown), 30000);
    const auto readsAfterLastDamage = [&](int address) {
        const QByteArray part = trace();
        return part.mid(part.lastIndexOf("answer damaged on the line"))
            .count(QByteArray("addr ") + QByteArray::number(address) + ": read ");
    };
    for (int address = 1; address <= boards; ++address)
        QTRY_VERIFY_WITH_TIMEOUT(readsAfterLastDamage(address) >= 10, 30000);
    for (Instrument *instrument : instruments)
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
        const QString identityRead = QStringLiteral("addr %1: read 1 x1").arg(addressOf(damaged.answered));
        if (ofTheCommand)
            QVERIFY2(damaged.next == identityRead || damaged.next == damaged.answered, what.constData());
        else
            QVERIFY2(damaged.next == damaged.answered, what.constData());
    }
    QCOMPARE(log.count(QStringLiteral("Запрос потерян навсегда!")), 0);

    // The starts reached the boards and were answered: once each when only
    // the polls were spoilt; when a start's own answer was, once more by the
    // try sent again (the board carried out the try whose answer it spoilt).
    QCOMPARE(seen.count(": StepperSpeed ActLoad0"), boards + (ofTheCommand ? count : 0));
    for (int address = 1; address <= boards; ++address) {
        QCOMPARE(refusals.at(address - 1)->count(), 0);
        QVERIFY(simulator.driveState(QStringLiteral("ActLoad0"), address).rateStepsPerSecond != 0.0);
    }

    // Counted as the bus client counts its errors: a receive retry each (the
    // last try of a command, sent again by its instrument, a response
    // time-out), and a CRC error for an answer that came whole but wrong.
    const int retried = bus->receiveRetryCount() - retriesBefore
                        + bus->errorCounts().value(MinibusReply::ResponseTimeoutError) - timeoutsBefore;
    QVERIFY2(retried >= count, qPrintable(QString::number(retried)));
    const int crcErrors = bus->errorCounts().value(MinibusReply::CrcError) - crcErrorsBefore;
    if (damage == SimulatorFixture::AnswerDamage::CutShort)
        QCOMPARE(crcErrors, 0);
    else
        QVERIFY2(crcErrors >= count, qPrintable(QString::number(crcErrors)));
    // Answers sent again are no failure of a unit, and no silence of a board.
    for (int i = 0; i < boards; ++i) {
        QCOMPARE(unitErrors.at(i)->count(), 0);
        QCOMPARE(silences.at(i)->count(), 0);
        QCOMPARE(instruments.at(i)->client()->communicationState(), int(InstrumentClient::OK));
    }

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

QTEST_GUILESS_MAIN(TestDamagedAnswersSimulator)
#include "tst_damagedanswerssimulator.moc"
