// The constant-rate loadings on the load frame and the shear carriage of an
// instrument on a scripted board: the target held on consecutive scans, the
// force limit, the speed check, the first points, the anomalous-point
// filter, series the logger lacks and the drainage switch. Scans are driven
// by invoking the scan handler with the timers stopped.

#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "OperationResults.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "StepCells.h"
#include "ControllerProtocol.h"
#include "Volumeter.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Measurements;

namespace {

const QStringList CompressionSeries{"VerticalPressure", "VerticalDeform", "VerticalDeformRelative",
                                    "ShearPressure",    "ShearDeform",    "ShearDeformRelative"};
const QStringList DeviatorSeries{"VerticalPressure", "VerticalDeform", "VerticalDeformRelative", "CellPressure",
                                 "PorePressure",     "CellVolume",     "PoreVolume"};

// Keeps the criterion count and the filter step of the settings as they were.
struct SettingsGuard
{
    SettingsGuard()
        : count(SettingsManager::instance().maxCritetionCount())
        , step(SettingsManager::instance().diffStepDeformKinematic())
    {
    }
    ~SettingsGuard()
    {
        SettingsManager::instance().setMaxCritetionCount(count);
        SettingsManager::instance().setDiffStepDeformKinematic(step);
    }
    int count;
    double step;
};

// A constant-rate operation on the rig with the series it names.
template<class Operation>
struct Run
{
    explicit Run(const QStringList &series)
    {
        rig.logger.addCurves(series);
        operation.reset(new Operation(rig.pv.get(), &rig.logger));
        operation->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(0.2));
    }

    // Starts the run; the scans then come only from scan().
    void start()
    {
        operation->start();
        QVERIFY(operation->isRunning());
        operation->scanTimer()->stop();
        const_cast<QTimer *>(operation->storeTimer())->stop();
    }

    void scan() { QVERIFY(QMetaObject::invokeMethod(operation.get(), "onScanTimeout")); }

    bool readSensor(Sensor *sensor, double value)
    {
        rig.reportFloat(sensor->functionIndex(), float(value));
        sensor->subscribe(1, true);
        const bool read = QTest::qWaitFor([&] { return sensor->value() == double(float(value)); }, 30000);
        sensor->subscribe(1, false);
        return read;
    }

    OperationRig rig;
    std::unique_ptr<Operation> operation;
};

} // namespace

class TestKinematicLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Measurements::registerMetaTypes(); }

    void compressionEnds_data();
    void compressionEnds();
    void firstRowIsReadAndMode();
    void speedCheck_data();
    void speedCheck();
    void deviatorFilter_data();
    void deviatorFilter();
    void deviatorFirstRowIsRead();
    void shearFiltersOnShearDeform();
    void missingSeriesNeverMeetsTarget();
    void drainageLoggedOnceAccepted();
};

// Each scan reads a deformation (µm) and a force (N); the target is 1 mm, the
// frame's maximum force 100 N.
void TestKinematicLoading::compressionEnds_data()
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
    QTest::newRow("hit, miss, two hits") << 2 << QList<double>{1000, 999, 1000, 1001}
                                         << QList<double>{10, 10, 10, 10} << 3 << int(OperationResult::Success)
                                         << target;
    QTest::newRow("one hit with count 1") << 1 << QList<double>{500, 1000} << QList<double>{10, 10} << 1
                                          << int(OperationResult::Success) << target;
    QTest::newRow("force at the maximum goes on") << 2 << QList<double>{100, 200} << QList<double>{100, 100} << -1
                                                  << int(OperationResult::Success) << QString();
    QTest::newRow("force above the maximum fails")
        << 2 << QList<double>{100, 200} << QList<double>{100, 100.01} << 1 << int(OperationResult::Failure) << force;
}

void TestKinematicLoading::compressionEnds()
{
    QFETCH(int, criterionCount);
    QFETCH(QList<double>, deformsUm);
    QFETCH(QList<double>, forces);
    QFETCH(int, endingScan);
    QFETCH(int, result);
    QFETCH(QString, message);

    Run<KinematicCompressionOperation> run(CompressionSeries);
    SettingsGuard guard;
    SettingsManager::instance().setMaxCritetionCount(criterionCount);
    LoadFrame *frame = run.rig.units().loadFrame;
    frame->unitConfig()->maxForce = Force::fromNewtons(100.0);
    run.operation->model()->setData(run.operation->model()->index(0, KinematicRowModel::TargetColumn),
                                    StepCells::weighted(KinematicRowModel::Millimeters, 1.0));
    QCOMPARE(run.operation->model()->deformUnit(), int(KinematicRowModel::Millimeters));
    QCOMPARE(run.operation->model()->targetDeform().toMillimeters(), 1.0);
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();

    for (int i = 0; i < deformsUm.size(); ++i) {
        QVERIFY(run.rig.readDeform(frame, deformsUm.at(i)));
        QVERIFY(run.rig.readForce(frame, forces.at(i)));
        run.scan();
        QCOMPARE(finished.count(), i >= endingScan && endingScan >= 0 ? 1 : 0);
    }
    if (endingScan < 0) {
        QVERIFY(run.operation->isRunning());
        run.operation->stop();
    } else {
        QCOMPARE(resultType(finished), result);
        QVERIFY(run.rig.logged(message));
    }
    QCOMPARE(finished.count(), 1);
    QVERIFY(!run.operation->scanTimer()->isActive());
    // The frame was told to stop.
    bool stopped = false;
    for (const SentCommand &command : run.rig.takeCommands())
        stopped = stopped || command.code() == ControllerCommand::StepperStop;
    QVERIFY(stopped);
}

// The curve and the data file begin with the first scan: no point of zeros
// before it, every row of values read.
void TestKinematicLoading::firstRowIsReadAndMode()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Run<KinematicCompressionOperation> run(CompressionSeries);
    SettingsManager::instance().setTestDataPath(dir.path());
    LoadFrame *frame = run.rig.units().loadFrame;
    QVERIFY(run.rig.readDeform(frame, 120));
    QVERIFY(run.rig.readForce(frame, 40));
    QVERIFY(run.rig.logger.open("kinematic"));
    run.start();
    for (const QString &name : CompressionSeries)
        QCOMPARE(run.rig.logger.curve(name)->size(), 0);
    run.scan();
    for (const QString &name : CompressionSeries)
        QCOMPARE(run.rig.logger.curve(name)->size(), 1);
    QCOMPARE(run.rig.logger.curve("VerticalDeform")->lastPoint().value, 0.12);
    QVERIFY(run.rig.logger.curve("VerticalPressure")->lastPoint().value > 0.0);
    QCOMPARE(run.rig.logger.curve("ShearDeform")->lastPoint().value, 0.0);
    QVERIFY(run.rig.logged("Кинематическое нагружение..."));
    run.operation->stop();
    run.rig.logger.close();

    QFile file(dir.path() + "/kinematic.csv");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int rows = 0;
    for (int i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        const QList<QByteArray> cells = lines.at(i).split('\t');
        QCOMPARE(cells.value(1), QByteArray("KinematicCompression"));
        QCOMPARE(cells.value(2), QByteArray("0"));
        QVERIFY2(QByteArray(cells.value(8)).replace(',', '.').toDouble() > 0.1, lines.at(i).constData());
        ++rows;
    }
    QCOMPARE(rows, 1);
}

void TestKinematicLoading::speedCheck_data()
{
    QTest::addColumn<double>("mmPerMinute");
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("zero") << 0.0 << QStringLiteral("Недопустимое значение скорости нагружения: 0 мм/мин");
    QTest::newRow("negative") << -1.0 << QStringLiteral("Недопустимое значение скорости нагружения: -1 мм/мин");
    QTest::newRow("slow") << 0.01 << QString();
    QTest::newRow("fastest the model keeps") << 5.0 << QString();
}

void TestKinematicLoading::speedCheck()
{
    QFETCH(double, mmPerMinute);
    QFETCH(QString, message);
    Run<KinematicCompressionOperation> run(CompressionSeries);
    run.operation->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(mmPerMinute));
    const AbstractOperation::SanityCheckResult result = run.operation->checkSanity();
    QCOMPARE(result.error, !message.isEmpty());
    QCOMPARE(result.messages, message.isEmpty() ? QStringList() : QStringList{message});
}

// At 0.2 mm/min a jump of 0.8 mm or more is anomalous; moves under 0.05 mm
// are not points at all. Each scan reads the frame's deformation (µm); the
// first scan, before them, reads the frame at its zero.
void TestKinematicLoading::deviatorFilter_data()
{
    QTest::addColumn<QList<double>>("deformsUm");
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("jump of 0.8 mm held back") << QList<double>{800} << QList<int>{1};
    QTest::newRow("jump of 0.79 mm stored") << QList<double>{790} << QList<int>{2};
    QTest::newRow("move of 0.05 mm stored") << QList<double>{50} << QList<int>{2};
    // Four held back; the small move neither resets nor counts, so the next
    // jump is the fifth held back.
    QTest::newRow("move of 0.04 mm neither stored nor counted")
        << QList<double>{800, 800, 800, 800, 40, 800} << QList<int>{1, 1, 1, 1, 1, 1};
    QTest::newRow("a jump that stays: five held, the sixth stored")
        << QList<double>{800, 800, 800, 800, 800, 800, 820} << QList<int>{1, 1, 1, 1, 1, 2, 2};
    QTest::newRow("a stored point clears the count")
        << QList<double>{800, 800, 790, 1590, 1590, 1590, 1590, 1590}
        << QList<int>{1, 1, 2, 2, 2, 2, 2, 2};
}

void TestKinematicLoading::deviatorFilter()
{
    QFETCH(QList<double>, deformsUm);
    QFETCH(QList<int>, sizes);
    Run<KinematicDeviatorOperation> run(DeviatorSeries);
    LoadFrame *frame = run.rig.units().loadFrame;
    run.start();
    // No point before a scan has read one; the first reading begins the curve.
    const ExperimentData *deform = run.rig.logger.curve("VerticalDeform");
    QCOMPARE(deform->size(), 0);
    QVERIFY(run.rig.readDeform(frame, 0));
    run.scan();
    QCOMPARE(deform->size(), 1);
    for (int i = 0; i < deformsUm.size(); ++i) {
        QVERIFY(run.rig.readDeform(frame, deformsUm.at(i)));
        run.scan();
        QCOMPARE(deform->size(), sizes.at(i));
        // Every series of a point is written together or not at all.
        QCOMPARE(run.rig.logger.curve("CellPressure")->size(), sizes.at(i));
    }
    run.operation->stop();
}

void TestKinematicLoading::deviatorFirstRowIsRead()
{
    Run<KinematicDeviatorOperation> run(DeviatorSeries + QStringList{"ShearPressure", "ShearDeform",
                                                                     "PorePressureAux"});
    LoadFrame *frame = run.rig.units().loadFrame;
    QVERIFY(run.readSensor(run.rig.units().cellVolumeter->sensor(0), 300000));
    QVERIFY(run.readSensor(run.rig.units().poreVolumeter->sensor(0), 120000));
    QVERIFY(run.rig.readDeform(frame, 300));
    const double cell = run.rig.pv->cellPressure().toKilopascals();
    const double pore = run.rig.pv->porePressure().toKilopascals();
    QVERIFY(cell > 0.0 && pore > 0.0);
    run.start();
    // Nothing is written before a scan: no row of deformations never read.
    for (const QString &name : DeviatorSeries)
        QVERIFY2(run.rig.logger.curve(name)->isEmpty(), qPrintable(name));
    run.scan();
    QCOMPARE(run.rig.logger.curve("VerticalDeform")->size(), 1);
    QCOMPARE(run.rig.logger.curve("VerticalDeform")->lastPoint().value, 0.3);
    QCOMPARE(run.rig.logger.curve("CellPressure")->lastPoint().value, cell);
    QCOMPARE(run.rig.logger.curve("PorePressure")->lastPoint().value, pore);
    // Without the extra sensors the three extra series stay empty.
    for (const char *name : {"ShearPressure", "ShearDeform", "PorePressureAux"})
        QVERIFY(run.rig.logger.curve(name)->isEmpty());
    run.operation->stop();

    Run<KinematicDeviatorOperation> all(DeviatorSeries + QStringList{"ShearPressure", "ShearDeform",
                                                                     "PorePressureAux"});
    all.operation->setReadAllSensorsState(true);
    QVERIFY(all.readSensor(all.rig.units().poreVolumeter->sensor(0), 120000));
    QVERIFY(all.rig.readDeform(all.rig.units().loadFrame, 300));
    all.start();
    all.scan();
    for (const char *name : {"ShearPressure", "ShearDeform", "PorePressureAux"})
        QCOMPARE(all.rig.logger.curve(name)->size(), 1);
    all.operation->stop();
}

void TestKinematicLoading::shearFiltersOnShearDeform()
{
    Run<KinematicShearOperation> run(CompressionSeries);
    LoadFrame *carriage = run.rig.units().shearDevice;
    QSignalSpy finished(run.operation.get(), &AbstractOperation::finished);
    run.start();
    const ExperimentData *shear = run.rig.logger.curve("ShearDeform");
    QCOMPARE(shear->size(), 0);
    // The first scan's reading begins the curve; less than the kinematic
    // step after it makes no point.
    QVERIFY(run.rig.readDeform(carriage, 40));
    run.scan();
    QCOMPARE(shear->size(), 1);
    QCOMPARE(shear->lastPoint().value, 0.04);
    QVERIFY(run.rig.readDeform(carriage, 70));
    run.scan();
    QCOMPARE(shear->size(), 1);
    QVERIFY(run.rig.readDeform(carriage, 100));
    run.scan();
    QCOMPARE(shear->size(), 2);
    QCOMPARE(shear->lastPoint().value, 0.1);
    run.operation->stop();
    QCOMPARE(finished.count(), 1);
}

// A series the experiment's logger lacks: the filter stores nothing and the
// target is never met.
void TestKinematicLoading::missingSeriesNeverMeetsTarget()
{
    Run<KinematicCompressionOperation> compression({"VerticalPressure"});
    SettingsGuard guard;
    SettingsManager::instance().setMaxCritetionCount(1);
    compression.operation->model()->setData(compression.operation->model()->index(0, KinematicRowModel::TargetColumn),
                                            StepCells::weighted(KinematicRowModel::Millimeters, 0.0));
    compression.start();
    compression.scan();
    compression.scan();
    QVERIFY(compression.operation->isRunning());
    QCOMPARE(compression.rig.logger.curve("VerticalPressure")->size(), 2);
    compression.operation->stop();

    Run<KinematicDeviatorOperation> deviator({"VerticalPressure"});
    deviator.start();
    QVERIFY(deviator.rig.readDeform(deviator.rig.units().loadFrame, 300));
    deviator.scan();
    QVERIFY(deviator.operation->isRunning());
    QCOMPARE(deviator.rig.logger.curve("VerticalPressure")->size(), 0);
    deviator.operation->stop();
}

// The pore volumeter refuses a pressure above its maximum: no message, and
// the switch is tried again on the next scan; once accepted the message comes
// once.
void TestKinematicLoading::drainageLoggedOnceAccepted()
{
    Run<KinematicDeviatorOperation> run(DeviatorSeries);
    Volumeter *pore = run.rig.units().poreVolumeter;
    run.operation->drainageSwitching.enabled = true;
    QVERIFY(run.readSensor(pore->sensor(0), 20000));
    QVERIFY(run.rig.readForce(run.rig.units().loadFrame, 1000));
    QVERIFY(run.rig.pv->verticalPressure().toKilopascals() > run.rig.pv->porePressure().toKilopascals());
    pore->unitConfig()->maxPressure = Pressure::fromKilopascals(10.0);
    const QString message = QStringLiteral("Достигнуто давление анизотропии, дренирование включено");
    run.start();
    run.scan();
    QVERIFY(!run.rig.logged(message));
    QVERIFY(!run.operation->drainageSwitching.done);
    pore->unitConfig()->maxPressure = Pressure::fromKilopascals(2800.0);
    run.scan();
    QVERIFY(run.operation->drainageSwitching.done);
    run.scan();
    int count = 0;
    for (const QString &text : run.rig.messages())
        count += text.contains(message) ? 1 : 0;
    QCOMPARE(count, 1);
    run.operation->stop();
}

QTEST_GUILESS_MAIN(TestKinematicLoading)
#include "tst_kinematicloading.moc"
