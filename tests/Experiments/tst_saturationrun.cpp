// The saturation stage of the automatic triaxial test end to end on the
// simulated triaxial cell, as a stage of a chained test: a specimen whose B is
// high is saturated by the cell-pressure steps alone; one whose B is low
// pauses after the steps, hands the effective cell pressure on and is
// saturated by back pressure. Steps settle within seconds.

#include "AdvancedSaturationModel.h"
#include "AdvancedSaturationOperation.h"
#include "ExperimentData.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "Logger.h"
#include "LogModel.h"
#include "MinibusClient.h"
#include "ProcessVariables.h"
#include "SaveResultOperation.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "SimpleSaturationOperation.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StepCells.h"
#include "SteppedPressuriseModel.h"
#include "TriaxialExperiments.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

constexpr double BoardStepUm = 0.3125;
constexpr int StageTimeoutMs = 60000;

// A step that ends when the pore pressure has held within 3 kPa for 3 s, not
// before 3 s: a loaded machine may start the volumeter a second late.
SteppedPressuriseStep cellStep(double kilopascals)
{
    SteppedPressuriseStep step;
    step.cellPressure = Pressure::fromKilopascals(kilopascals);
    step.criterion = StepCells::Stabilisation;
    step.stabilisationType = SteppedPressuriseModel::AbsoluteStabilisation;
    step.stabilisationAbsolute = Pressure::fromKilopascals(3.0);
    step.stabilisationTime = TimeInterval(3.0);
    return step;
}

AdvancedSaturationStep backPressureStep(double kilopascals)
{
    AdvancedSaturationStep step;
    step.cellPressure = Pressure::fromKilopascals(kilopascals);
    step.diffPressure = Pressure::fromKilopascals(0.0); // the effective cell pressure handed on
    step.criterion = StepCells::Stabilisation;
    step.stabilisationType = AdvancedSaturationModel::AbsoluteStabilisation;
    step.stabilisationAbsolute = Pressure::fromKilopascals(3.0);
    step.duration = TimeInterval(3.0);
    return step;
}

// The stage on the instrument at address 1 of the simulated board, chained
// (the set-up object is the wizard's), with its data in a folder of its own.
struct Stage
{
    explicit Stage(const QString &portName)
        : bus(portName, false, 1)
    {
        SettingsManager::instance().resetForTesting();
        SettingsManager::instance().setTestDataPath(dataDir.path());
        SettingsManager::instance().setEnableTips(false);
        InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, &bus));
        config->pollPeriodPort = 50;
        for (const QString &unit : InstrumentConfig::unitNames())
            config->unitConfig(unit)->reducer.stepDistance = Length::fromMicrometers(BoardStepUm);
        instrument.reset(new Instrument(1, &bus));
        instrument->updatePollInterval();
        specimen.setDiameter(Length::fromMillimeters(38.0));
        specimen.setHeight(Length::fromMillimeters(76.0));
        json.insert(SetupKeys::MasterTemplate, SetupKeys::Yes);
        json.insert(SetupKeys::Specimen, QJsonObject{{SetupKeys::Name, QStringLiteral("S1")}});
        json.insert(SetupKeys::Experiment, QJsonObject{{SetupKeys::Type, QStringLiteral("TriaxialExperiment")}});
        pv.reset(new ProcessVariables(instrument.get(), &specimen, &json));
        experiment.reset(new TriaxialSaturationExperiment(pv.get()));
        // The frame's adjustment and zeroing are tested with their operations;
        // here the frame stays where it is.
        for (AbstractOperation *operation : experiment->initialOperations())
            operation->setEnabled(false);
        simple = experiment->simpleSaturationOperation();
        advanced = experiment->advancedSaturationOperation();
    }

    ~Stage()
    {
        experiment.reset();
        pv.reset();
        instrument.reset();
    }

    bool logged(const QString &text) const
    {
        const LogModel *model = experiment->logger()->logModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (model->index(row, column).data().toString().contains(text))
                    return true;
            }
        }
        return false;
    }

    QString log() const
    {
        QStringList lines;
        const LogModel *model = experiment->logger()->logModel();
        for (int row = 0; row < model->rowCount(); ++row)
            lines << model->index(row, model->columnCount() - 1).data().toString();
        return lines.join('\n');
    }

    // experiment.json of the chain as the stage left it.
    QJsonObject experimentFile() const
    {
        QFile file(dataDir.path() + "/" + experiment->directoryName() + "/experiment.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(SetupKeys::Experiment).toObject();
    }

    // The modes of the data file's rows.
    QStringList rowModes() const
    {
        QFile file(dataDir.path() + "/" + experiment->logger()->relativeFileName() + ".csv");
        QStringList modes;
        if (!file.open(QIODevice::ReadOnly))
            return modes;
        const QStringList columns = Logger::dataFileColumns();
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QStringList cells = QString::fromUtf8(line).split('\t');
            if (!line.isEmpty() && cells != columns)
                modes << cells.value(1);
        }
        modes.removeDuplicates();
        return modes;
    }

    QTemporaryDir dataDir;
    MinibusClient bus;
    std::unique_ptr<Instrument> instrument;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<TriaxialSaturationExperiment> experiment;
    SimpleSaturationOperation *simple = nullptr;
    AdvancedSaturationOperation *advanced = nullptr;
};

} // namespace

class TestSaturationRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_simulator.stop(); }
    void highBByCellSteps();
    void lowBByBackPressure();

private:
    SimulatorFixture m_simulator;
};

void TestSaturationRun::initTestCase()
{
    Measurements::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

// B 0.97: three summary points at the end of step 2 give B above 0.95; the
// main list ends there, the back pressure is skipped and the result saved.
void TestSaturationRun::highBByCellSteps()
{
    QVERIFY2(m_simulator.start({"--addresses", "1", "--creep", "0", "--skempton-b", "0.97"}),
             qPrintable(m_simulator.errorString()));
    Stage stage(m_simulator.portName());
    for (double p : {50.0, 100.0, 150.0})
        stage.simple->model()->addStep(cellStep(p));
    stage.advanced->model()->addStep(backPressureStep(300.0));
    QSignalSpy b(stage.simple, &SimpleSaturationOperation::betaRecalculated);
    QSignalSpy simpleEnd(stage.simple, &AbstractOperation::finished);
    QSignalSpy saved(stage.experiment->saveResultOperation(), &AbstractOperation::finished);
    QSignalSpy advancedStart(stage.advanced, &AbstractOperation::started);
    QSignalSpy finished(stage.experiment.get(), &ExperimentSequencer::finished);
    stage.experiment->start();
    QVERIFY2(QTest::qWaitFor([&] { return finished.count() == 1; }, StageTimeoutMs), qPrintable(stage.log()));

    QCOMPARE(b.count(), 1);
    QVERIFY2(b.at(0).at(0).toDouble() > 0.95 && b.at(0).at(0).toDouble() < 1.0, qPrintable(stage.log()));
    QCOMPARE(stage.simple->currentStep(), 1);
    QCOMPARE(stage.experiment->logger()->curve(QStringLiteral("CellPressureSummary"))->size(), 3);
    QCOMPARE(simpleEnd.at(0).at(0).value<OperationResult>().type(), int(OperationResult::StopMainPhase));
    QVERIFY(stage.logged(QStringLiteral("Водонасыщение методом ВФС достигнуто")));
    QVERIFY(!stage.logged(QStringLiteral("Ступень всестороннего давления 3")));
    QCOMPARE(advancedStart.count(), 0);
    QCOMPARE(saved.count(), 1);
    // experiment.json is rewritten every few seconds while the stage's logger lives.
    QVERIFY(QTest::qWaitFor([&] { return stage.experimentFile().contains(SetupKeys::VfsPorePressure); },
                            2 * Logger::ExperimentFileSavePeriodMs));
    const double pore = stage.experimentFile().value(SetupKeys::VfsPorePressure).toDouble(-1.0);
    QVERIFY2(pore > 90.0 && pore < 100.0, qPrintable(QString::number(pore)));
    QCOMPARE(stage.rowModes(), QStringList{QStringLiteral("Saturation")});
}

// B 0.6: the cell steps end paused; the operator's next step hands on the
// effective cell pressure (σ3 − u), with which the back-pressure steps apply
// σ3 − d until B and 300 kPa of pore pressure are there.
void TestSaturationRun::lowBByBackPressure()
{
    QVERIFY2(m_simulator.start(
                 {"--addresses", "1", "--creep", "0", "--skempton-b", "0.6", "--saturation-rate", "5"}),
             qPrintable(m_simulator.errorString()));
    Stage stage(m_simulator.portName());
    for (double p : {50.0, 100.0})
        stage.simple->model()->addStep(cellStep(p));
    for (double p : {300.0, 400.0})
        stage.advanced->model()->addStep(backPressureStep(p));
    stage.advanced->setEnabled(true);
    QSignalSpy simpleEnd(stage.simple, &AbstractOperation::finished);
    QSignalSpy advancedEnd(stage.advanced, &AbstractOperation::finished);
    QSignalSpy finished(stage.experiment.get(), &ExperimentSequencer::finished);
    stage.experiment->start();
    QVERIFY2(QTest::qWaitFor([&] { return stage.logged(QStringLiteral("Испытание приостановлено")); },
                             StageTimeoutMs),
             qPrintable(stage.log()));
    QCOMPARE(simpleEnd.count(), 0);
    stage.experiment->nextStep();
    QCOMPARE(simpleEnd.count(), 1);
    const OperationResult handedOn = simpleEnd.at(0).at(0).value<OperationResult>();
    QCOMPARE(handedOn.type(), int(OperationResult::Success));
    const double effective = handedOn.data().value(QStringLiteral("CellPressureEffective")).value<Pressure>().toKilopascals();
    QVERIFY2(effective > 30.0 && effective < 50.0, qPrintable(QString::number(effective)));

    QVERIFY2(QTest::qWaitFor([&] { return finished.count() == 1; }, StageTimeoutMs), qPrintable(stage.log()));
    QCOMPARE(advancedEnd.count(), 1);
    QCOMPARE(advancedEnd.at(0).at(0).value<OperationResult>().type(), int(OperationResult::Success));
    QVERIFY(stage.logged(QStringLiteral("Водонасыщение методом противодавления достигнуто")));
    // d was taken from the cell steps and written back into both rows.
    for (int row = 0; row < 2; ++row)
        QCOMPARE(stage.advanced->model()->step(row).diffPressure.toKilopascals(), effective);
    QVERIFY(QTest::qWaitFor([&] { return stage.experimentFile().contains(SetupKeys::VpdPorePressure); },
                            2 * Logger::ExperimentFileSavePeriodMs));
    const QJsonObject file = stage.experimentFile();
    QVERIFY(file.contains(SetupKeys::VfsPorePressure));
    const double pore = file.value(SetupKeys::VpdPorePressure).toDouble(-1.0);
    QVERIFY2(pore >= 300.0 && pore < 400.0, qPrintable(QString::number(pore)));
    QCOMPARE(stage.rowModes(), QStringList{QStringLiteral("Saturation")});
}

QTEST_GUILESS_MAIN(TestSaturationRun)
#include "tst_saturationrun.moc"
