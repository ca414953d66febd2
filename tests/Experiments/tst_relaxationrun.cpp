// A compression test with relaxation end to end on the simulated board with a
// creeping specimen and no free travel: a loading step that stops 0.003 mm
// short and then relaxes, an unloading step, a second unloading that is
// skipped without raising the load, a 0 mm row that holds, and the series and
// data file of the run. The operator's step changes are made by the test.

#include "AbstractCompressionExperiment.h"
#include "ExperimentData.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "LogMessages.h"
#include "MaxPressureModel.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "RelaxationSteps.h"
#include "Sensor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "StepCells.h"
#include "TestSupport.h"
#include "LoopStall.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

using RelaxationSteps::loadingStep;
using RelaxationSteps::unloadingStep;

namespace {

// No free travel; the specimen creeps, so a standing crosshead sees the load relax.
const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

// The deformation once the crosshead has come to rest: two readings the
// board took half a second apart or more agree (a reading that waited for a
// busy program is not taken for a fresh one); NaN when it keeps moving.
double restingDeformMm(const LoadFrame *frame)
{
    const Sensor *sensor = frame->sensor(1);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const qint64 takenAt = sensor->lastReadTakenAt();
        const double before = frame->deform().toMillimeters();
        if (takenAt < 0
            || !QTest::qWaitFor([&] { return sensor->lastReadTakenAt() >= takenAt + 500; }, 60000))
            return std::nan("");
        if (frame->deform().toMillimeters() == before)
            return before;
    }
    return std::nan("");
}

int messageCount(const Logger *log, const QString &text)
{
    return logMessages(*log).filter(text).size();
}

} // namespace

class TestRelaxationRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadRelaxUnloadHold();
    void portLostDuringTheTest();
    void startWhileThePortIsAway();
    void resumedStepAlreadyDoneStaysPut_data();
    void resumedStepAlreadyDoneStaysPut();

private:
    SimulatorFixture m_simulator;
};

void TestRelaxationRun::initTestCase()
{
    Measurements::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a test held at its end) is not the next case's to zero under.
void TestRelaxationRun::init()
{
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
}

void TestRelaxationRun::loadRelaxUnloadHold()
{
    SimulatedCompression run(m_simulator.portName());
    QVERIFY(run.simulated.isValid());
    Instrument &instrument = *run.simulated.instrument;
    std::unique_ptr<CompressionRelaxationExperiment> experiment(new CompressionRelaxationExperiment(run.pv.get()));
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    QVERIFY(operation);
    for (const RelaxationLoadingStep &step :
         {loadingStep(0.05), unloadingStep(10.0), unloadingStep(10.0), loadingStep(0.0)})
        operation->model()->addStep(step);
    operation->maxPressureModel()->setValue(1000.0);
    QVERIFY(!operation->checkSanity().error); // the 0 mm row passes
    Logger *log = experiment->logger();
    LoadFrame *frame = instrument.units().loadFrame;

    QSignalSpy finished(experiment.get(), &ExperimentSequencer::finished);
    QSignalSpy operationFinished(operation, &AbstractOperation::finished);
    const TestSupport::LoopStall stall;
    experiment->start();

    // Loading at 0.3 mm/min: the crosshead stops 0.003 mm short of 0.05 mm,
    // later by its travel while the program was kept from running.
    QTRY_VERIFY_WITH_TIMEOUT(messageCount(log, "Установка ступени нагружения 1 выполнена") == 1, 40000);
    const qint64 stalledMs = stall.stalledMs();
    QCOMPARE(operation->targetDeform().toMillimeters(), 0.05);
    const double stoppedMm = restingDeformMm(frame);
    const double runOnMm = RelaxationCompressionOperation::LoadingSpeedMmPerMin * stalledMs / 60000.0;
    QVERIFY2(stoppedMm >= 0.0465 && stoppedMm < 0.05 + runOnMm,
             qPrintable(QStringLiteral("%1 mm; the program kept from running %2 ms").arg(stoppedMm).arg(stalledMs)));
    // Standing still, the load relaxes.
    const double loadedN = frame->force().toNewtons();
    QVERIFY2(loadedN > 150.0, qPrintable(QString::number(loadedN)));
    QTRY_VERIFY_WITH_TIMEOUT(frame->force().toNewtons() < loadedN - 2.0, 15000);
    QCOMPARE(frame->deform().toMillimeters(), stoppedMm);

    // Unloading: the regulator takes 90 % of the step's load increase away.
    const double beforeUnloadingN = frame->force().toNewtons();
    operation->nextStep();
    QTRY_VERIFY_WITH_TIMEOUT(messageCount(log, "Установка ступени нагружения 2 выполнена") == 1, 20000);
    const double unloadedN = frame->force().toNewtons();
    QVERIFY2(unloadedN < 0.2 * beforeUnloadingN, qPrintable(QString::number(unloadedN)));
    QTRY_VERIFY(frame->state() != StepperUnit::Locked);

    // A second unloading in a row is skipped; the 0 mm row after it holds the deformation.
    QTest::qWait(500);
    operation->nextStep();
    QCOMPARE(messageCount(log, "Ступень разгрузки будет пропущена."), 1);
    QTRY_COMPARE(operation->currentStep(), 3);
    QCOMPARE(messageCount(log, "Установка ступени нагружения 4 выполнена"), 1);
    const double heldMm = restingDeformMm(frame);
    QTest::qWait(1000);
    QVERIFY2(frame->force().toNewtons() <= unloadedN + 1.0, qPrintable(QString::number(frame->force().toNewtons())));
    QCOMPARE(frame->deform().toMillimeters(), heldMm);

    operation->nextStep();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(operationFinished.count(), 1);
    QCOMPARE(operationFinished.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));

    // Every scan stored the four values; the rate stays 0 in the test's first minute.
    const ExperimentData *pressure = log->curve("VerticalPressure");
    const ExperimentData *rate = log->curve("Epsilon3");
    QVERIFY(pressure->size() >= 3);
    QCOMPARE(rate->size(), pressure->size());
    QCOMPARE(rate->maxValue(), 0.0);
    QCOMPARE(rate->minValue(), 0.0);
    QCOMPARE(log->curve("VerticalPressureSummary")->size(), 5);

    const QList<QStringList> rows =
        TestSupport::dataFileRows(run.simulated.dataFilePath(log->relativeFileName()));
    QVERIFY(!rows.isEmpty());
    for (const QStringList &cells : rows)
        QCOMPARE(cells.value(1), QStringLiteral("RelaxationCompression"));
    QCOMPARE(rows.size(), pressure->size());
    experiment.reset();
}

// The adapter goes (the pseudo-terminal pair ends) while a step holds: from
// the port's error on, the operator reads the loss in the message log, the
// instrument is flagged and no row is written from the frozen values; once
// the port is back and read again, the rows go on.
void TestRelaxationRun::portLostDuringTheTest()
{
    // The adapter pulled from a controller that stays powered: the board that
    // answers after the port's return is the one that holds the step.
    SimulatorFixture powered;
    QVERIFY2(powered.start(BoardOptions + QStringList{"--reattach"}), qPrintable(powered.errorString()));
    SimulatedCompression run(powered.portName());
    QVERIFY(run.simulated.isValid());
    Instrument &instrument = *run.simulated.instrument;
    const QString port = Instrument::parseName(instrument.name()).portName;
    std::unique_ptr<CompressionRelaxationExperiment> experiment(new CompressionRelaxationExperiment(run.pv.get()));
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    operation->model()->addStep(loadingStep(0.01));
    operation->maxPressureModel()->setValue(1000.0);
    Logger *log = experiment->logger();
    // As the reconnection manager wires a test's port.
    MinibusClient &bus = run.simulated.bus;
    connect(&bus, &MinibusClient::clientError, experiment.get(), [&] {
        instrument.setConnectionLost(true);
        experiment->onPortError(port);
    });
    QSignalSpy lostFlag(&instrument, &Instrument::connectionLostChanged);

    experiment->start();
    QTRY_VERIFY_WITH_TIMEOUT(messageCount(log, "Установка ступени нагружения 1 выполнена") == 1, 30000);
    const QString path = run.simulated.dataFilePath(log->relativeFileName());
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::dataFileRows(path).size() >= 2, 10000);

    QVERIFY(powered.dropPort());
    QTRY_VERIFY_WITH_TIMEOUT(messageCount(log, "Потеряна связь с портом") == 1, 15000);
    QCOMPARE(lostFlag.count(), 1);
    QVERIFY(operation->isConnectionLost());
    const int rowsAtTheLoss = TestSupport::dataFileRows(path).size();
    // Two scans' time with the port away: nothing stored.
    QTest::qWait(2 * RelaxationCompressionOperation::ScanIntervalMs + 500);
    QCOMPARE(TestSupport::dataFileRows(path).size(), rowsAtTheLoss);
    QCOMPARE(messageCount(log, "Потеряна связь с портом"), 1);

    QVERIFY2(powered.restorePort(), qPrintable(powered.errorString()));
    bus.disconnectDevice();
    QVERIFY(bus.connectDevice());
    instrument.setConnectionLost(false);
    experiment->onPortReconnected(port);
    QVERIFY(operation->isConnectionLost()); // until the sensors have been read again
    QTRY_VERIFY_WITH_TIMEOUT(!operation->isConnectionLost(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::dataFileRows(path).size() > rowsAtTheLoss, 10000);
    QVERIFY(operation->isRunning());
    experiment->stop();
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentChain::State::Finished, 10000);
    experiment.reset();
}

// "Начать" pressed while the adapter is gone: the test waits and says why;
// after the port is back it starts only once the sensors have been read
// again, and its loading step ends on the crosshead's real travel.
void TestRelaxationRun::startWhileThePortIsAway()
{
    SimulatedCompression run(m_simulator.portName());
    QVERIFY(run.simulated.isValid());
    Instrument &instrument = *run.simulated.instrument;
    const QString port = Instrument::parseName(instrument.name()).portName;
    std::unique_ptr<CompressionRelaxationExperiment> experiment(new CompressionRelaxationExperiment(run.pv.get()));
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    operation->model()->addStep(loadingStep(0.02));
    operation->maxPressureModel()->setValue(1000.0);
    Logger *log = experiment->logger();
    MinibusClient &bus = run.simulated.bus;
    connect(&bus, &MinibusClient::clientError, experiment.get(), [&] {
        instrument.setConnectionLost(true);
        experiment->onPortError(port);
    });
    // The panel polls the load frame before the start.
    LoadFrame *frame = instrument.units().loadFrame;
    frame->subscribeSensors(true);
    QTRY_VERIFY_WITH_TIMEOUT(frame->sensor(1)->hasBeenRead(), 15000);

    QVERIFY(m_simulator.dropPort());
    QTRY_VERIFY_WITH_TIMEOUT(instrument.isConnectionLost(), 15000);
    QSignalSpy started(experiment.get(), &ExperimentSequencer::started);
    experiment->start();
    QVERIFY(experiment->isStartWaiting());
    QCOMPARE(messageCount(log, "Нет связи с прибором. Испытание начнется"), 1);
    QTest::qWait(1500);
    QCOMPARE(started.count(), 0);
    QCOMPARE(experiment->state(), ExperimentChain::State::Idle);

    QVERIFY2(m_simulator.restorePort(), qPrintable(m_simulator.errorString()));
    bus.disconnectDevice();
    QVERIFY(bus.connectDevice());
    // The board came back as after a power cycle: its readings differ from
    // those frozen at the loss.
    bool freshAtStart = false;
    double startMm = std::nan("");
    connect(experiment.get(), &ExperimentSequencer::started, this, [&] {
        freshAtStart = instrument.readingsFresh();
        startMm = frame->deform().toMillimeters();
    });
    instrument.setConnectionLost(false);
    experiment->onPortReconnected(port);
    QCOMPARE(started.count(), 0); // not on the values of before
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 10000);
    QVERIFY(freshAtStart);
    QVERIFY(!experiment->isStartWaiting());
    QTRY_VERIFY_WITH_TIMEOUT(messageCount(log, "Установка ступени нагружения 1 выполнена") == 1, 40000);
    // Ended on the travel read, not on a reading of before the loss.
    const double travelledMm = restingDeformMm(frame) - startMm;
    QVERIFY2(travelledMm > 0.012, qPrintable(QString::number(travelledMm)));
    experiment->stop();
    QTRY_VERIFY_WITH_TIMEOUT(experiment->state() == ExperimentChain::State::Finished, 10000);
    frame->subscribeSensors(false);
    experiment.reset();
}

QTEST_GUILESS_MAIN(TestRelaxationRun)
#include "tst_relaxationrun.moc"

// A test resumed after a restart in a loading step whose increment was done
// before the program went away: the step counts as done and the crosshead
// does not move.
void TestRelaxationRun::resumedStepAlreadyDoneStaysPut_data()
{
    QTest::addColumn<double>("resumedStepMm");
    QTest::addColumn<bool>("moves");
    QTest::newRow("the step the first run ended") << 0.03 << false;
    // The first run's stop foretold the crosshead's travel from its reading's
    // age; the resting reading may come out a little short of the stop's margin.
    QTest::newRow("resting short of the stop's margin") << 0.032 << false;
    QTest::newRow("a step the first run had not done") << 0.04 << true;
}

void TestRelaxationRun::resumedStepAlreadyDoneStaysPut()
{
    QFETCH(double, resumedStepMm);
    QFETCH(bool, moves);
    SimulatedCompression run(m_simulator.portName());
    QVERIFY(run.simulated.isValid());
    LoadFrame *frame = run.simulated.instrument->units().loadFrame;
    std::unique_ptr<CompressionRelaxationExperiment> first(new CompressionRelaxationExperiment(run.pv.get()));
    first->relaxationCompressionOperation()->model()->addStep(loadingStep(0.03));
    first->relaxationCompressionOperation()->maxPressureModel()->setValue(1000.0);
    first->start();
    QTRY_VERIFY_WITH_TIMEOUT(messageCount(first->logger(), "Установка ступени нагружения 1 выполнена") == 1, 40000);
    const double reachedMm = restingDeformMm(frame);
    QVERIFY2(reachedMm >= 0.0265, qPrintable(QString::number(reachedMm)));
    first->stop();
    QTRY_VERIFY_WITH_TIMEOUT(first->state() == ExperimentChain::State::Finished, 10000);
    first.reset();

    // As the panel resumes it: the preparation left out, the step again
    // from the first run's zero.
    std::unique_ptr<CompressionRelaxationExperiment> resumed(new CompressionRelaxationExperiment(run.pv.get()));
    for (AbstractOperation *operation : resumed->initialOperations())
        operation->setEnabled(false);
    RelaxationCompressionOperation *operation = resumed->relaxationCompressionOperation();
    operation->model()->addStep(loadingStep(resumedStepMm));
    operation->model()->addStep(loadingStep(0.03));
    operation->maxPressureModel()->setValue(1000.0);
    operation->setCurrentStep(-1);
    operation->setTargetDeform(Length(0.0));
    QSignalSpy states(frame, &StepperUnit::stateChanged);
    resumed->start();
    QTRY_VERIFY_WITH_TIMEOUT(messageCount(resumed->logger(), "Установка ступени нагружения 1 выполнена") == 1, 40000);
    QCOMPARE(operation->targetDeform().toMillimeters(), resumedStepMm);
    if (moves) {
        const double movedMm = restingDeformMm(frame);
        QVERIFY2(movedMm >= resumedStepMm - 0.0035, qPrintable(QString::number(movedMm)));
    } else {
        QTest::qWait(2 * RelaxationCompressionOperation::ScanIntervalMs);
        for (const QList<QVariant> &change : states)
            QVERIFY2(change.at(0).toInt() != StepperUnit::MovingDown, "the crosshead moved again");
        QCOMPARE(frame->deform().toMillimeters(), reachedMm);
    }
    resumed->stop();
    QTRY_VERIFY_WITH_TIMEOUT(resumed->state() == ExperimentChain::State::Finished, 10000);
}
