// The constant-rate loadings at their exact boundaries end to end on the
// simulated board: the sensors are pinned to the values of each scan, and
// every scan is driven by invoking the scan handler once the instrument has
// read them. Each operation runs alone in a test experiment holding the
// series it records; every run ends with one finished() and the frame still.

#include "AbstractExperiment.h"
#include "ApproachOperations.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "KinematicPressurisedOperations.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "OperationResults.h"
#include "ProcessVariables.h"
#include "SequencerTestKit.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "Specimen.h"
#include "StepCells.h"
#include "Volumeter.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--creep", "0", "-v"};
const QStringList CompressionSeries{"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                                    "ShearPressure",    "ShearDeform",    "ShearDeformRelative"};
const QStringList DeviatorSeries{"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                                 "CellPressure",     "PorePressure",   "CellVolume", "PoreVolume"};
constexpr double ForceStepN = 1.0 / 16.0; // one step of the simulated force converter

// The simulated instrument with a 38 × 76 mm specimen and a load frame of
// 100 N at the most, an operation alone in a test experiment; a scanning
// operation's timers are stopped as it begins.
template<class Operation>
struct PinnedRun
{
    PinnedRun(SimulatorFixture &board, const QStringList &series)
        : simulator(board)
        , simulated(board.portName(),
                    [](InstrumentConfig *config) {
                        config->unitConfig(QStringLiteral("loadFrame"))->maxForce = Force::fromNewtons(100.0);
                    })
        , frameConfig(simulated.instrument->config()->unitConfig(QStringLiteral("loadFrame")))
    {
        SimulatedInstrument::setTriaxialSize(&specimen);
        pv.reset(new ProcessVariables(simulated.instrument.get(), &specimen, &json));
        experiment.reset(new AbstractExperiment(pv.get()));
        experiment->logger()->addCurves(series);
        operation = new Operation(pv.get(), experiment->logger(), experiment.get());
        operation->setEnabled(true);
        experiment->setMainOperations({operation});
        frame()->subscribeSensors(true);
        frame()->subscribeStepper(true);
        for (Volumeter *volumeter : {units().cellVolumeter, units().poreVolumeter})
            volumeter->subscribeSensors(true);
    }

    ~PinnedRun()
    {
        for (const char *function : {"SensLoad0", "SensDeform0", "SensPress0", "SensPress1"})
            simulator.releaseSensor(QLatin1String(function));
        experiment.reset();
        pv.reset();
        simulated.instrument.reset();
    }

    InstrumentUnits units() const { return simulated.instrument->units(); }
    LoadFrame *frame() const { return units().loadFrame; }

    // Starts the test; the scans then come from scan() alone.
    bool start()
    {
        QObject::connect(operation, &AbstractOperation::started, operation, [this] {
            QTimer::singleShot(0, operation, [this] {
                operation->scanTimer()->stop();
                const_cast<QTimer *>(operation->storeTimer())->stop();
            });
        });
        experiment->start();
        return QTest::qWaitFor([this] { return operation->isRunning() && !operation->scanTimer()->isActive(); },
                               10000);
    }

    // Pins a sensor and waits until the instrument has read the value.
    bool pin(const QString &function, double value, const std::function<double()> &reading)
    {
        return simulator.pinSensor(function, value)
               && QTest::qWaitFor([&] { return std::fabs(reading() - value) <= 1e-9 * std::max(1.0, std::fabs(value)); },
                                  3000);
    }
    bool pinForce(double newtons)
    {
        return pin(QStringLiteral("SensLoad0"), newtons, [this] { return frame()->force().toNewtons(); });
    }
    bool pinDeform(double micrometres)
    {
        return pin(QStringLiteral("SensDeform0"), micrometres, [this] { return frame()->deform().toMicrometers(); });
    }
    bool pinCellPressure(double pascals)
    {
        return pin(QStringLiteral("SensPress1"), pascals,
                   [this] { return units().cellVolumeter->pressure().toPascals(); });
    }

    // A scan stores (and decides) from readings taken since the last row.
    void scan()
    {
        QTRY_VERIFY_WITH_TIMEOUT(simulated.instrument->readingsFreshSince(experiment->logger()->rowReadings()), 15000);
        QVERIFY(QMetaObject::invokeMethod(operation, "onScanTimeout"));
    }

    double position() const { return frame()->position().toMicrometers(); }
    // The frame's drive moves: its position changes (within 30 s on a loaded machine).
    bool frameMoves()
    {
        const double before = position();
        return QTest::qWaitFor([&] { return position() != before; }, 30000);
    }
    // The frame's drive is still: once the readings have caught up with the
    // last command (within 6 s), its position holds for 0.7 s.
    bool frameStill()
    {
        return QTest::qWaitFor(
            [this] {
                const double before = position();
                QTest::qWait(700);
                return position() == before;
            },
            6000);
    }

    // The simulator's trace from the given length on.
    QByteArray traceFrom(int from) { return simulator.simulatorLog().mid(from); }

    SimulatorFixture &simulator;
    SimulatedInstrument simulated;
    UnitConfig *frameConfig = nullptr;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<AbstractExperiment> experiment;
    Operation *operation = nullptr;
};

} // namespace

class TestKinematicPinnedRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void compressionEnds_data();
    void compressionEnds();
    void pressurisedTargetOnTheThirdScan();
    void pressurisedCellPressureLimit();
    void unloadingEndsBelowItsPressure();
    void approachEndsOnContact();

private:
    SimulatorFixture m_simulator;
};

void TestKinematicPinnedRun::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

// Each run begins with a fresh board: the drives at their start, nothing pinned.
void TestKinematicPinnedRun::init()
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
}

// Each scan reads a deformation (µm) and a force (N); the target is 1 mm, the
// frame's maximum force 100 N.
void TestKinematicPinnedRun::compressionEnds_data()
{
    QTest::addColumn<int>("criterionCount");
    QTest::addColumn<QList<double>>("deformsUm");
    QTest::addColumn<QList<double>>("forces");
    QTest::addColumn<int>("endingScan"); // -1: still running after the last
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");

    const QString target = QStringLiteral("Целевая деформация достигнута");
    // The overload is told with the load on the specimen, as the instrument's watch tells it.
    const QString force = QStringLiteral("Параметры испытания превысили допустимые пределы: превышено максимально "
                                         "допустимое усилие (силовая рама), нагрузка на образце — силовая рама 100 Н "
                                         "(не более 100 Н)");
    QTest::newRow("count 2: hit, miss, two hits")
        << 2 << QList<double>{1000, 999.875, 1000, 1000} << QList<double>{10, 10, 10, 10} << 3
        << int(OperationResult::Success) << target;
    QTest::newRow("count 1: the first hit") << 1 << QList<double>{999.875, 1000} << QList<double>{10, 10} << 1
                                           << int(OperationResult::Success) << target;
    QTest::newRow("force at the maximum goes on")
        << 2 << QList<double>{100, 200} << QList<double>{100, 100} << -1 << int(OperationResult::Success) << QString();
    QTest::newRow("one converter step above fails")
        << 2 << QList<double>{100, 200} << QList<double>{100, 100 + ForceStepN} << 1 << int(OperationResult::Failure)
        << force;
}

void TestKinematicPinnedRun::compressionEnds()
{
    QFETCH(int, criterionCount);
    QFETCH(QList<double>, deformsUm);
    QFETCH(QList<double>, forces);
    QFETCH(int, endingScan);
    QFETCH(int, result);
    QFETCH(QString, message);

    PinnedRun<KinematicCompressionOperation> run(m_simulator, CompressionSeries);
    SettingsManager::instance().setMaxCritetionCount(criterionCount);
    run.operation->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(0.5));
    run.operation->model()->setData(run.operation->model()->index(0, KinematicRowModel::TargetColumn),
                                    StepCells::weighted(KinematicRowModel::Millimeters, 1.0));
    QVERIFY(run.pinDeform(0.0));
    QVERIFY(run.pinForce(0.0));
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    QSignalSpy experimentFinished(run.experiment.get(), &ExperimentSequencer::finished);
    QVERIFY(run.start());

    // No point before the first scan: a row holds values read, none of zeros.
    const ExperimentData *deform = run.experiment->logger()->curve(QStringLiteral("VerticalDeform"));
    QCOMPARE(deform->size(), 0);
    QCOMPARE(TestSupport::dataFileRows(run.simulated.dataFilePath(run.experiment->logger()->relativeFileName())).size(),
             0);

    for (int i = 0; i < deformsUm.size(); ++i) {
        QVERIFY(run.pinDeform(deformsUm.at(i)));
        QVERIFY(run.pinForce(forces.at(i)));
        run.scan();
        QCOMPARE(finished.count(), i == endingScan ? 1 : 0);
        if (i == endingScan)
            break;
    }
    if (endingScan < 0) {
        QVERIFY(run.operation->isRunning());
        run.experiment->stop();
    } else {
        QCOMPARE(resultType(finished), result);
        const QStringList messages = SequencerTestKit::messages(run.experiment->logger());
        QVERIFY2(std::any_of(messages.cbegin(), messages.cend(),
                             [&message](const QString &logged) { return logged.startsWith(message); }),
                 qPrintable(messages.join('\n')));
    }
    QTRY_COMPARE_WITH_TIMEOUT(experimentFinished.count(), 1, 15000);
    QVERIFY(run.frameStill());
    QCOMPARE(experimentFinished.count(), 1);
    QCOMPARE(finished.count(), 1);
}

// The target deformation on two scans goes on, the third ends the loading and
// releases both volumeters.
void TestKinematicPinnedRun::pressurisedTargetOnTheThirdScan()
{
    PinnedRun<KinematicPressurisedDeviatorOperation> run(m_simulator, DeviatorSeries);
    run.operation->setCurrentSpeed(Speed::fromMillimetersPerMinute(1.0));
    run.operation->model()->setData(run.operation->model()->index(0, KinematicRowModel::TargetColumn),
                                    StepCells::weighted(KinematicRowModel::Millimeters, 1.0));
    QVERIFY(run.pinForce(0.0));
    QVERIFY(run.pinDeform(0.0));
    QVERIFY(run.pinCellPressure(200000.0));
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    QSignalSpy experimentFinished(run.experiment.get(), &ExperimentSequencer::finished);
    QVERIFY(run.start());

    QVERIFY(run.pinDeform(1000.0));
    run.scan();
    run.scan();
    QCOMPARE(finished.count(), 0);
    const int traceFrom = run.simulator.simulatorLog().size();
    run.scan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(SequencerTestKit::messages(run.experiment->logger()).contains("Целевая деформация достигнута"));
    QTRY_COMPARE_WITH_TIMEOUT(experimentFinished.count(), 1, 15000);
    QVERIFY(run.frameStill());
    const QByteArray trace = run.traceFrom(traceFrom);
    QVERIFY2(trace.contains("ControllerLock CtrlVol0: unlocked"), trace.constData());
    QVERIFY2(trace.contains("ControllerLock CtrlVol1: unlocked"), trace.constData());
    QCOMPARE(experimentFinished.count(), 1);
}

// The cell pressure at its limit (1500.0 kPa) keeps the frame moving; one
// step of 0.1 kPa above halts it, and back at the limit it moves again.
void TestKinematicPinnedRun::pressurisedCellPressureLimit()
{
    PinnedRun<KinematicPressurisedDeviatorOperation> run(m_simulator, DeviatorSeries);
    run.operation->setCurrentSpeed(Speed::fromMillimetersPerMinute(5.0));
    run.operation->setMaxCellPressure(Pressure::fromKilopascals(1500.0));
    QVERIFY(run.pinForce(0.0));
    QVERIFY(run.pinDeform(0.0));
    QVERIFY(run.pinCellPressure(1500000.0));
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    QSignalSpy experimentFinished(run.experiment.get(), &ExperimentSequencer::finished);
    QVERIFY(run.start());

    run.scan();
    QVERIFY(run.frameMoves());
    QVERIFY(run.pinCellPressure(1500100.0));
    run.scan();
    QVERIFY(run.frameStill());
    const double halted = run.position();
    run.scan();
    QVERIFY(run.frameStill());
    QCOMPARE(run.position(), halted);
    QVERIFY(run.pinCellPressure(1500000.0));
    run.scan();
    QVERIFY(run.frameMoves());
    QCOMPARE(finished.count(), 0);

    run.experiment->stop();
    QTRY_COMPARE_WITH_TIMEOUT(experimentFinished.count(), 1, 15000);
    QCOMPARE(finished.count(), 1);
    QVERIFY(run.frameStill());
}

// The unloading goes on at its pressure and ends on the first scan one
// converter step below it, the frame stopped and both volumeters released.
void TestKinematicPinnedRun::unloadingEndsBelowItsPressure()
{
    PinnedRun<KinematicUnPressurisedDeviatorOperation> run(m_simulator, DeviatorSeries);
    run.frameConfig->maxForce = Force::fromNewtons(9500.0);
    QCOMPARE(run.operation->checkSanity().error, false);
    // 340.25 N on Ø38 mm: the nearest force at or above 300 kPa.
    const double atPressureN = 340.25;
    QVERIFY(run.pinForce(atPressureN));
    QVERIFY(run.pinDeform(0.0));
    QVERIFY(run.pinCellPressure(200000.0));
    const double unloadKpa = run.pv->verticalPressure().toKilopascals();
    QVERIFY(std::fabs(unloadKpa - 300.0) < 0.02);
    run.operation->setTargetUnloadPressure(unloadKpa);
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    QSignalSpy experimentFinished(run.experiment.get(), &ExperimentSequencer::finished);
    QVERIFY(run.start());

    run.scan();
    QCOMPARE(finished.count(), 0);
    QVERIFY(run.frameMoves());
    const int traceFrom = run.simulator.simulatorLog().size();
    QVERIFY(run.pinForce(atPressureN - ForceStepN));
    run.scan();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QTRY_COMPARE_WITH_TIMEOUT(experimentFinished.count(), 1, 15000);
    QVERIFY(run.frameStill());
    const QByteArray trace = run.traceFrom(traceFrom);
    QVERIFY2(trace.contains("ControllerLock CtrlVol0: unlocked"), trace.constData());
    QVERIFY2(trace.contains("ControllerLock CtrlVol1: unlocked"), trace.constData());
    QCOMPARE(experimentFinished.count(), 1);
}

// The frame approaching a specimen 0.2 mm away at 20 mm/min for the time
// 1 mm needs stops at the contact force, long before its timer.
void TestKinematicPinnedRun::approachEndsOnContact()
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start({"--addresses", "1", "--gap", "0.2", "--creep", "0", "-v"}),
             qPrintable(m_simulator.errorString()));
    PinnedRun<DeformAdjustOperation> run(m_simulator, CompressionSeries);
    run.frameConfig->adjustSpeed = Speed::fromMillimetersPerMinute(20.0);
    run.frameConfig->maxForce = Force::fromNewtons(9500.0); // the readings overshoot between polls
    QVERIFY(run.specimen.applyVolumeChangeToHeight(Volume::fromCubicMillimeters(100.0)));
    run.frameConfig->adjustCoefficient = 1000.0 / run.specimen.heightChange().toMicrometers();
    QSignalSpy finished(run.operation, &AbstractOperation::finished);
    QSignalSpy experimentFinished(run.experiment.get(), &ExperimentSequencer::finished);
    run.experiment->start();
    QTRY_VERIFY(run.operation->isRunning());
    // The time runs from the board's answer to the move, and its interval
    // stays after the contact stopped it.
    QTRY_COMPARE(run.operation->operationTimer()->interval(), 3000);

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(resultType(finished), int(OperationResult::Success));
    QVERIFY(run.frame()->force().toNewtons() >= DeformAdjustOperation::ContactForceN);
    QVERIFY(SequencerTestKit::messages(run.experiment->logger())
                .contains("Достигнуто усилие касания. Подстройка силовой рамы завершена."));
    QVERIFY(!run.operation->operationTimer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(experimentFinished.count(), 1, 15000);
    QVERIFY(run.frameStill());
    QCOMPARE(finished.count(), 1);
}

QTEST_GUILESS_MAIN(TestKinematicPinnedRun)
#include "tst_kinematicpinnedrun.moc"
