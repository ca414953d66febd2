// A stepped static direct-shear test end to end on the simulated board: a
// specimen with a shear strength (it fails at half the normal force and slips
// on), the vertical loading held through the shear, the maximum deformation
// that ends the shear, the data file; the restore record the shear panel
// keeps at each shear step change, read back; and the polls of the loading
// units after the end of a test of the second variant.

#include "AbstractShearExperiment.h"
#include "BoardBus.h"
#include "ExperimentData.h"
#include "ExperimentManager.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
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
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::dataFileNumber;
using TestSupport::SimulatorFixture;

namespace {

// No creep; the specimen bears in shear half its normal force.
const QStringList BoardOptions{"--addresses", "1", "--creep", "0", "--shear-friction", "0.5", "-v"};
constexpr double BoardStepUm = 0.3125;

// The instrument of the runs on the simulated board (polling every 100 ms),
// with the carriage on its own functions.
std::unique_ptr<Instrument> makeShearInstrument(MinibusClient *bus)
{
    InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, bus));
    config->pollPeriodPort = 100;
    for (const char *name : {"loadFrame", "shearDevice"}) {
        UnitConfig *unit = config->unitConfig(QLatin1String(name));
        unit->reducer.stepDistance = Length::fromMicrometers(BoardStepUm);
        unit->reducer.maxSpeed = 60;
    }
    config->unitConfig(QStringLiteral("shearDevice"))->channels =
        UnitChannels(QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"), QStringLiteral("ActShear0"),
                     QStringLiteral("CtrlShear0"));
    auto instrument = std::make_unique<Instrument>(1, bus);
    instrument->updatePollInterval();
    return instrument;
}

void setShearSpecimen(Specimen *specimen)
{
    specimen->setDiameter(Length::fromMillimeters(71.4));
    specimen->setHeight(Length::fromMillimeters(35.0));
}

// Whether a piece of the simulator's trace holds a poll of the load frame or
// the shear carriage.
bool pollsLoadingUnits(const QByteArray &trace)
{
    for (const char *poll : {"SensorRead SensLoad0 ", "SensorRead SensDeform0 ", "SensorRead SensLoad1 ",
                             "SensorRead SensDeform1 ", "StepperPos ActLoad0 ", "StepperPos ActShear0 ",
                             "StepperStatus ActLoad0 ", "StepperStatus ActShear0 "}) {
        if (trace.contains(poll))
            return true;
    }
    return false;
}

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
        : bus(newBoardBus(portName))
    {
        instrument = makeShearInstrument(bus.get());
        setShearSpecimen(&specimen);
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

    std::unique_ptr<MinibusClient> bus;
    std::unique_ptr<Instrument> instrument;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<StaticShearExperiment> experiment;
    QStringList operationsStarted;
};

// The shear panel's restore file, kept without the panel: the record of where
// the test stands is written when the test starts, at each step change of the
// vertical loading and of the stepped shear (passed on by the experiment's
// onCurrentStepChanged; the step's begin time is taken after the write, as the
// panel does) and at an emergency stop, and removed with its companion when
// the test finishes, unless the experiment is critical. Each write is read
// back at once and kept.
class RestoreKeeper
{
public:
    struct Written
    {
        QByteArray document;
        std::shared_ptr<ExperimentManager::Experiment> record;
    };

    // type: 65, or 67 for the second variant (written as 65 with the shear at main [4]).
    RestoreKeeper(ExperimentSequencer *experiment, ExperimentType type, const QString &directory)
        : m_experiment(experiment), m_type(type), m_directory(directory)
    {
        const int shearIndex = type == ExperimentType::ShearStaticM1 ? 4 : 3;
        for (int index : {0, shearIndex}) {
            auto *operation = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(index));
            m_stepped.insert(index, operation);
            QObject::connect(operation, &StaticLoadingOperation::currentStepChanged, experiment,
                             [experiment] { QMetaObject::invokeMethod(experiment, "onCurrentStepChanged"); });
            QObject::connect(operation, &StaticLoadingOperation::currentStepChanged, experiment,
                             [this] { m_stepBeginTime = minutesNow(); });
        }
        QObject::connect(experiment, &ExperimentSequencer::started, experiment, [this] {
            // The port as a system lists it, without the folder of the test's link.
            const QString name = m_experiment->instrument()->name();
            const QString instrument = name.section('@', 0, 0) + '@' + QFileInfo(name.section('@', 1)).fileName();
            m_fileName = RestoreFileNames::restoreFileName(instrument,
                                                           QDateTime::currentDateTime(),
                                                           RestoreFileNames::testCode(int(ExperimentType::ShearStatic)));
            write();
        });
        QObject::connect(experiment, &ExperimentSequencer::operationCurrentStepChanged, experiment, [this] { write(); });
        QObject::connect(experiment, &ExperimentSequencer::emergencyStopEvent, experiment, [this] { write(); });
        QObject::connect(experiment, &ExperimentSequencer::finished, experiment, [this] {
            if (!m_experiment->isCritical()) {
                QFile::remove(m_directory + '/' + m_fileName);
                QFile::remove(m_directory + '/' + RestoreFileNames::templateCompanion(m_fileName));
            }
        });
    }

    QString fileName() const { return m_fileName; }
    const QList<Written> &written() const { return m_written; }
    // How many of the restore file and its companion are on the disk.
    int filesOnDisk() const
    {
        return int(QFile::exists(m_directory + '/' + m_fileName))
               + int(QFile::exists(m_directory + '/' + RestoreFileNames::templateCompanion(m_fileName)));
    }

private:
    double minutesNow() const
    {
        return m_experiment->logger()->elapsedTime(QDateTime::currentDateTime()).value() / 60.0;
    }

    // Where the test stands, as the panel reports it.
    ExperimentManager::Experiment status() const
    {
        const Logger *log = m_experiment->logger();
        ExperimentManager::Experiment r;
        r.instrumentName = m_experiment->instrument()->name();
        r.type = int(m_type);
        r.protocolName = log->relativeFileName();
        r.state = int(m_experiment->state());
        r.operationIndex = m_experiment->currentOperationIndex();
        if (const StaticLoadingOperation *stepped = r.state == 2 ? m_stepped.value(r.operationIndex) : nullptr)
            RestoreSamples::recordLoadingStep(&r, *stepped);
        r.stepBeginTime = m_stepBeginTime;
        r.timeReal = minutesNow();
        r.verticalPressure = Pressure::fromKilopascals(log->lastValue(QStringLiteral("VerticalPressure")));
        r.verticalDeform = Length::fromMillimeters(log->lastValue(QStringLiteral("VerticalDeform")));
        r.shearPressure = Pressure::fromKilopascals(log->lastValue(QStringLiteral("ShearPressure")));
        r.shearDeform = Length::fromMillimeters(log->lastValue(QStringLiteral("ShearDeform")));
        r.specimen = m_experiment->specimen();
        return r;
    }

    void write()
    {
        QVERIFY(RestoreSamples::writePanelRecord(m_directory, m_fileName, status()));
        Written written;
        written.document = TestSupport::readFile(m_directory + '/' + m_fileName);
        written.record = RestoreSamples::readPanelRecord(m_directory, m_fileName);
        QVERIFY(written.record);
        m_written << written;
    }

    ExperimentSequencer *m_experiment;
    ExperimentType m_type;
    QString m_directory;
    QString m_fileName;
    QMap<int, StaticLoadingOperation *> m_stepped;
    double m_stepBeginTime = -1.0;
    QList<Written> m_written;
};

// A test of the second variant on the simulated board, its operations as each
// test sets them.
struct M1Test
{
    explicit M1Test(const QString &portName)
        : bus(newBoardBus(portName))
        , instrument(makeShearInstrument(bus.get()))
    {
        setShearSpecimen(&specimen);
        experiment.reset(new StaticShearExperimentM1(instrument.get(), &specimen));
    }

    std::unique_ptr<MinibusClient> bus;
    std::unique_ptr<Instrument> instrument;
    Specimen specimen;
    std::unique_ptr<StaticShearExperimentM1> experiment;
};

} // namespace

class TestShearRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shearsToTheMaximumDeformation();
    void emergencyStopKeepsTheRecord();
    void pollsAfterTheEnd_data();
    void pollsAfterTheEnd();

private:
    SimulatorFixture m_simulator;
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<QTemporaryDir> m_restoreDir;
};

void TestShearRun::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

// Every run writes its data and restore files into folders of its own; no tips.
void TestShearRun::init()
{
    m_dataDir.reset(new QTemporaryDir);
    m_restoreDir.reset(new QTemporaryDir);
    QVERIFY(m_dataDir->isValid() && m_restoreDir->isValid());
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setTestDataPath(m_dataDir->path());
    SettingsManager::instance().setEnableTips(false);
}

void TestShearRun::cleanup()
{
    m_simulator.stop();
}

void TestShearRun::shearsToTheMaximumDeformation()
{
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));

    ShearTest test(m_simulator.portName());
    StaticShearOperation *shear = test.shear();
    RestoreKeeper keeper(test.experiment.get(), ExperimentType::ShearStatic, m_restoreDir->path());
    QList<int> steps;
    QObject::connect(shear, &StaticLoadingOperation::currentStepChanged, shear, [&](int step) { steps << step; });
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
    const QList<QStringList> rows = TestSupport::dataFileRows(m_dataDir->path() + "/" + test.logger()->relativeFileName() + ".csv");
    QVERIFY(rows.size() > 10);
    int firstShear = -1;
    QList<int> shearSteps;
    double peak = 0.0;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList &row = rows.at(i);
        if (row.at(mode) == QStringLiteral("StaticCompression")) {
            QCOMPARE(firstShear, -1);
            QCOMPARE(dataFileNumber(row.at(shearPressure)), 0.0);
            QCOMPARE(dataFileNumber(row.at(shearDeform)), 0.0);
            continue;
        }
        QCOMPARE(row.at(mode), QStringLiteral("StaticShear"));
        if (firstShear < 0)
            firstShear = i;
        if (shearSteps.isEmpty() || shearSteps.last() != row.at(step).toInt())
            shearSteps << row.at(step).toInt();
        // The vertical load is held through the shear.
        QVERIFY2(std::fabs(dataFileNumber(row.at(vertical)) - 100.0) <= 3.0, qPrintable(row.join(' ')));
        peak = std::max(peak, dataFileNumber(row.at(shearPressure)));
    }
    QVERIFY(firstShear > 0);
    QCOMPARE(shearSteps, (QList<int>{0, 1, 2}));
    QVERIFY2(peak > 45.0 && peak < 55.0, qPrintable(QString::number(peak)));
    for (int i = rows.size() - 2; i < rows.size(); ++i)
        QVERIFY2(dataFileNumber(rows.at(i).at(shearDeform)) > 2.0, qPrintable(rows.at(i).join(' ')));

    // Once the vertical step was held, the load frame was neither let go nor stopped.
    QVERIFY(shearTraceFrom >= 0);
    const QByteArray trace = m_simulator.simulatorLog().mid(shearTraceFrom);
    QVERIFY(!trace.isEmpty());
    QVERIFY2(!trace.contains("ControllerLock CtrlLoad0: unlocked"), trace.right(3000).constData());
    QVERIFY2(!trace.contains("StepperStop ActLoad0"), trace.right(3000).constData());

    // The restore records: at the start (before the first operation), at the
    // vertical step and at each shear step; gone with the normal end.
    const QList<RestoreKeeper::Written> &written = keeper.written();
    QList<QList<int>> where; // state, operation index, step
    for (const RestoreKeeper::Written &w : written)
        where << QList<int>{w.record->state, w.record->operationIndex, w.record->step};
    QCOMPARE(where, (QList<QList<int>>{{1, -1, -1}, {2, 0, 0}, {2, 3, 0}, {2, 3, 1}, {2, 3, 2}}));
    QVERIFY2(written.at(0).document.contains("<ExperimentProgress InitialOperationIndex=\"-1\"/><Specimen ID="),
             written.at(0).document.constData());
    QVERIFY2(written.at(1).document.contains("<ExperimentProgress><Step Num=\"0\" BeginTime=\"-1\" Criterion=\"1\" "
                                             "DurationTime=\"0.05\" TimeReal="),
             written.at(1).document.constData());
    QVERIFY2(written.at(1).document.contains("\"/><CurrentParameters VerticalPressure="),
             written.at(1).document.constData());
    QCOMPARE(written.at(1).record->stageText, QStringLiteral("Вертикальное нагружение"));
    // Each shear step's record carries the time the step before it began.
    double previousBegin = written.at(2).record->stepBeginTime;
    QVERIFY(previousBegin >= 0.0);
    for (int i = 3; i < written.size(); ++i) {
        const ExperimentManager::Experiment &r = *written.at(i).record;
        QVERIFY(r.stepBeginTime > previousBegin && r.stepBeginTime <= r.timeReal);
        previousBegin = r.stepBeginTime;
    }
    // The record written as the second shear step began, read back.
    const ExperimentManager::Experiment &inStep2 = *written.at(3).record;
    QCOMPARE(inStep2.stageText, QStringLiteral("Срез"));
    QCOMPARE(inStep2.operationIndex, 3);
    QCOMPARE(inStep2.step, 1);
    QCOMPARE(inStep2.criterion, int(StepCells::Duration));
    QVERIFY(std::fabs(inStep2.durationTime - 3.0 / 60.0) < 1e-6);
    QVERIFY(std::fabs(inStep2.verticalPressure.toKilopascals() - 100.0) <= 3.0);
    QVERIFY(!std::isnan(inStep2.shearDeform.toMillimeters()));
    QCOMPARE(keeper.filesOnDisk(), 0);
}

// An emergency stop in the shear of the second variant (its main [4]) writes
// the record once more, with the running step, and leaves it on the disk.
void TestShearRun::emergencyStopKeepsTheRecord()
{
    QVERIFY2(m_simulator.start({"--addresses", "1", "--creep", "0", "-v"}), qPrintable(m_simulator.errorString()));

    M1Test test(m_simulator.portName());
    StaticShearExperimentM1 &experiment = *test.experiment;
    // As a run resumed in the shear: everything before it is off.
    for (AbstractOperation *operation : experiment.initialOperations() + experiment.mainOperations().mid(0, 4))
        operation->setEnabled(false);
    experiment.staticShearOperation()->model()->addStep(pressureStep(25.0, StepCells::Duration, 60));
    RestoreKeeper keeper(&experiment, ExperimentType::ShearStaticM1, m_restoreDir->path());
    QSignalSpy emergency(&experiment, &ExperimentSequencer::emergencyStopEvent);

    experiment.start();
    QTRY_COMPARE_WITH_TIMEOUT(keeper.written().size(), 2, 10000); // the start and the first shear step
    QTest::qWait(300);
    emit test.instrument->errorOccured(Instrument::MechanicalErrorType);
    QCOMPARE(emergency.count(), 1);
    QCOMPARE(keeper.written().size(), 3);

    const RestoreKeeper::Written &stop = keeper.written().last();
    // The root says 65 as before; the variant mark reads it back as the second variant's own.
    QCOMPARE(stop.record->type, int(ExperimentType::ShearStaticM1));
    QVERIFY(stop.document.contains("<ExperimentData ") && stop.document.contains(" ExperimentType=\"65\" "));
    QCOMPARE(stop.record->state, 2);
    QCOMPARE(stop.record->operationIndex, 4);
    QVERIFY2(stop.document.contains("OperationIndex=\"4\"><ShearVariant ExperimentType=\"67\"/>"
                                     "<ExperimentProgress><Step Num=\"0\" BeginTime=\""),
             stop.document.constData());
    QVERIFY2(stop.document.contains("Criterion=\"1\" DurationTime=\"1\" TimeReal="), stop.document.constData());
    QVERIFY2(!stop.document.contains("BeginTime=\"-1\""), stop.document.constData()); // the step began before
    QTest::qWait(300);
    QCOMPARE(keeper.filesOnDisk(), 2);
}

void TestShearRun::pollsAfterTheEnd_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("normal end: no more polls") << false;
    QTest::newRow("failed operation: the polls go on") << true;
}

// A normal end of the second variant ends every poll of both loading units; a
// test that ends by a failed operation leaves them polled.
void TestShearRun::pollsAfterTheEnd()
{
    QFETCH(bool, failing);
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));

    M1Test test(m_simulator.portName());
    StaticShearExperimentM1 &experiment = *test.experiment;
    for (const auto &list :
         {experiment.initialOperations(), experiment.mainOperations(), experiment.finishingOperations()}) {
        for (AbstractOperation *operation : list)
            operation->setEnabled(false);
    }
    QStringList journal;
    if (failing)
        experiment.setMainOperations({ScriptedOperation::parse(QStringLiteral("broken:failstart"), &journal, &experiment)});
    QTRY_VERIFY_WITH_TIMEOUT(pollsLoadingUnits(m_simulator.simulatorLog()), 15000);
    QSignalSpy finished(&experiment, &ExperimentSequencer::finished);

    experiment.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(experiment.state(), ExperimentChain::State::Finished);
    QCOMPARE(journal.contains(QStringLiteral("start broken")), failing);
    // The polls queued before the end reach the board first.
    QVERIFY(waitQueuedRequests(test.instrument->client()));
    const int from = m_simulator.simulatorLog().size();
    if (failing) {
        QTRY_VERIFY_WITH_TIMEOUT(pollsLoadingUnits(m_simulator.simulatorLog().mid(from)), 10000);
    } else {
        QTest::qWait(600);
        QVERIFY(!pollsLoadingUnits(m_simulator.simulatorLog().mid(from)));
    }
}

QTEST_GUILESS_MAIN(TestShearRun)
#include "tst_shearrun.moc"
