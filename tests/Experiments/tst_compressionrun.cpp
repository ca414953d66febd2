// A stepped static compression test end to end on the simulated board: a
// specimen that settles after each load change (a stabilisation window
// early in a step is not stable, a later one is), the preparation and
// finishing operations around the program, the data file and the series;
// and the restore record the compression panel keeps at each step change,
// read back, and a test stopped in an emergency and resumed from it; and a
// regulator command the board never answers, given again.

#include "AbstractCompressionExperiment.h"
#include "ControllerProtocol.h"
#include "ExperimentData.h"
#include "ExperimentManager.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MinibusClient.h"
#include "PanelRecordFiles.h"
#include "ParkLoadingOperation.h"
#include "ProcessVariables.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "SequencerTestKit.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "TestSupport.h"
#include "SteppedLoadingModel.h"

#include <QElapsedTimer>
#include <QFile>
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

// The settling specimen: 75 µm more shortening per kN, relaxing with a time
// constant of 2 s. A 5 s stabilisation window that closes 6 s into a step
// sees about 8 µm of it, one that closes at 10 s about 3 µm: the 5 µm
// criteria fail first and pass later.
const QStringList BoardOptions{"--addresses", "1",   "--travel",       "ActLoad0=6", "--creep", "0",
                               "--settle",    "75",  "--settle-time",  "2"};
constexpr double BoardStepUm = 0.3125;

// One test on the simulated board: the instrument (polling every 100 ms), a
// specimen of 71.4 × 20 mm, its process variables and the experiment with
// the program 50 kPa until 0.005 mm over 5 s, 400 N for 3 s, 150 kPa until
// 0.025 % over 5 s.
struct BoardTest
{
    explicit BoardTest(const QString &portName)
        : bus(new MinibusClient(portName, false, 1))
    {
        InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, bus.get()));
        config->pollPeriodPort = 100;
        UnitConfig *frame = config->unitConfig(QStringLiteral("loadFrame"));
        frame->reducer.stepDistance = Length::fromMicrometers(BoardStepUm);
        frame->reducer.maxSpeed = 60;
        instrument.reset(new Instrument(1, bus.get()));
        instrument->updatePollInterval();
        QObject::connect(instrument.get(), &Instrument::stateChanged,
                         [this](int state) { instrumentStates.append(state); });
        specimen.setDiameter(Length::fromMillimeters(71.4));
        specimen.setHeight(Length::fromMillimeters(20.0));
        pv.reset(new ProcessVariables(instrument.get(), &specimen, &json));
        makeExperiment();
    }

    ~BoardTest()
    {
        experiment.reset();
        pv.reset();
        instrument.reset();
    }

    void makeExperiment()
    {
        experiment.reset(new CompressionStaticExperiment(pv.get()));
        experiment->initialOperations().at(AbstractCompressionExperiment::Adjustment)->setEnabled(true);
        experiment->finishingOperations().at(AbstractCompressionExperiment::Parking)->setEnabled(true);
        operation()->autoModeExit(true);

        SteppedLoadingModel::Step first;
        first.pressure = Pressure::fromKilopascals(50.0);
        first.criterion = StepCells::Stabilisation;
        first.stabilisationType = SteppedLoadingModel::AbsoluteStabilisation;
        first.stabilisationAbsolute = Length::fromMillimeters(0.005);
        first.stabilisationTime = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 5);
        SteppedLoadingModel::Step second;
        second.loadUnit = SteppedLoadingModel::ForceLoad;
        second.force = Force::fromNewtons(400.0);
        second.criterion = StepCells::Duration;
        second.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 3);
        SteppedLoadingModel::Step third;
        third.pressure = Pressure::fromKilopascals(150.0);
        third.criterion = StepCells::Stabilisation;
        third.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
        third.stabilisationRelative = 0.00025;
        third.stabilisationTime = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 5);
        for (const SteppedLoadingModel::Step &step : {first, second, third})
            operation()->compressionModel()->addStep(step);

        for (AbstractOperation *op : experiment->initialOperations() + experiment->mainOperations()
                                         + experiment->finishingOperations())
            QObject::connect(op, &AbstractOperation::started, op, [this, op] {
                operationsStarted << QString::fromLatin1(op->metaObject()->className());
            });
    }

    StaticCompressionOperation *operation() const { return experiment->staticCompressionOperation(); }
    LoadFrame *loadFrame() const { return instrument->units().loadFrame; }
    Logger *logger() const { return experiment->logger(); }

    // The restore record the compression panel writes at a step change, with
    // the time the step began.
    ExperimentManager::Experiment record(double stepBeginMinutes) const
    {
        ExperimentManager::Experiment r;
        r.instrumentName = instrument->name();
        r.type = int(ExperimentType::CompressionStatic);
        r.protocolName = logger()->relativeFileName();
        r.state = int(experiment->state());
        r.operationIndex = experiment->currentOperationIndex();
        RestoreSamples::recordLoadingStep(&r, *operation());
        r.stepBeginTime = stepBeginMinutes;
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
    std::unique_ptr<CompressionStaticExperiment> experiment;
    QList<int> instrumentStates;
    QStringList operationsStarted;
};

struct DataFile
{
    QStringList header;
    int headers = 0;
    QList<QStringList> rows;
};

DataFile readDataFile(const QString &path)
{
    DataFile data;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return data;
    const QStringList columns = Logger::dataFileColumns();
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QStringList cells = QString::fromUtf8(line).split('\t');
        if (cells == columns) {
            data.header = cells;
            ++data.headers;
        } else {
            data.rows << cells;
        }
    }
    return data;
}

// The steps of the rows, each once, in order.
QList<int> stepsOf(const QList<QStringList> &rows)
{
    QList<int> steps;
    for (const QStringList &row : rows) {
        const int step = row.value(2).toInt();
        if (steps.isEmpty() || steps.last() != step)
            steps << step;
    }
    return steps;
}

// The pressure of the last row of each step.
QMap<int, double> lastPressures(const QList<QStringList> &rows)
{
    QMap<int, double> pressures;
    for (const QStringList &row : rows)
        pressures[row.value(2).toInt()] = dataFileNumber(row.value(3));
    return pressures;
}

// The standard programme's three steps (50 kPa, 400 N, 150 kPa), each
// ended at its load within 3 kPa.
void checkStepsEndedAtTheirLoads(const QList<QStringList> &rows)
{
    QCOMPARE(stepsOf(rows), (QList<int>{0, 1, 2}));
    const QMap<int, double> pressures = lastPressures(rows);
    const double expected[] = {50.0, 400.0 / (Pi * 71.4 * 71.4 / 4.0) * 1000.0, 150.0};
    for (int step = 0; step < 3; ++step)
        QVERIFY2(std::fabs(pressures.value(step) - expected[step]) <= 3.0,
                 qPrintable(QStringLiteral("step %1: %2 kPa").arg(step).arg(pressures.value(step))));
}

// Whether the texts come in this order among the messages (others between them).
bool inOrder(const QStringList &messages, const QStringList &texts)
{
    int at = 0;
    for (const QString &text : texts) {
        while (at < messages.size() && messages.at(at) != text)
            ++at;
        if (at == messages.size()) {
            qWarning() << "not found in order:" << text;
            return false;
        }
        ++at;
    }
    return true;
}

} // namespace

class TestCompressionRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void runsTheProgramEndToEnd();
    void resumesAfterAnEmergencyStop();
    void aRefusedReleaseFailsTheParking();
    void aLostRegulatorCommandIsGivenAgain_data();
    void aLostRegulatorCommandIsGivenAgain();

private:
    std::unique_ptr<QTemporaryDir> m_dataDir;
    std::unique_ptr<QTemporaryDir> m_restoreDir;
    SimulatorFixture m_simulator;
};

void TestCompressionRun::initTestCase()
{
    Measurements::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

void TestCompressionRun::init()
{
    m_simulator.stop();
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
    m_dataDir.reset(new QTemporaryDir);
    m_restoreDir.reset(new QTemporaryDir);
    QVERIFY(m_dataDir->isValid() && m_restoreDir->isValid());
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setTestDataPath(m_dataDir->path());
    SettingsManager::instance().setEnableTips(false);
}

void TestCompressionRun::runsTheProgramEndToEnd()
{
    BoardTest test(m_simulator.portName());
    StaticCompressionOperation *operation = test.operation();
    const QString restoreFile =
        RestoreFileNames::restoreFileName(QStringLiteral("INSTR1@ttyUSB-board"), QDateTime::currentDateTime(),
                                          RestoreFileNames::testCode(17));
    QElapsedTimer clock;
    QList<qint64> stepChanges; // ms on the clock
    QList<int> steps;
    std::unique_ptr<ExperimentManager::Experiment> readInStep3;
    QObject::connect(operation, &StaticLoadingOperation::currentStepChanged, operation, [&](int step) {
        stepChanges << clock.elapsed();
        steps << step;
        const double begin = test.logger()->elapsedTime(QDateTime::currentDateTime()).value() / 60.0;
        QVERIFY(RestoreSamples::writePanelRecord(m_restoreDir->path(), restoreFile, test.record(begin)));
        if (step == 2)
            readInStep3 = RestoreSamples::readPanelRecord(m_restoreDir->path(), restoreFile);
    });
    QSignalSpy operationFinished(operation, &AbstractOperation::finished);
    qint64 programEnd = -1;
    QObject::connect(operation, &AbstractOperation::finished, operation, [&] { programEnd = clock.elapsed(); });
    QSignalSpy finished(test.experiment.get(), &ExperimentSequencer::finished);
    QSignalSpy endStops(test.loadFrame(), &StepperUnit::endstopChanged);

    clock.start();
    test.experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
    QTest::qWait(300);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(test.experiment->state(), ExperimentChain::State::Finished);
    QCOMPARE(test.instrumentStates, (QList<int>{1, 0}));
    QCOMPARE(test.operationsStarted,
             (QStringList{"LoadingForceZeroOperation", "LoadFrameAdjustOperation", "DeformZeroOperation",
                          "StaticCompressionOperation", "ParkLoadingOperation", "LoadingForceResetOperation"}));

    const QStringList messages = SequencerTestKit::messages(test.logger());
    QVERIFY2(inOrder(messages,
                     {"Подготовка к проведению испытания ...", "Автоматическая подстройка силовой рамы...",
                      "Автоматическая подстройка силовой рамы выполнена", "Испытание начато.",
                      "Ступень нагружения 1...", "Установка ступени давления 50 кПа...",
                      "Критерий стабилизации выполнен", "Ступень нагружения 2...",
                      "Установка ступени давления 400 Н...", "Заданный временной интервал закончился",
                      "Ступень нагружения 3...", "Установка ступени давления 150 кПа...",
                      "Критерий стабилизации выполнен", "Подготовка к завершению испытания ...",
                      "Перевод силовой рамы в исходное положение...",
                      "Перевод силовой рамы в исходное положение выполнен.", "Испытание завершено."}),
             qPrintable(messages.join('\n')));
    QCOMPARE(messages.filter(QStringLiteral("Критерий стабилизации выполнен")).size(), 2);
    QVERIFY2(!messages.join('\n').contains(QStringLiteral("не достигнут")), qPrintable(messages.join('\n')));

    // The steps: the settling makes the first stabilisation test (6 s into
    // the step) fail and the next one (10 s) pass; the duration step takes 3 s.
    QCOMPARE(steps, (QList<int>{0, 1, 2}));
    QCOMPARE(stepChanges.size(), 3);
    QVERIFY(programEnd > 0);
    QCOMPARE(operationFinished.first().at(0).value<OperationResult>().type(), 0);
    const qint64 step1 = stepChanges.at(1) - stepChanges.at(0);
    const qint64 step2 = stepChanges.at(2) - stepChanges.at(1);
    const qint64 step3 = programEnd - stepChanges.at(2);
    qInfo() << "steps took" << step1 << step2 << step3 << "ms";
    // Only the lower bounds tell the criteria apart (a stabilisation passed at
    // the first test, a duration cut short); the messages above already say
    // that every stabilisation step ended on its criterion, so the ceilings
    // here only catch a step that hangs, and leave room for a busy machine.
    QVERIFY2(step1 > 8000 && step1 < 40000, qPrintable(QString::number(step1)));
    QVERIFY2(step2 >= 2900 && step2 < 20000, qPrintable(QString::number(step2)));
    QVERIFY2(step3 > 8000 && step3 < 40000, qPrintable(QString::number(step3)));

    // The data file: one header, rows of every step, each step ending at its load.
    const DataFile data = readDataFile(m_dataDir->path() + "/" + test.logger()->relativeFileName() + ".csv");
    QCOMPARE(data.headers, 1);
    QCOMPARE(data.header.size(), 13);
    QVERIFY(!data.rows.isEmpty());
    for (const QStringList &row : data.rows) {
        QCOMPARE(row.size(), 13);
        QCOMPARE(row.at(1), QStringLiteral("StaticCompression"));
    }
    checkStepsEndedAtTheirLoads(data.rows);
    if (QTest::currentTestFailed())
        return;
    for (const char *series : {"VerticalPressureSummary", "VerticalDeformSummary", "VerticalDeformRelativeSummary"})
        QCOMPARE(test.logger()->curve(QLatin1String(series))->size(), 4);

    // Parked at the upper end stop.
    QVERIFY(!endStops.isEmpty());
    QVERIFY(endStops.last().at(0).toInt() & StepperUnit::UpperEndstop);

    // The record written as step 3 began, read back.
    QVERIFY(readInStep3);
    QVERIFY(readInStep3->unfinished);
    QCOMPARE(readInStep3->stageText, QStringLiteral("Ступенчатое нагружение"));
    QCOMPARE(readInStep3->state, int(ExperimentChain::State::Running));
    QCOMPARE(readInStep3->step, 2);
    QCOMPARE(readInStep3->criterion, int(StepCells::Stabilisation));
    QCOMPARE(readInStep3->stabilisationType, int(SteppedLoadingModel::RelativeStabilisation));
    QCOMPARE(readInStep3->stabilisationParameter, 0.00025);
    QCOMPARE(readInStep3->protocolName, test.logger()->relativeFileName());
}

void TestCompressionRun::resumesAfterAnEmergencyStop()
{
    BoardTest test(m_simulator.portName());
    // The interruption is about the steps; the first run goes without the contact search.
    test.experiment->initialOperations().at(AbstractCompressionExperiment::Adjustment)->setEnabled(false);
    const QString restoreFile =
        RestoreFileNames::restoreFileName(QStringLiteral("INSTR1@ttyUSB-board"), QDateTime::currentDateTime(),
                                          RestoreFileNames::testCode(17));
    bool stopped = false;
    QObject::connect(test.operation(), &StaticLoadingOperation::currentStepChanged, test.operation(), [&](int step) {
        const double begin = test.logger()->elapsedTime(QDateTime::currentDateTime()).value() / 60.0;
        QVERIFY(RestoreSamples::writePanelRecord(m_restoreDir->path(), restoreFile, test.record(begin)));
        if (step == 1 && !stopped) {
            // Stopped in step 2, once it has written a point or two.
            stopped = true;
            QTimer::singleShot(1500, test.experiment.get(), &ExperimentSequencer::emergencyStop);
        }
    });
    QSignalSpy operationFinished(test.operation(), &AbstractOperation::finished);
    test.experiment->start();
    QTRY_VERIFY_WITH_TIMEOUT(!operationFinished.isEmpty(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(test.experiment->state(), ExperimentChain::State::Finished, 15000);
    QVERIFY(stopped);
    const QString dataPath = m_dataDir->path() + "/" + test.logger()->relativeFileName() + ".csv";
    const DataFile before = readDataFile(dataPath);
    QCOMPARE(stepsOf(before.rows), (QList<int>{0, 1}));

    // Resumed from the record as the panel resumes it.
    std::unique_ptr<ExperimentManager::Experiment> r = RestoreSamples::readPanelRecord(m_restoreDir->path(), restoreFile);
    QVERIFY(r && r->unfinished);
    QCOMPARE(r->state, int(ExperimentChain::State::Running));
    QCOMPARE(r->step, 1);
    QCOMPARE(r->criterion, int(StepCells::Duration));
    test.instrumentStates.clear();
    test.operationsStarted.clear();
    test.makeExperiment();
    test.experiment->setRestored(true);
    test.experiment->setFileName(r->protocolName);
    test.logger()->setRestored(true);
    test.logger()->setTimeOffset(TimeInterval(r->timeReal * 60.0));
    for (AbstractOperation *operation : test.experiment->initialOperations())
        operation->setEnabled(false);
    StaticCompressionOperation *operation = test.operation();
    operation->setCurrentStep(r->step - 1);
    SteppedLoadingModel::Step step = operation->model()->step(r->step);
    step.duration = TimeLongInterval(step.duration.value() - (r->timeReal - r->stepBeginTime) * 60.0);
    operation->model()->setStep(r->step, step);
    QList<int> steps;
    QObject::connect(operation, &StaticLoadingOperation::currentStepChanged, operation,
                     [&steps](int index) { steps << index; });
    QSignalSpy finished(test.experiment.get(), &ExperimentSequencer::finished);

    test.experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 40000);
    QCOMPARE(test.experiment->state(), ExperimentChain::State::Finished);
    QCOMPARE(steps, (QList<int>{1, 2}));
    QCOMPARE(test.operationsStarted,
             (QStringList{"StaticCompressionOperation", "ParkLoadingOperation", "LoadingForceResetOperation"}));

    // The same file, appended: one header, the old rows first, the clock going on.
    QCOMPARE(m_dataDir->path() + "/" + test.logger()->relativeFileName() + ".csv", dataPath);
    const DataFile after = readDataFile(dataPath);
    QCOMPARE(after.headers, 1);
    QVERIFY(after.rows.size() > before.rows.size());
    QCOMPARE(after.rows.mid(0, before.rows.size()), before.rows);
    QCOMPARE(stepsOf(after.rows), (QList<int>{0, 1, 2}));
    const double lastBefore = dataFileNumber(before.rows.last().at(0));
    const double firstAfter = dataFileNumber(after.rows.at(before.rows.size()).at(0));
    QVERIFY2(firstAfter >= lastBefore - 1.0 / 60.0,
             qPrintable(QStringLiteral("%1 then %2 min").arg(lastBefore).arg(firstAfter)));
    const QMap<int, double> pressures = lastPressures(after.rows);
    QVERIFY2(std::fabs(pressures.value(2) - 150.0) <= 3.0, qPrintable(QString::number(pressures.value(2))));
}

// The board does not carry out the release of the frame's regulator that
// begins the parking at the test's end: the parking fails at once, its
// message names the frame, the test ends as failed and no end stop is
// waited for (nor the parking's 120 s bound).
void TestCompressionRun::aRefusedReleaseFailsTheParking()
{
    BoardTest test(m_simulator.portName());
    test.experiment->initialOperations().at(AbstractCompressionExperiment::Adjustment)->setEnabled(false);
    auto *parking = qobject_cast<ParkLoadingOperation *>(
        test.experiment->finishingOperations().at(AbstractCompressionExperiment::Parking));
    QVERIFY(parking);
    // Refused once the last step's load is held: the next lock command the
    // board hears is the parking's release.
    int step = -1;
    bool refused = false;
    QObject::connect(test.operation(), &StaticLoadingOperation::currentStepChanged, test.operation(),
                     [&step](int index) { step = index; });
    QObject::connect(test.loadFrame(), &StepperUnit::stateChanged, test.loadFrame(), [&](int state) {
        if (step == 2 && state == StepperUnit::Locked && !refused)
            refused = m_simulator.refuseCommands(QStringLiteral("CtrlLoad0"), ControllerCommand::ControllerLock);
    });
    QElapsedTimer parkingClock;
    QObject::connect(parking, &AbstractOperation::started, parking, [&parkingClock] { parkingClock.start(); });
    QSignalSpy parkingFinished(parking, &AbstractOperation::finished);
    QSignalSpy failed(test.experiment.get(), &ExperimentSequencer::failed);
    QSignalSpy finished(test.experiment.get(), &ExperimentSequencer::finished);

    test.experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 90000);
    QVERIFY(refused);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(parkingFinished.count(), 1);
    QCOMPARE(parkingFinished.first().at(0).value<OperationResult>().type(), 2);
    qInfo() << "the parking ended" << parkingClock.elapsed() << "ms after its start";
    QVERIFY2(parkingClock.elapsed() < 30000, qPrintable(QString::number(parkingClock.elapsed())));
    QVERIFY(!parking->operationTimer()->isActive());
    QCOMPARE(test.operationsStarted.mid(test.operationsStarted.size() - 2),
             (QStringList{"StaticCompressionOperation", "ParkLoadingOperation"}));

    const QStringList messages = SequencerTestKit::messages(test.logger());
    QVERIFY2(inOrder(messages, {"Ступень нагружения 3...", "Перевод силовой рамы в исходное положение...",
                                "Контроллер не принял команду разблокировки регулятора силовой рамы: перевод в "
                                "исходное положение не выполнен."}),
             qPrintable(messages.join('\n')));
    QVERIFY2(!messages.contains(QStringLiteral("Перевод силовой рамы в исходное положение выполнен.")),
             qPrintable(messages.join('\n')));
    QVERIFY2(!messages.contains(QStringLiteral("Испытание завершено.")), qPrintable(messages.join('\n')));
    QVERIFY(m_simulator.acceptCommands(QStringLiteral("CtrlLoad0")));
}

void TestCompressionRun::aLostRegulatorCommandIsGivenAgain_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("the seating's lock") << int(ControllerCommand::ControllerLock);
    QTest::newRow("the first step's target") << int(ControllerCommand::ControllerSet);
}

// A command of the frame's regulator lost on the line, every try of it: the
// seating's lock fast, or the first loading step's target. The board answers
// on, and the regulator is given its target again: the seating reaches the
// specimen and the step its load, as if nothing was lost.
void TestCompressionRun::aLostRegulatorCommandIsGivenAgain()
{
    QFETCH(int, code);
    m_simulator.stop();
    QVERIFY2(m_simulator.start(BoardOptions + QStringList{"-v"}), qPrintable(m_simulator.errorString()));
    BoardTest test(m_simulator.portName());
    AbstractOperation *adjustment = test.experiment->initialOperations().at(AbstractCompressionExperiment::Adjustment);
    double seatedNewtons = qQNaN();
    QObject::connect(adjustment, &AbstractOperation::finished, adjustment, [&] {
        seatedNewtons = test.loadFrame()->force().toNewtons();
        // The next target the board hears is the first step's.
        if (code == ControllerCommand::ControllerSet)
            QVERIFY(m_simulator.loseCommands(QStringLiteral("CtrlLoad0"), ControllerCommand::ControllerSet, 1));
    });
    // The first lock fast of the test is the seating's.
    if (code == ControllerCommand::ControllerLock)
        QVERIFY(m_simulator.loseCommandsOf(QStringLiteral("CtrlLoad0"), ControllerCommand::ControllerLock, 1,
                                           ControllerCommand::LockFast));
    QSignalSpy finished(test.experiment.get(), &ExperimentSequencer::finished);

    test.experiment->start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 90000);
    QCOMPARE(test.experiment->state(), ExperimentChain::State::Finished);
    const QStringList messages = SequencerTestKit::messages(test.logger());
    QVERIFY2(inOrder(messages, {"Автоматическая подстройка силовой рамы...",
                                "Автоматическая подстройка силовой рамы выполнена", "Ступень нагружения 1...",
                                "Установка ступени давления 50 кПа...", "Критерий стабилизации выполнен",
                                "Ступень нагружения 2...", "Ступень нагружения 3...", "Испытание завершено."}),
             qPrintable(messages.join('\n')));
    QVERIFY2(!messages.join('\n').contains(QStringLiteral("не достигнут")), qPrintable(messages.join('\n')));

    // Lost on the line, then given again: the seating's target and lock
    // fast, or the step's target.
    const QByteArray trace = m_simulator.simulatorLog();
    const int lost = trace.indexOf("lost on the line");
    QVERIFY2(lost >= 0, trace.right(3000).constData());
    const QByteArray after = trace.mid(lost);
    const QList<double> targetsBefore = m_simulator.regulatorTargets(trace.left(lost), QStringLiteral("CtrlLoad0"));
    const QList<double> targetsAfter = m_simulator.regulatorTargets(after, QStringLiteral("CtrlLoad0"));
    QVERIFY2(!targetsAfter.isEmpty(), after.left(3000).constData());
    QVERIFY2(after.contains("ControllerLock CtrlLoad0: locked fast"), after.left(3000).constData());
    if (code == ControllerCommand::ControllerLock) {
        // The seating's target, the one the board heard before its lock was lost.
        QVERIFY(!targetsBefore.isEmpty());
        QCOMPARE(targetsAfter.first(), targetsBefore.last());
        // Seated: the board's force on the specimen near the seating's target.
        QVERIFY2(seatedNewtons > 0.5 * targetsAfter.first() && seatedNewtons < targetsAfter.first() + 5.0,
                 qPrintable(QStringLiteral("%1 N of %2 N").arg(seatedNewtons).arg(targetsAfter.first())));
    } else {
        // The first step's 50 kPa on the 71.4 mm specimen, aimed past.
        const double stepNewtons = 50.0 * Pi * 71.4 * 71.4 / 4.0 / 1000.0;
        QVERIFY2(std::fabs(targetsAfter.first() - stepNewtons) < 10.0,
                 qPrintable(QString::number(targetsAfter.first())));
    }

    // Each step ended at its load.
    const DataFile data = readDataFile(m_dataDir->path() + "/" + test.logger()->relativeFileName() + ".csv");
    checkStepsEndedAtTheirLoads(data.rows);
    if (QTest::currentTestFailed())
        return;
}

QTEST_GUILESS_MAIN(TestCompressionRun)
#include "tst_compressionrun.moc"
