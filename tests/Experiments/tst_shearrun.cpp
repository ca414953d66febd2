// A stepped static direct-shear test end to end on the simulated board: a
// specimen with a shear strength (it fails at half the normal force and slips
// on), the vertical loading held through the shear, the maximum deformation
// that ends the shear, the data file; and the restore record the shear panel
// keeps at each shear step change, read back.

#include "AbstractShearExperiment.h"
#include "ExperimentData.h"
#include "ExperimentManager.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "MinibusClient.h"
#include "PanelRecordFiles.h"
#include "ProcessVariables.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "SequencerTestKit.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StaticShearOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

// No creep; the specimen bears in shear half its normal force.
const QStringList BoardOptions{"--addresses", "1", "--creep", "0", "--shear-friction", "0.5", "-v"};
constexpr double BoardStepUm = 0.3125;

SteppedLoadingModel::Step pressureStep(double kilopascals, int criterion, int seconds = 0)
{
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(kilopascals);
    step.criterion = criterion;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, seconds);
    return step;
}

// One test on the simulated board: the instrument (polling every 100 ms)
// with the carriage on its own functions, a specimen of 71.4 × 35 mm, its
// process variables and the experiment as the shear panel presets it.
struct ShearTest
{
    explicit ShearTest(const QString &portName)
        : bus(new MinibusClient(portName, false, 1))
    {
        InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, bus.get()));
        config->pollPeriodPort = 100;
        for (const char *name : {"loadFrame", "shearDevice"}) {
            UnitConfig *unit = config->unitConfig(QLatin1String(name));
            unit->reducer.stepDistance = Length::fromMicrometers(BoardStepUm);
            unit->reducer.maxSpeed = 60;
        }
        config->unitConfig(QStringLiteral("shearDevice"))->channels =
            UnitChannels(QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"), QStringLiteral("ActShear0"),
                         QStringLiteral("CtrlShear0"));
        instrument.reset(new Instrument(1, bus.get()));
        instrument->updatePollInterval();
        specimen.setDiameter(Length::fromMillimeters(71.4));
        specimen.setHeight(Length::fromMillimeters(35.0));
        pv.reset(new ProcessVariables(instrument.get(), &specimen, &json));
        experiment.reset(new StaticShearExperiment(pv.get()));

        compression()->compressionModel()->addStep(pressureStep(100.0, StepCells::Duration, 3));
        compression()->setUnconditionalStop(true);
        for (const SteppedLoadingModel::Step &step :
             {pressureStep(25.0, StepCells::Duration, 3), pressureStep(40.0, StepCells::Duration, 3),
              pressureStep(75.0, StepCells::Manual)})
            shear()->model()->addStep(step);
        MaxDeformModel *limit = shear()->maxDeformModel();
        limit->setData(limit->index(0, MaxDeformModel::ValueColumn), StepCells::weighted(MaxDeformModel::Millimeters, 2.0));

        for (AbstractOperation *op : experiment->initialOperations() + experiment->mainOperations()
                                         + experiment->finishingOperations())
            QObject::connect(op, &AbstractOperation::started, op, [this, op] {
                operationsStarted << QString::fromLatin1(op->metaObject()->className());
            });
    }

    ~ShearTest()
    {
        experiment.reset();
        pv.reset();
        instrument.reset();
    }

    StaticCompressionOperation *compression() const { return experiment->staticCompressionOperation(); }
    StaticShearOperation *shear() const { return experiment->staticShearOperation(); }
    Logger *logger() const { return experiment->logger(); }

    // The record the shear panel writes at a shear step change.
    ExperimentManager::Experiment record(double stepBeginMinutes) const
    {
        ExperimentManager::Experiment r;
        r.instrumentName = instrument->name();
        r.type = int(ExperimentType::ShearStatic);
        r.protocolName = logger()->relativeFileName();
        r.state = int(experiment->state());
        r.operationIndex = experiment->currentOperationIndex();
        r.step = std::max(shear()->currentStep(), 0);
        r.stepBeginTime = stepBeginMinutes;
        const SteppedLoadingModel::Step step = shear()->model()->step(r.step);
        r.criterion = step.criterion;
        if (step.criterion == StepCells::Duration)
            r.durationTime = step.duration.value() / 60.0;
        r.timeReal = logger()->elapsedTime(QDateTime::currentDateTime()).value() / 60.0;
        r.verticalPressure = Pressure::fromKilopascals(logger()->lastValue(QStringLiteral("VerticalPressure")));
        r.verticalDeform = Length::fromMillimeters(logger()->lastValue(QStringLiteral("VerticalDeform")));
        r.specimen = const_cast<Specimen *>(&specimen);
        return r;
    }

    std::unique_ptr<MinibusClient> bus;
    std::unique_ptr<Instrument> instrument;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<StaticShearExperiment> experiment;
    QStringList operationsStarted;
};

} // namespace

class TestShearRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shearsToTheMaximumDeformation();

private:
    SimulatorFixture m_simulator;
};

void TestShearRun::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestShearRun::shearsToTheMaximumDeformation()
{
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
    QTemporaryDir dataDir;
    QTemporaryDir restoreDir;
    QVERIFY(dataDir.isValid() && restoreDir.isValid());
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setTestDataPath(dataDir.path());
    SettingsManager::instance().setEnableTips(false);

    ShearTest test(m_simulator.portName());
    StaticShearOperation *shear = test.shear();
    const QString restoreFile = RestoreFileNames::restoreFileName(
        QStringLiteral("INSTR1@ttyUSB-board"), QDateTime::currentDateTime(), RestoreFileNames::testCode(65));
    QList<int> steps;
    std::unique_ptr<ExperimentManager::Experiment> readInStep2;
    QObject::connect(shear, &StaticLoadingOperation::currentStepChanged, shear, [&](int step) {
        steps << step;
        const double begin = test.logger()->elapsedTime(QDateTime::currentDateTime()).value() / 60.0;
        QVERIFY(RestoreSamples::writePanelRecord(restoreDir.path(), restoreFile, test.record(begin)));
        if (step == 1)
            readInStep2 = RestoreSamples::readPanelRecord(restoreDir.path(), restoreFile);
    });
    int maximumStep = -1;
    QObject::connect(test.logger()->logModel(), &QAbstractItemModel::rowsInserted, shear, [&] {
        if (maximumStep < 0
            && SequencerTestKit::messages(test.logger()).join('\n').contains("Достигнута максимальная деформация"))
            maximumStep = shear->currentStep();
    });
    // The simulator's trace from the moment the shear starts.
    int shearTraceFrom = -1;
    QObject::connect(shear, &AbstractOperation::started, shear,
                     [&] { shearTraceFrom = m_simulator.simulatorLog().size(); });
    QSignalSpy shearFinished(shear, &AbstractOperation::finished);
    QSignalSpy finished(test.experiment.get(), &ExperimentSequencer::finished);

    test.experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 45000);
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(test.experiment->state(), ExperimentChain::State::Finished);
    QCOMPARE(test.operationsStarted,
             (QStringList{"LoadingForceZeroOperation", "LoadFrameAdjustOperation", "DeformZeroOperation",
                          "StaticCompressionOperation", "ShearDeviceAdjustOperation", "DeformZeroOperation",
                          "StaticShearOperation", "LoadingForceResetOperation", "LoadingForceResetOperation"}));
    QCOMPARE(shearFinished.count(), 1);
    QCOMPARE(shearFinished.first().at(0).value<OperationResult>().type(), 0);
    QCOMPARE(steps, (QList<int>{0, 1, 2}));
    QCOMPARE(maximumStep, 2);

    // The rows: the vertical loading (shear columns 0), then the shear.
    const QStringList columns = Logger::dataFileColumns();
    const int mode = columns.indexOf("Mode");
    const int step = columns.indexOf("Step");
    const int vertical = columns.indexOf("VerticalPressure_kPa");
    const int shearPressure = columns.indexOf("ShearPressure_kPa");
    const int shearDeform = columns.indexOf("ShearDeform_mm");
    const QList<QStringList> rows =
        SequencerTestKit::dataRows(dataDir.path() + "/" + test.logger()->relativeFileName() + ".csv");
    QVERIFY(rows.size() > 10);
    int firstShear = -1;
    QList<int> shearSteps;
    double peak = 0.0;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        if (row.at(mode) == QStringLiteral("StaticCompression")) {
            QCOMPARE(firstShear, -1);
            QCOMPARE(SequencerTestKit::cellNumber(row.at(shearPressure)), 0.0);
            QCOMPARE(SequencerTestKit::cellNumber(row.at(shearDeform)), 0.0);
            continue;
        }
        QCOMPARE(row.at(mode), QStringLiteral("StaticShear"));
        if (firstShear < 0)
            firstShear = i;
        if (shearSteps.isEmpty() || shearSteps.last() != row.at(step).toInt())
            shearSteps << row.at(step).toInt();
        // The vertical load is held through the shear.
        QVERIFY2(std::fabs(SequencerTestKit::cellNumber(row.at(vertical)) - 100.0) <= 3.0, qPrintable(row.join(' ')));
        peak = std::max(peak, SequencerTestKit::cellNumber(row.at(shearPressure)));
    }
    QVERIFY(firstShear > 0);
    QCOMPARE(shearSteps, (QList<int>{0, 1, 2}));
    QVERIFY2(peak > 45.0 && peak < 55.0, qPrintable(QString::number(peak)));
    for (int i = rows.size() - 2; i < rows.size(); ++i)
        QVERIFY2(SequencerTestKit::cellNumber(rows.at(i).at(shearDeform)) > 2.0, qPrintable(rows.at(i).join(' ')));

    // Once the vertical step was held, the load frame was neither let go nor stopped.
    QVERIFY(shearTraceFrom >= 0);
    const QByteArray trace = m_simulator.simulatorLog().mid(shearTraceFrom);
    QVERIFY(!trace.isEmpty());
    QVERIFY2(!trace.contains("ControllerLock CtrlLoad0: unlocked"), trace.right(3000).constData());
    QVERIFY2(!trace.contains("StepperStop ActLoad0"), trace.right(3000).constData());

    // The record written as the second shear step began, read back.
    QVERIFY(readInStep2);
    QCOMPARE(readInStep2->stageText, QStringLiteral("Срез"));
    QCOMPARE(readInStep2->operationIndex, 3);
    QCOMPARE(readInStep2->step, 1);
    QCOMPARE(readInStep2->criterion, int(StepCells::Duration));
    QVERIFY(std::fabs(readInStep2->durationTime - 3.0 / 60.0) < 1e-6);
}

QTEST_GUILESS_MAIN(TestShearRun)
#include "tst_shearrun.moc"
