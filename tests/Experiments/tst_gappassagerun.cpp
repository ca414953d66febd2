// The preparation of a rock test (type 38) on the simulated board, whose
// platen meets the specimen after 0.1 mm where the gap passage expects 1 mm:
// the passage stops at contact, so the specimen carries about the seating
// load when the force sensor is zeroed; a specimen left under load is not
// zeroed: the passage would leave the load as it is, so the start is refused
// with the reason in the test's log, before anything moves; the board never
// gets the zero command, and the frame stands where it was.

#include "ExperimentSequencer.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "LogMessages.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "StepCells.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"
#include "ZeroOperations.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

constexpr double GapUm = 100.0;
// The most a stiff specimen carries in the gap passage, in seating loads:
// mostly four or five (the contact read within a read or two, the back-off
// asked at once, the stage's other polls taking turns with the force reads);
// up to a dozen when a machine busy with other work holds the program or
// the line back between the contact and the back-off.
constexpr double PeakSeatingLoads = 20.0;
constexpr double StiffnessNPerUm = 1.0;
constexpr double StepUm = 0.3125;
const QStringList BoardOptions{"--addresses", "1", "--gap", "0.1", "--stiffness", "1", "--creep", "0", "-v"};

// The force the board's specimen carries, from the platen's travel.
double boardForceN(SimulatorFixture &simulator)
{
    const double travelUm = simulator.driveState(QStringLiteral("ActLoad0")).positionSteps * StepUm;
    return qMax(0.0, travelUm - GapUm) * StiffnessNPerUm;
}

bool hasMessage(const QStringList &messages, const QString &part)
{
    for (const QString &message : messages) {
        if (message.contains(part))
            return true;
    }
    return false;
}

// What the force sensor read (N) at each of its zeroes, from the board's trace.
QList<double> zeroReadings(const QByteArray &trace)
{
    static const QRegularExpression zero(QStringLiteral("SensorNull SensLoad0: zero=([-0-9.e+]+)"));
    QList<double> readings;
    QRegularExpressionMatchIterator it = zero.globalMatch(QString::fromUtf8(trace));
    while (it.hasNext())
        readings << it.next().captured(1).toDouble();
    return readings;
}

// How the board was asked during the passage, from its trace: from the
// move down to the frame's next speed or stop, the most requests of other
// units between two reads of the force, and those between the last force
// read and the frame's turn (-1 when the trace shows no move and turn).
struct PassageOrder
{
    int mostBetweenReads = 0;
    int beforeTurn = -1;
};

PassageOrder passageOrder(const QByteArray &trace)
{
    static const QRegularExpression request(QStringLiteral("board 1: (\\w+) (\\w+)"));
    PassageOrder order;
    bool moving = false;
    int others = 0;
    for (const QString &line : QString::fromUtf8(trace).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = request.match(line);
        if (!match.hasMatch())
            continue;
        const QString command = match.captured(1);
        const QString function = match.captured(2);
        const bool frameDriven = function == QLatin1String("ActLoad0")
                                 && (command == QLatin1String("StepperSpeed") || command == QLatin1String("StepperStop"));
        if (frameDriven) {
            if (moving) {
                order.beforeTurn = others;
                return order;
            }
            moving = command == QLatin1String("StepperSpeed");
            continue;
        }
        if (!moving)
            continue;
        if (command == QLatin1String("SensorRead") && function == QLatin1String("SensLoad0")) {
            order.mostBetweenReads = qMax(order.mostBetweenReads, others);
            others = 0;
        } else if (function != QLatin1String("ActLoad0") && function != QLatin1String("CtrlLoad0")) {
            ++others;
        }
    }
    return order;
}

// A triaxial specimen on the simulated instrument of the test's board.
struct TriaxialRig
{
    explicit TriaxialRig(const QString &portName, const std::function<void(InstrumentConfig *)> &configure = {})
        : simulated(portName, configure)
    {
        SimulatedInstrument::setTriaxialSize(&specimen);
        if (!simulated.isValid())
            return;
        pv = std::make_unique<ProcessVariables>(simulated.instrument.get(), &specimen, &json);
        frame = simulated.instrument->units().loadFrame;
    }
    bool isValid() const { return simulated.isValid() && frame; }

    SimulatedInstrument simulated;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    LoadFrame *frame = nullptr;
};

} // namespace

class TestGapPassageRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void passageStopsAtContactAndZeroNeedsNoLoad_data();
    void passageStopsAtContactAndZeroNeedsNoLoad();
    void contactBetweenReadingsIsBackedOffBeforeTheZero();
    void stiffSpecimenTurnsThePassageBackSoon_data();
    void stiffSpecimenTurnsThePassageBackSoon();

private:
    SimulatorFixture m_simulator;
};

void TestGapPassageRun::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

void TestGapPassageRun::init()
{
    m_simulator.stop();
    // A stiff specimen 40 um under the platen: the deviator's passage of
    // 50 um meets it in its last fifth, mostly after the last reading.
    const QString test = QLatin1String(QTest::currentTestFunction());
    QStringList options = test == QLatin1String("contactBetweenReadingsIsBackedOffBeforeTheZero")
                              ? QStringList{"--addresses", "1", "--gap", "0.04", "--stiffness", "20", "--creep", "0", "-v"}
                              : BoardOptions;
    if (test == QLatin1String("stiffSpecimenTurnsThePassageBackSoon")) {
        // The specimen 5 um under the platen: the passage would press it
        // 45 um.
        QFETCH(double, stiffness);
        options = QStringList{"--addresses", "1", "--gap", "0.005", "--stiffness", QString::number(stiffness),
                              "--creep", "0", "-v"};
    }
    QVERIFY2(m_simulator.start(options), qPrintable(m_simulator.errorString()));
}

void TestGapPassageRun::passageStopsAtContactAndZeroNeedsNoLoad_data()
{
    QTest::addColumn<double>("leftUnderN"); // what a previous test left on the specimen
    QTest::newRow("gap of 0.1 mm") << 0.0;
    QTest::newRow("specimen left under 2 kN") << 2000.0;
}

void TestGapPassageRun::passageStopsAtContactAndZeroNeedsNoLoad()
{
    QFETCH(double, leftUnderN);
    TriaxialRig rig(m_simulator.portName());
    QVERIFY(rig.isValid());
    ProcessVariables &pv = *rig.pv;
    LoadFrame *frame = rig.frame;
    frame->subscribeSensors(true);

    if (leftUnderN > 0.0) {
        // The frame presses the specimen and is stopped there, as a test
        // halted under load leaves it.
        QVERIFY(frame->unlock());
        QVERIFY(frame->setForce(Force::fromNewtons(leftUnderN)));
        QTRY_VERIFY_WITH_TIMEOUT(boardForceN(m_simulator) >= 0.95 * leftUnderN, 30000);
        QVERIFY(frame->unlock());
        QVERIFY(frame->stop());
        QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(frame->force().toNewtons() >= 0.9 * leftUnderN, 15000);
    }
    const double seatingN = ForceSeating::seatingLoad(frame).toNewtons();
    const double limitN = ForceSeating::zeroLimit(frame, &pv).toNewtons();

    // The rock panel's preparation: the gap passage of 1 mm, the force zero,
    // the contact adjustment and the zeroes; no loading is chosen.
    std::unique_ptr<TriaxialRockyShearExperiment> rock(new TriaxialRockyShearExperiment(&pv));
    AbstractOperation *gap = rock->initialOperations().value(TriaxialRockyShearExperiment::GapCorrection);
    AbstractOperation *zero = rock->initialOperations().value(TriaxialRockyShearExperiment::ForceZero);
    QVERIFY(gap && gap->isEnabled() && zero && zero->isEnabled());
    QSignalSpy gapFinished(gap, &AbstractOperation::finished);
    QSignalSpy zeroFinished(zero, &AbstractOperation::finished);
    QSignalSpy finished(rock.get(), &ExperimentSequencer::finished);
    QSignalSpy refused(rock.get(), &ExperimentSequencer::startRefused);
    QElapsedTimer passage;
    passage.start();
    rock->start();
    const QString refusal = QStringLiteral("Обнуление датчика силы отменено");
    if (leftUnderN > 0.0) {
        // Refused with its reason before anything moves or opens.
        QCOMPARE(refused.count(), 1);
        QVERIFY(rock->state() == ExperimentSequencer::State::Idle);
        QVERIFY2(hasMessage(logMessages(*rock->logger()), refusal), qPrintable(logMessages(*rock->logger()).join('\n')));
        QCOMPARE(gapFinished.count(), 0);
        QCOMPARE(zeroFinished.count(), 0);
        // The frame stands; the sensor never got a zero and still shows the load.
        QCOMPARE(m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0);
        QVERIFY(zeroReadings(m_simulator.simulatorLog()).isEmpty());
        QVERIFY(frame->force().toNewtons() > limitN);
        rock.reset();
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(gapFinished.count(), 1, 30000);
    // Contact ends the 20-s passage long before its time.
    QVERIFY2(passage.elapsed() < 15000, qPrintable(QString::number(passage.elapsed())));
    QCOMPARE(gapFinished.first().first().value<OperationResult>().type(), int(OperationResult::Success));
    QTRY_COMPARE_WITH_TIMEOUT(zeroFinished.count(), 1, 15000);
    const QStringList messages = logMessages(*rock->logger());
    QVERIFY(hasMessage(messages, QStringLiteral("Достигнуто усилие касания")));

    if (leftUnderN == 0.0) {
        QCOMPARE(zeroFinished.first().first().value<OperationResult>().type(), int(OperationResult::Success));
        QVERIFY(!hasMessage(messages, refusal));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QVERIFY(!hasMessage(logMessages(*rock->logger()), QStringLiteral("Операция завершилась с ошибкой")));
        // The sensor was zeroed under the seating load, not kilonewtons.
        const QList<double> zeros = zeroReadings(m_simulator.simulatorLog());
        QVERIFY(!zeros.isEmpty());
        QVERIFY2(zeros.first() >= 0.5 * seatingN, qPrintable(QString::number(zeros.first())));
        for (double zeroN : zeros)
            QVERIFY2(zeroN < limitN, qPrintable(QString::number(zeroN)));
    }
    rock.reset();
}

// The deviator passes a gap of 50 um in about a second, less than two polls
// of the force: the platen goes past contact with no reading showing it, and
// the time ends the move with the specimen pressed by hundreds of newtons.
// The frame stops, the readings after the stop show the load, the frame backs
// off to the seating load, and only then is the sensor zeroed.
void TestGapPassageRun::contactBetweenReadingsIsBackedOffBeforeTheZero()
{
    TriaxialRig rig(m_simulator.portName());
    QVERIFY(rig.isValid());
    ProcessVariables &pv = *rig.pv;
    LoadFrame *frame = rig.frame;
    const double limitN = ForceSeating::zeroLimit(frame, &pv).toNewtons();

    std::unique_ptr<TriaxialShearExperiment> deviator(new TriaxialShearExperiment(&pv));
    AbstractOperation *gap = deviator->initialOperations().value(TriaxialShearExperiment::GapCorrection);
    AbstractOperation *zero = deviator->initialOperations().value(TriaxialShearExperiment::ForceZero);
    QVERIFY(gap && gap->isEnabled() && zero && zero->isEnabled());
    QSignalSpy gapFinished(gap, &AbstractOperation::finished);
    deviator->start();
    QTRY_COMPARE_WITH_TIMEOUT(gapFinished.count(), 1, 90000);
    QCOMPARE(gapFinished.first().first().value<OperationResult>().type(), int(OperationResult::Success));
    QTRY_VERIFY_WITH_TIMEOUT(!zeroReadings(m_simulator.simulatorLog()).isEmpty(), 30000);
    const QStringList messages = logMessages(*deviator->logger());
    QVERIFY2(hasMessage(messages, QStringLiteral("Достигнуто усилие касания")), qPrintable(messages.join('\n')));
    QVERIFY(hasMessage(messages, QStringLiteral("Отвод силовой рамы до усилия касания")));
    const double zeroN = zeroReadings(m_simulator.simulatorLog()).first();
    QVERIFY2(zeroN <= limitN, qPrintable(QStringLiteral("zeroed at %1 N, limit %2 N").arg(zeroN).arg(limitN)));
    // The half minute the deviator then waits for the force to settle before
    // its second zero is said in the test's log, with its length, once the
    // first zero is taken: the panel does not look frozen.
    const QString waiting = QStringLiteral("Ожидание %1 с перед повторным обнулением датчика силы")
                                .arg(LoadingForceZeroOperation::TriaxialWaitMs / 1000);
    QTRY_VERIFY2_WITH_TIMEOUT(hasMessage(logMessages(*deviator->logger()), waiting),
                              qPrintable(logMessages(*deviator->logger()).join('\n')), 15000);
    QCOMPARE(logMessages(*deviator->logger()).filter(waiting).size(), 1);
    deviator.reset();
}

void TestGapPassageRun::stiffSpecimenTurnsThePassageBackSoon_data()
{
    // N per micrometre: the passage's 50 um/s puts 1 kN a second on the
    // specimen, 900 N in the 45 um past the contact; read once a second, the
    // passage stopped at about 750 N. The stages poll their other units as
    // they do in a test: the deviator stage its cell and pore units (and
    // with every sensor read the shear device's and the auxiliary ones),
    // the rock test its cell and pore units, through a passage of 1 mm.
    QTest::addColumn<double>("stiffness");
    QTest::addColumn<bool>("rock");
    QTest::addColumn<bool>("readAllSensors");
    QTest::newRow("deviator stage, 20 N/um") << 20.0 << false << false;
    QTest::newRow("deviator stage reading every sensor, 20 N/um") << 20.0 << false << true;
    QTest::newRow("rock test, 20 N/um") << 20.0 << true << false;
    QTest::newRow("rock test reading every sensor, 20 N/um") << 20.0 << true << true;
}

// The gap passage on a stiff specimen met at once, on an instrument polled
// at the program's default of once a second: the force is read at the
// bus's pace while the frame moves (a read and its answer take about 40 ms
// on the simulated line), and the stage's polls of its other units, queued
// once a second, let a read of the force and the frame's back-off go first,
// so the frame turns back within PeakSeatingLoads, and the back-off and the
// zero follow as before. The other units are read all along.
void TestGapPassageRun::stiffSpecimenTurnsThePassageBackSoon()
{
    QFETCH(bool, rock);
    QFETCH(bool, readAllSensors);
    TriaxialRig rig(m_simulator.portName(), [](InstrumentConfig *config) { config->pollPeriodPort = 1000; });
    QVERIFY(rig.isValid());
    ProcessVariables &pv = *rig.pv;
    LoadFrame *frame = rig.frame;
    const double seatingN = ForceSeating::seatingLoad(frame).toNewtons();
    const double limitN = ForceSeating::zeroLimit(frame, &pv).toNewtons();

    std::unique_ptr<TriaxialDeviatorExperiment> stage;
    if (rock)
        stage.reset(new TriaxialRockyShearExperiment(&pv));
    else
        stage.reset(new TriaxialShearExperiment(&pv));
    // The operator's choice of reading every sensor, as the stage's panel hands it on.
    if (readAllSensors)
        stage->setReadAllSensorsState(true);
    static_assert(int(TriaxialShearExperiment::GapCorrection) == int(TriaxialRockyShearExperiment::GapCorrection),
                  "both stages list the passage in one place");
    AbstractOperation *gap = stage->initialOperations().value(TriaxialShearExperiment::GapCorrection);
    QVERIFY(gap && gap->isEnabled());
    QSignalSpy gapFinished(gap, &AbstractOperation::finished);
    // The test begins on an instrument that has read its frame's force.
    QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(frame->force().toNewtons()), 15000);
    // The stage's other units are polled, the cell pressure among them.
    Volumeter *cell = rig.simulated.instrument->units().cellVolumeter;
    QVERIFY(cell);
    QSignalSpy cellReads(cell->sensor(0), &InstrumentFunction::readSucceeded);
    stage->start();
    QTRY_COMPARE_WITH_TIMEOUT(gapFinished.count(), 1, 90000);
    QCOMPARE(gapFinished.first().first().value<OperationResult>().type(), int(OperationResult::Success));
    // The most the specimen has carried, in the board's answer in its trace:
    // the passage's, as nothing has moved the frame since.
    const double peakN = m_simulator.specimenPeakForce(0);
    QVERIFY(std::isfinite(peakN));
    // While the frame went down, the other units' polls took turns with the
    // force reads, one at most between two; the frame turned back right
    // after the read that showed the contact. (What the specimen carries
    // beyond that is the time the line and the machine take.)
    const PassageOrder order = passageOrder(m_simulator.simulatorLog());
    QVERIFY2(order.mostBetweenReads <= 1, qPrintable(QString::number(order.mostBetweenReads)));
    QCOMPARE(order.beforeTurn, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!zeroReadings(m_simulator.simulatorLog()).isEmpty(), 30000);
    // The other units' polls went on through the passage and go on after it.
    QVERIFY(cellReads.count() > 0);
    const int cellReadsBefore = cellReads.count();
    QTRY_VERIFY_WITH_TIMEOUT(cellReads.count() > cellReadsBefore, 15000);
    stage.reset();

    qInfo("highest %.1f N on the specimen (seating load %.1f N)", peakN, seatingN);
    QVERIFY2(peakN <= PeakSeatingLoads * seatingN,
             qPrintable(QStringLiteral("%1 N on the specimen in the passage, more than %2 seating loads of %3 N")
                            .arg(peakN)
                            .arg(PeakSeatingLoads)
                            .arg(seatingN)));
    const double zeroN = zeroReadings(m_simulator.simulatorLog()).first();
    QVERIFY2(zeroN <= limitN, qPrintable(QStringLiteral("zeroed at %1 N, limit %2 N").arg(zeroN).arg(limitN)));
}

QTEST_GUILESS_MAIN(TestGapPassageRun)
#include "tst_gappassagerun.moc"
