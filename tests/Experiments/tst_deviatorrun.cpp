// The stepped static deviator loading end to end on the simulated board, in a
// small experiment that holds the deviator series: the load frame holds the
// step's stress divided by the deviator multiplier of the specimen's kind
// while the rows read the stress itself, and the drainage of an anisotropic
// state is switched on once, at the first scan past the anisotropy pressure,
// by one more target of the pore volumeter's regulator.

#include "AbstractExperiment.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "MinibusClient.h"
#include "ProcessVariables.h"
#include "SequencerTestKit.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticDeviatorOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestSupport.h"
#include "TimedStep.h"
#include "Volumeter.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using TestSupport::dataFileNumber;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--creep", "0", "-v"};
const QString DrainageMessage = QStringLiteral("Достигнуто давление анизотропии, дренирование включено");
constexpr double Multiplier = 1.4;  // the load frame's multiplier of triaxial type 3
constexpr double SaturationKpa = 100.0;
constexpr double AnisotropyKpa = 150.0;

// The deviator stage as far as this loading needs it: the deviator series, the
// one operation, and the load frame and the two volumeters polled.
class DeviatorExperiment : public AbstractExperiment
{
public:
    explicit DeviatorExperiment(ProcessVariables *processVariables)
        : AbstractExperiment(processVariables)
    {
        logger()->addCurves({"VerticalPressure", "VerticalDeform", "VerticalDeformRelative", "CellPressure",
                             "PorePressure", "CellVolume", "PoreVolume", "VerticalPressureSummary",
                             "VerticalDeformSummary", "VerticalDeformRelativeSummary"});
        loading = new StaticDeviatorOperation(processVariables, logger(), this);
        loading->setEnabled(true);
        setMainOperations({loading});
        subscribeSensors(true);
    }

    ~DeviatorExperiment() override { subscribeSensors(false); }

    StaticDeviatorOperation *loading = nullptr;

protected:
    void subscribeSensors(bool on) override
    {
        const InstrumentUnits units = instrument()->units();
        units.loadFrame->subscribeSensors(on);
        units.poreVolumeter->subscribeSensors(on);
        units.cellVolumeter->subscribeSensors(on);
    }
};

// The targets (Pa) of the pore volumeter's regulator in a piece of the simulator's trace.
QList<double> poreTargets(const QByteArray &trace)
{
    static const QRegularExpression target(QStringLiteral("ControllerSet CtrlVol0: target=([-0-9.e+]+)"));
    QList<double> targets;
    QRegularExpressionMatchIterator it = target.globalMatch(QString::fromUtf8(trace));
    while (it.hasNext())
        targets << it.next().captured(1).toDouble();
    return targets;
}

// One scan's stored values.
struct Scan
{
    double verticalKpa;
    double poreKpa;
    double frameNewtons; // what the load frame itself reads
    int step;
};

} // namespace

class TestDeviatorRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsTheStressAndSwitchesTheDrainage();

private:
    SimulatorFixture m_simulator;
};

void TestDeviatorRun::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
}

void TestDeviatorRun::holdsTheStressAndSwitchesTheDrainage()
{
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
    QTemporaryDir dataDir;
    QVERIFY(dataDir.isValid());
    SimulatedInstrument::useFreshSettings(dataDir.path());

    MinibusClient bus(m_simulator.portName(), false, 1);
    InstrumentConfig *config = configureSimulatedInstrument(Instrument::makeName(1, &bus));
    QCOMPARE(config->unitConfig(QStringLiteral("loadFrame"))->multDeviatorCDdeform, Multiplier);
    Instrument instrument(1, &bus);
    instrument.updatePollInterval();
    Specimen specimen;
    SimulatedInstrument::setTriaxialSize(&specimen);
    specimen.triaxialType = 3;
    QJsonObject setup{{"experiment", QJsonObject{{"VFS_porePressure_kPa", SaturationKpa}}}};
    ProcessVariables pv(&instrument, &specimen, &setup);
    DeviatorExperiment experiment(&pv);
    StaticDeviatorOperation *loading = experiment.loading;
    loading->deviatorModel()->addStep(TestSupport::timedStep(100.0, 3));
    loading->deviatorModel()->addStep(TestSupport::timedStep(200.0, 8));
    loading->maxPressureModel()->setValue(AnisotropyKpa);
    loading->drainageSwitching.enabled = true;
    loading->autoModeExit(true);
    LoadFrame *frame = instrument.units().loadFrame;
    Volumeter *pore = instrument.units().poreVolumeter;

    // The pore pressure is held first.
    QVERIFY(pore->setPressure(Pressure::fromKilopascals(120.0)));
    QTRY_COMPARE_WITH_TIMEOUT(pore->state(), int(StepperUnit::Locked), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(pv.porePressure().toKilopascals() - 120.0) <= 5.0, 15000);

    QList<Scan> scans;
    Logger *logger = experiment.logger();
    QObject::connect(logger->curve("PorePressure"), &ExperimentData::pointInserted, &experiment, [&] {
        scans << Scan{logger->lastValue("VerticalPressure"), logger->lastValue("PorePressure"),
                      frame->force().toNewtons(), loading->currentStep()};
    });
    int scansAtMessage = -1;
    int messages = 0;
    int traceAtMessage = -1;
    QObject::connect(logger->logModel(), &QAbstractItemModel::rowsInserted, &experiment, [&] {
        const int count = SequencerTestKit::messages(logger).filter(DrainageMessage).size();
        if (count > messages && scansAtMessage < 0) {
            scansAtMessage = scans.size();
            traceAtMessage = m_simulator.simulatorLog().size();
        }
        messages = count;
    });
    QSignalSpy finished(&experiment, &ExperimentSequencer::finished);

    experiment.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(waitQueuedRequests(instrument.client())); // anything sent at the end reaches the board

    // The switch: one message, at the first scan past Δσ + u_last − u_sat.
    QCOMPARE(messages, 1);
    QVERIFY(scansAtMessage > 0);
    int firstAbove = -1;
    for (int i = 0; i < scans.size() && firstAbove < 0; ++i) {
        if (scans.at(i).verticalKpa > AnisotropyKpa + scans.at(i).poreKpa - SaturationKpa)
            firstAbove = i;
    }
    QCOMPARE(firstAbove, scansAtMessage - 1);
    QCOMPARE(scans.at(firstAbove).step, 1);
    QVERIFY(loading->drainageSwitching.done);

    // The regulator was aimed at the pore pressure once before the test and
    // once more after the switch, near the pressure it held.
    const QByteArray trace = m_simulator.simulatorLog();
    QVERIFY(traceAtMessage > 0);
    QCOMPARE(poreTargets(trace.left(traceAtMessage)).size(), 1);
    const QList<double> after = poreTargets(trace.mid(traceAtMessage));
    QCOMPARE(after.size(), 1);
    const double aimKpa = after.first() / 1000.0;
    const double bandKpa = SettingsManager::instance().rangePressureVolumeter(); // aimed this far past
    QVERIFY2(std::fabs(aimKpa - scans.at(firstAbove).poreKpa) <= bandKpa + 0.5, qPrintable(QString::number(aimKpa)));
    QVERIFY2(std::fabs(aimKpa - 120.0) <= 6.0, qPrintable(QString::number(aimKpa)));

    // The last scans of the 200 kPa step: the frame holds 200 kPa × A ÷ 1.4,
    // the rows read 200 kPa (within 1 N × 1.4). The regulator is aimed the
    // band past the target, stops at the band's edge, the target itself, and
    // holds within 1 N of it.
    const double area = specimen.area().value();
    const double heldNewtons = 200000.0 * area / Multiplier;
    const double toleranceN = 1.0;
    const double toleranceKpa = toleranceN * Multiplier / area / 1000.0;
    QList<Scan> held;
    for (const Scan &scan : qAsConst(scans)) {
        if (scan.step == 1)
            held << scan;
    }
    // The scans grow sparse in a step (0, 1, 3 s ...): the last two come at its end.
    QVERIFY(held.size() >= 3);
    for (int i = held.size() - 2; i < held.size(); ++i) {
        const Scan &scan = held.at(i);
        const QString values = QStringLiteral("%1 kPa, %2 N").arg(scan.verticalKpa).arg(scan.frameNewtons);
        QVERIFY2(std::fabs(scan.frameNewtons - heldNewtons) <= toleranceN, qPrintable(values));
        QVERIFY2(std::fabs(scan.verticalKpa - 200.0) <= toleranceKpa, qPrintable(values));
    }

    const QList<QStringList> rows =
        TestSupport::dataFileRows(dataDir.path() + "/" + logger->relativeFileName() + ".csv");
    const QStringList columns = Logger::dataFileColumns();
    const int mode = columns.indexOf("Mode");
    const int vertical = columns.indexOf("VerticalPressure_kPa");
    QVERIFY(rows.size() >= scans.size());
    for (const QStringList &row : rows)
        QCOMPARE(row.at(mode), QStringLiteral("StaticDeviator"));
    QVERIFY2(std::fabs(dataFileNumber(rows.last().at(vertical)) - 200.0) <= toleranceKpa,
             qPrintable(rows.last().join(' ')));
}

QTEST_GUILESS_MAIN(TestDeviatorRun)
#include "tst_deviatorrun.moc"
