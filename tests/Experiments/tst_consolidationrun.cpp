// The consolidation and the compaction stages of the automatic triaxial test
// end to end on the simulated triaxial cell with a consolidating specimen, as
// stages of a chained test. The specimen consolidates within seconds; the
// half hour that the consolidation's end criterion waits for is passed by
// back-dating the first recorded point, and the consolidation processor's
// finding by a stand-in that reports t100 after each point.

#include "ChamberBench.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "ExperimentData.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "Logger.h"
#include "LogMessages.h"
#include "LogModel.h"
#include "OperationResult.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "SimulatorFixture.h"
#include "StepCells.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

constexpr int StageTimeoutMs = 60000;

// The specimen shrinks by 3 mm3 per kPa of cell pressure, half of it within
// a second, nearly all within 10 s.
const QStringList ConsolidatingCell{"--addresses", "1", "--creep", "0", "--compressibility", "3",
                                    "--consolidation-time", "5", "-v"};

// A stage experiment of the chain on the simulated triaxial cell, with its
// data in a folder of its own and the preparation left out (the frame stays
// where it is; the preparation operations are tested on their own).
// Fresh settings with the data files in the folder and no help tips.
struct FreshSettings
{
    explicit FreshSettings(const QString &dataPath)
    {
        SettingsManager::instance().resetForTesting();
        SettingsManager::instance().setTestDataPath(dataPath);
        SettingsManager::instance().setEnableTips(false);
    }
};

template <typename Experiment>
struct Stage
{
    explicit Stage(const QString &portName)
        : settings(dataDir.path())
        , bench(portName)
    {
        bench.json.insert(SetupKeys::MasterTemplate, SetupKeys::Yes);
        bench.json.insert(SetupKeys::Specimen, QJsonObject{{SetupKeys::Name, QStringLiteral("S1")}});
        bench.json.insert(SetupKeys::Experiment, QJsonObject{{SetupKeys::Type, QStringLiteral("TriaxialExperiment")}});
        experiment.reset(new Experiment(bench.pv.get()));
        for (AbstractOperation *operation : experiment->initialOperations())
            operation->setEnabled(false);
        const LogModel *log = experiment->logger()->logModel();
        QObject::connect(log, &QAbstractItemModel::rowsInserted, log, [this] {
            arrivals << QDateTime::currentDateTime();
        });
    }

    // Seconds from the first message containing one text to the first containing another.
    double secondsBetween(const QString &from, const QString &to) const
    {
        const int a = indexOf(from);
        const int b = indexOf(to);
        if (a < 0 || b < 0 || a >= arrivals.size() || b >= arrivals.size())
            return -1.0;
        return arrivals.at(a).msecsTo(arrivals.at(b)) / 1000.0;
    }

    QStringList messages() const { return logMessages(*experiment->logger()); }
    // The position of the first message containing the text, -1 when none does.
    int indexOf(const QString &text) const
    {
        const QStringList all = messages();
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).contains(text))
                return i;
        }
        return -1;
    }

    // The data file's rows as (mode, step).
    QList<QPair<QString, int>> rows() const
    {
        QFile file(dataDir.path() + "/" + experiment->logger()->relativeFileName() + ".csv");
        QList<QPair<QString, int>> result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        const QStringList columns = Logger::dataFileColumns();
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QStringList cells = QString::fromUtf8(line).split('\t');
            if (!line.isEmpty() && cells != columns)
                result << qMakePair(cells.value(1), cells.value(2).toInt());
        }
        return result;
    }

    ExperimentData *series(const char *name) const { return experiment->logger()->curve(QLatin1String(name)); }

    QTemporaryDir dataDir;
    FreshSettings settings;
    ChamberBench bench;
    std::unique_ptr<Experiment> experiment;
    QList<QDateTime> arrivals; // when each message of the log came
};

// The consolidation processor as the consolidation panel wires it: after
// each new point of "CellVolumeRelative" it tells whether it found t100.
// This one finds it from the second point on.
class T100Emitter : public QObject
{
    Q_OBJECT

public:
    explicit T100Emitter(ExperimentData *curve)
    {
        connect(curve, &ExperimentData::pointInserted, this, [this, curve] { emit lineT100Plotted(curve->size() > 1); });
    }

signals:
    void lineT100Plotted(bool calculated);
};

} // namespace

class TestConsolidationRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void consolidationRecordsTheLastStep();
    void compactionStepsEndByTheirCriteria_data();
    void compactionStepsEndByTheirCriteria();

private:
    SimulatorFixture m_simulator;
};

void TestConsolidationRun::initTestCase()
{
    Measurements::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// 100 kPa held 3 s, then 200 kPa recorded. The first recorded point is
// back-dated past the half hour, the processor reports t100 from the second
// point on: the first scan does not qualify, the next four do and end the
// stage. The volume change applied to the specimen is the specimen's own over
// the recording, from the zeroing of the cell volumeter to the end.
void TestConsolidationRun::consolidationRecordsTheLastStep()
{
    QVERIFY2(m_simulator.start(ConsolidatingCell), qPrintable(m_simulator.errorString()));
    Stage<TriaxialConsolidationExperiment> stage(m_simulator.portName());
    ConsolidationOperation *operation = stage.experiment->consolidationOperation();
    QVERIFY(operation);
    ConsolidationStep held;
    held.cellPressure = Pressure::fromKilopascals(100.0);
    held.duration = TimeLongInterval(3.0);
    ConsolidationStep recorded;
    recorded.cellPressure = Pressure::fromKilopascals(200.0);
    recorded.criterion = ConsolidationModel::Stabilisation;
    operation->model()->addStep(held);
    operation->model()->addStep(recorded);

    ExperimentData *volume = stage.series("CellVolume");
    QVERIFY(volume);
    bool backDated = false;
    QObject::connect(volume, &ExperimentData::pointInserted, volume, [volume, &backDated] {
        if (!backDated && volume->size() == 1) {
            backDated = true;
            ExperimentData::Point first = volume->pointAt(0);
            first.time = first.time.addSecs(-31 * 60);
            volume->replacePoint(first, 0);
        }
    });
    T100Emitter processor(stage.series("CellVolumeRelative"));
    QObject::connect(&processor, &T100Emitter::lineT100Plotted, operation, &ConsolidationOperation::processorT100Calc);
    QSignalSpy ended(operation, &AbstractOperation::finished);
    QSignalSpy finished(stage.experiment.get(), &ExperimentSequencer::finished);
    const double initialVolume = stage.bench.specimen.volume().toCubicMillimeters();

    stage.experiment->start();
    QVERIFY2(QTest::qWaitFor([&] { return finished.count() == 1; }, StageTimeoutMs),
             qPrintable(stage.messages().join('\n')));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));

    const QString log = stage.messages().join('\n');
    const int firstStep = stage.indexOf(QStringLiteral("Ступень всестороннего давления 1 ..."));
    const int firstHeld = stage.indexOf(QStringLiteral("Установка ступени всестороннего давления 1 завершена"));
    const int secondStep = stage.indexOf(QStringLiteral("Ступень всестороннего давления 2 ..."));
    const int waiting = stage.indexOf(QStringLiteral("Ожидание консолидации ..."));
    QVERIFY2(firstStep >= 0 && firstStep < firstHeld && firstHeld < secondStep && secondStep < waiting,
             qPrintable(log));
    // The first step was held for its 3 s.
    const double holding = stage.secondsBetween(QStringLiteral("Установка ступени всестороннего давления 1 завершена"),
                                                QStringLiteral("Ступень всестороннего давления 2 ..."));
    QVERIFY2(holding >= 2.9 && holding < 4.0, qPrintable(QString::number(holding)));

    // Five scans of the last step, all of them rows of the consolidation.
    const QList<QPair<QString, int>> rows = stage.rows();
    QCOMPARE(rows.size(), 5);
    for (const auto &row : rows)
        QCOMPARE(row, qMakePair(QStringLiteral("Consolidation"), 1));
    QCOMPARE(operation->stabilisedScanCount(), 4);

    // The cell volumeter was zeroed once, when the recording began.
    const QVector<double> atZero = m_simulator.specimenVolumeChangesAtCellZero();
    QCOMPARE(atZero.size(), 1);
    const double shrinkage = m_simulator.specimenVolumeChange() - atZero.first();
    const double applied = stage.bench.specimen.volumeChange().toCubicMillimeters();
    const QString volumes = QStringLiteral("applied %1 mm3 of %2 mm3, the specimen shrank by %3 mm3")
                                .arg(applied)
                                .arg(initialVolume)
                                .arg(shrinkage);
    QVERIFY2(shrinkage > 50.0, qPrintable(volumes));
    QVERIFY2(std::abs(applied - shrinkage) <= 0.02 * shrinkage, qPrintable(volumes));
    QVERIFY2(log.contains(QStringLiteral("Объемная деформация образца: %1 см3").arg(applied / 1000.0, 0, 'f', 2)),
             qPrintable(log));
}

void TestConsolidationRun::compactionStepsEndByTheirCriteria_data()
{
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<bool>("slowSetting"); // the 200 kPa take longer to set than the 3 s of the window
    QTest::newRow("stiff volumeter") << ConsolidatingCell << false;
    // Ten times the stroke for a pressure: the volume is unknown for seconds,
    // its curve repeating the last volume, which reads as no change.
    QTest::newRow("soft volumeter") << (QStringList(ConsolidatingCell) << "--volumeter-stiffness" << "20") << true;
}

// A timed step of 3 s at 100 kPa, then a step at 200 kPa that ends once the
// cell volume has changed by no more than 0.02 cm3 over 3 s, not before 3 s,
// both volumes read after its pressure was reached. Every step is recorded.
void TestConsolidationRun::compactionStepsEndByTheirCriteria()
{
    QFETCH(QStringList, board);
    QFETCH(bool, slowSetting);
    QVERIFY2(m_simulator.start(board), qPrintable(m_simulator.errorString()));
    Stage<TriaxialConsolidationAltExperiment> stage(m_simulator.portName());
    ConsolidationAltOperation *operation = stage.experiment->consolidationAltOperation();
    QVERIFY(operation);
    constexpr double windowSeconds = 3.0;
    constexpr double thresholdMm3 = 20.0;
    ConsolidationAltStep timed;
    timed.cellPressure = Pressure::fromKilopascals(100.0);
    timed.criterion = StepCells::Duration;
    timed.duration = TimeInterval(3.0);
    ConsolidationAltStep stabilised;
    stabilised.cellPressure = Pressure::fromKilopascals(200.0);
    stabilised.criterion = StepCells::Stabilisation;
    stabilised.stabilisationType = ConsolidationAltModel::AbsoluteStabilisation;
    stabilised.stabilisationAbsolute = Volume::fromCubicMillimeters(thresholdMm3);
    stabilised.stabilisationTime = TimeInterval(windowSeconds);
    operation->model()->addStep(timed);
    operation->model()->addStep(stabilised);

    QList<QDateTime> stepStarts;
    QObject::connect(operation, &ConsolidationAltOperation::currentStepChanged, operation,
                     [&stepStarts] { stepStarts << QDateTime::currentDateTime(); });
    // When the second step's pressure was reached: its volumes are known from there.
    QDateTime reached;
    QObject::connect(stage.bench.instrument->units().cellVolumeter, &StepperUnit::stateChanged, operation,
                     [&](int state) {
                         if (state == StepperUnit::Locked && stepStarts.size() == 2 && !reached.isValid())
                             reached = QDateTime::currentDateTime();
                     });
    QSignalSpy ended(operation, &AbstractOperation::finished);
    QSignalSpy finished(stage.experiment.get(), &ExperimentSequencer::finished);
    stage.experiment->start();
    QVERIFY2(QTest::qWaitFor([&] { return finished.count() == 1; }, StageTimeoutMs),
             qPrintable(stage.messages().join('\n')));
    const QDateTime end = QDateTime::currentDateTime();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));
    QCOMPARE(stepStarts.size(), 2);
    const QString log = stage.messages().join('\n');
    QVERIFY2(stage.indexOf(QStringLiteral("Установка ступени всестороннего давления 2 завершена")) >= 0, qPrintable(log));
    QVERIFY2(stage.indexOf(QStringLiteral("Ожидание уплотнения ...")) >= 0, qPrintable(log));

    // The timed step lasted its 3 s from its start.
    const double timedSeconds = stepStarts.at(0).msecsTo(stepStarts.at(1)) / 1000.0;
    QVERIFY2(timedSeconds >= 2.9 && timedSeconds < 4.0, qPrintable(QString::number(timedSeconds)));

    // Rows from both steps, all of the compaction.
    const QList<QPair<QString, int>> rows = stage.rows();
    QSet<int> steps;
    for (const auto &row : rows) {
        QCOMPARE(row.first, QStringLiteral("ConsolidationAlt"));
        steps << row.second;
    }
    QCOMPARE(steps, (QSet<int>{0, 1}));

    // The stabilisation step: every scan after its minimum time whose point
    // 3 s older was read with the pressure reached compares the two cell
    // volumes. The specimen still shrank too fast at the first such scan;
    // the last one found the volume stable, and the stage's volume change is
    // a number.
    QVERIFY(reached.isValid());
    const qint64 windowMs = qint64(windowSeconds * 1000);
    const ExperimentData *volume = stage.series("CellVolume");
    QStringList windows;
    QList<bool> stable;
    for (int i = 0; i < volume->size(); ++i) {
        const QDateTime t = volume->pointAt(i).time;
        if (stepStarts.at(1).msecsTo(t) < windowMs)
            continue;
        int before = -1;
        for (int j = 0; j < i; ++j) {
            if (volume->pointAt(j).time.msecsTo(t) >= windowMs)
                before = j;
        }
        QVERIFY(before >= 0);
        if (volume->pointAt(before).time < reached)
            continue;
        const double change = std::abs(volume->valueAt(i) - volume->valueAt(before));
        stable << (change <= thresholdMm3);
        windows << QStringLiteral("%1 mm3 over %2 s").arg(change).arg(volume->pointAt(before).time.msecsTo(t) / 1000.0);
    }
    const QString setting = QStringLiteral("; the pressure reached %1 s into the step")
                                .arg(stepStarts.at(1).msecsTo(reached) / 1000.0);
    QVERIFY2(stable.size() >= 2 && !stable.first() && stable.last(), qPrintable(windows.join(", ") + setting));
    QVERIFY2(stable.count(true) == 1, qPrintable(windows.join(", ") + setting));
    QVERIFY2(reached.msecsTo(end) >= windowMs, qPrintable(windows.join(", ") + setting));
    QVERIFY2(!slowSetting || stepStarts.at(1).msecsTo(reached) > windowMs, qPrintable(setting));
    QVERIFY2(!log.contains(QStringLiteral("nan")), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestConsolidationRun)
#include "tst_consolidationrun.moc"
