// The constant-rate direct-shear tests (plain and second variant) end to end
// on the simulated board: the vertical loading held by a stepped static
// compression, then the carriage shearing at a constant rate through the
// specimen's shear strength to a small target deformation.

#include "AbstractShearExperiment.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "SequencerTestKit.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

// No creep; the specimen bears in shear half its normal force.
const QStringList BoardOptions{"--addresses", "1", "--creep", "0", "--shear-friction", "0.5", "-v"};
constexpr double TargetMm = 1.0;

} // namespace

class TestKinematicShearRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void shearsToTheTarget_data();
    void shearsToTheTarget();

private:
    SimulatorFixture m_simulator;
};

void TestKinematicShearRun::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

// Each run begins with a fresh board: the drives at their start.
void TestKinematicShearRun::init()
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
}

void TestKinematicShearRun::shearsToTheTarget_data()
{
    QTest::addColumn<bool>("m1");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("shearIndex");
    const QStringList initial{"LoadingForceZeroOperation", "LoadFrameAdjustOperation", "DeformZeroOperation",
                              "StaticCompressionOperation"};
    const QStringList end{"ShearDeviceAdjustOperation", "DeformZeroOperation", "KinematicShearOperation",
                          "LoadingForceResetOperation", "LoadingForceResetOperation"};
    QTest::newRow("plain") << false << initial + end << 3;
    QTest::newRow("M1") << true << initial + QStringList{"LoadingForceZeroOperation"} + end << 4;
}

void TestKinematicShearRun::shearsToTheTarget()
{
    QFETCH(bool, m1);
    QFETCH(QStringList, order);
    QFETCH(int, shearIndex);
    // The instrument polling every 100 ms with the carriage on its own
    // functions, a specimen of 71.4 × 35 mm.
    SimulatedInstrument sim(m_simulator.portName());
    QVERIFY(sim.isValid());
    Instrument &instrument = *sim.instrument;
    Specimen specimen;
    specimen.setDiameter(Length::fromMillimeters(71.4));
    specimen.setHeight(Length::fromMillimeters(35.0));
    QJsonObject json;
    ProcessVariables pv(&instrument, &specimen, &json);

    std::unique_ptr<ExperimentSequencer> experiment;
    StaticCompressionOperation *compression = nullptr;
    KinematicShearOperation *shear = nullptr;
    if (m1) {
        auto *typed = new KinematicShearExperimentM1(&instrument, &specimen);
        experiment.reset(typed);
        compression = typed->staticCompressionOperation();
        shear = typed->kinematicShearOperation();
    } else {
        auto *typed = new KinematicShearExperiment(&pv);
        experiment.reset(typed);
        compression = typed->staticCompressionOperation();
        shear = typed->kinematicShearOperation();
    }
    QVERIFY(compression && shear);
    QCOMPARE(experiment->mainOperations().indexOf(shear), shearIndex);
    QCOMPARE(experiment->mainOperations().size(), shearIndex + 1);
    QCOMPARE(shear->unit(), instrument.units().shearDevice);

    // As the shear panel presets it: 100 kPa held, then a shear at 5 mm/min to 1 mm.
    SteppedLoadingModel::Step vertical;
    vertical.pressure = Pressure::fromKilopascals(100.0);
    vertical.criterion = StepCells::Duration;
    vertical.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 3);
    compression->compressionModel()->addStep(vertical);
    compression->setUnconditionalStop(true);
    shear->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(5.0));
    shear->model()->setData(shear->model()->index(0, KinematicRowModel::TargetColumn),
                            StepCells::weighted(KinematicRowModel::Millimeters, TargetMm));

    QStringList started;
    for (AbstractOperation *op : experiment->initialOperations() + experiment->mainOperations()
                                     + experiment->finishingOperations())
        QObject::connect(op, &AbstractOperation::started, op,
                         [&started, op] { started << QString::fromLatin1(op->metaObject()->className()); });
    int shearTraceFrom = -1;
    QObject::connect(shear, &AbstractOperation::started, shear,
                     [&] { shearTraceFrom = m_simulator.simulatorLog().size(); });
    QSignalSpy shearFinished(shear, &AbstractOperation::finished);
    QSignalSpy finished(experiment.get(), &ExperimentSequencer::finished);

    experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(experiment->state(), ExperimentChain::State::Finished);
    QCOMPARE(started, order);
    QCOMPARE(shearFinished.count(), 1);
    QCOMPARE(shearFinished.first().at(0).value<OperationResult>().type(), int(OperationResult::Success));
    QVERIFY(SequencerTestKit::messages(experiment->logger()).contains("Целевая деформация достигнута"));

    // The carriage is still.
    LoadFrame *carriage = instrument.units().shearDevice;
    if (m1)
        carriage->subscribeSensors(true); // a normal end of the second variant ends every poll
    QTest::qWait(400);
    const double before = carriage->sensor(1)->value();
    QTest::qWait(500);
    QCOMPARE(carriage->sensor(1)->value(), before);

    // The rows: the vertical loading (shear columns 0), then the shear from
    // its first scan, every row of it read under the vertical load (no row
    // of zeros at its start).
    const QStringList columns = Logger::dataFileColumns();
    const int mode = columns.indexOf("Mode");
    const int verticalPressure = columns.indexOf("VerticalPressure_kPa");
    const int shearPressure = columns.indexOf("ShearPressure_kPa");
    const int shearDeform = columns.indexOf("ShearDeform_mm");
    const QList<QStringList> rows =
        TestSupport::dataFileRows(sim.dataFilePath(experiment->logger()->relativeFileName()));
    int firstShear = -1;
    double peak = 0.0;
    double lastDeform = 0.0;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        if (row.at(mode) == QStringLiteral("StaticCompression")) {
            QCOMPARE(firstShear, -1);
            QCOMPARE(TestSupport::dataFileNumber(row.at(shearPressure)), 0.0);
            QCOMPARE(TestSupport::dataFileNumber(row.at(shearDeform)), 0.0);
            continue;
        }
        QCOMPARE(row.at(mode), QStringLiteral("KinematicShear"));
        if (firstShear < 0)
            firstShear = i;
        QVERIFY2(std::fabs(TestSupport::dataFileNumber(row.at(verticalPressure)) - 100.0) <= 3.0, qPrintable(row.join(' ')));
        lastDeform = TestSupport::dataFileNumber(row.at(shearDeform));
        peak = std::max(peak, TestSupport::dataFileNumber(row.at(shearPressure)));
    }
    QVERIFY(firstShear > 0);
    QVERIFY2(rows.size() - firstShear > 5, qPrintable(QString::number(rows.size() - firstShear)));
    QVERIFY2(lastDeform >= TargetMm, qPrintable(QString::number(lastDeform)));
    // The specimen failed at half its normal load and slipped on.
    QVERIFY2(peak > 45.0 && peak < 55.0, qPrintable(QString::number(peak)));

    // Once the vertical step was held, the load frame was neither let go nor stopped.
    QVERIFY(shearTraceFrom >= 0);
    const QByteArray trace = m_simulator.simulatorLog().mid(shearTraceFrom);
    QVERIFY2(!trace.contains("ControllerLock CtrlLoad0: unlocked"), trace.right(3000).constData());
    QVERIFY2(!trace.contains("StepperStop ActLoad0"), trace.right(3000).constData());
    experiment.reset();
}

QTEST_GUILESS_MAIN(TestKinematicShearRun)
#include "tst_kinematicshearrun.moc"
