// A compression test at a constant rate end to end on the simulated board:
// the preparation, the loading down to a small target deformation on a stiff
// specimen, the finishing, and the series and data file of the run.

#include "AbstractCompressionExperiment.h"
#include "ExperimentData.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "StepCells.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

// No free travel and a stiff specimen: the target is reached within seconds.
const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "20", "--creep", "0"};

} // namespace

class TestKinematicCompressionRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void runsToTheTarget();

private:
    SimulatorFixture m_simulator;
};

void TestKinematicCompressionRun::initTestCase()
{
    Measurements::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

// Each test begins with a fresh board: the drive at its start, nothing pinned.
void TestKinematicCompressionRun::init()
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
}

void TestKinematicCompressionRun::runsToTheTarget()
{
    SimulatedCompression run(m_simulator.portName());
    QVERIFY(run.simulated.isValid());
    Instrument &instrument = *run.simulated.instrument;
    std::unique_ptr<CompressionKinematicExperiment> experiment(new CompressionKinematicExperiment(run.pv.get()));
    KinematicCompressionOperation *operation = experiment->kinematicCompressionOperation();
    QVERIFY(operation);
    operation->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(5.0));
    operation->model()->setData(operation->model()->index(0, KinematicRowModel::TargetColumn),
                                StepCells::weighted(KinematicRowModel::Millimeters, 0.2));

    QSignalSpy operationFinished(operation, &AbstractOperation::finished);
    QSignalSpy finished(experiment.get(), &ExperimentSequencer::finished);
    experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(operationFinished.count(), 1);
    QCOMPARE(operationFinished.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));

    Logger *log = experiment->logger();
    const ExperimentData *deform = log->curve("VerticalDeform");
    QVERIFY(deform->size() >= 3);
    QVERIFY(deform->lastPoint().value >= 0.2);
    QVERIFY(log->curve("VerticalPressure")->lastPoint().value > 0.0);

    // The frame is still: two readings of its deformation a while apart agree.
    LoadFrame *frame = instrument.units().loadFrame;
    const double before = frame->sensor(1)->value();
    QTest::qWait(500);
    QCOMPARE(frame->sensor(1)->value(), before);

    // Every row of the data file is a kinematic compression row of step 0.
    const QList<QStringList> rows =
        TestSupport::dataFileRows(run.simulated.dataFilePath(log->relativeFileName()));
    QVERIFY(!rows.isEmpty());
    for (const QStringList &cells : rows) {
        QCOMPARE(cells.value(1), QStringLiteral("KinematicCompression"));
        QCOMPARE(cells.value(2), QStringLiteral("0"));
    }
    QCOMPARE(rows.size(), deform->size());
    experiment.reset();
}

QTEST_GUILESS_MAIN(TestKinematicCompressionRun)
#include "tst_kinematiccompressionrun.moc"
