// The readouts of every panel the test-type menu opens, on the simulated
// board: a specimen standing loaded before the panel opens shows its values
// at once, although its readings no longer change; a sensor never read shows
// "--" until its first reading, even one that leaves the unit's value as it
// was. The cell volume change counts from a test's start: an idle panel
// shows "--" for it, whatever the volumeter's counter holds.

#include "AbstractDoubleExperiment.h"
#include "AbstractExperimentView.h"
#include "AuxDevices.h"
#include "CompressionViews.h"
#include "Dialogs.h"
#include "ExperimentRegistry.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "ProcessVariables.h"
#include "ReadoutLabel.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "ShearViews.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StepCells.h"
#include "Stepper.h"
#include "TriaxialViews.h"
#include "Volumeter.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "0"};
const QString Placeholder = QStringLiteral("--");

// One readout and the process value it shows, as the panel writes it.
struct Shown
{
    const char *readout;
    std::function<double(const ProcessVariables &)> value;
    int decimals;
    bool secondFrame = false; // the double compression's second frame
};

double kPa(Pressure pressure) { return pressure.toKilopascals(); }
double mm(Length length) { return length.toMillimeters(); }

const Shown VerticalPressure{"", [](const ProcessVariables &v) { return kPa(v.verticalPressure()); }, 0};
const Shown VerticalDeform{"", [](const ProcessVariables &v) { return mm(v.verticalDeform()); }, 3};
const Shown ShearPressure{"", [](const ProcessVariables &v) { return kPa(v.shearPressure()); }, 0};
const Shown ShearDeform{"", [](const ProcessVariables &v) { return mm(v.shearDeform()); }, 3};
const Shown CellPressure{"", [](const ProcessVariables &v) { return kPa(v.cellPressure()); }, 0};
const Shown PorePressure{"", [](const ProcessVariables &v) { return kPa(v.porePressure()); }, 0};
const Shown AuxPressure{"", [](const ProcessVariables &v) { return kPa(v.porePressureAux()); }, 0};
const Shown CellVolume{"", [](const ProcessVariables &v) { return v.cellVolume().toCubicCentimeters(); }, 2};

Shown at(const char *readout, Shown shown, bool secondFrame = false)
{
    shown.readout = readout;
    shown.secondFrame = secondFrame;
    return shown;
}

// A panel the menu opens: the test type, the instrument it runs on, and the
// stage panel within the automatic triaxial panel (null: the panel itself).
struct PanelCase
{
    ExperimentType type;
    int instrumentType;
    int chamberType;
    const char *stage;
    QVector<Shown> readouts;
};

const QVector<Shown> StageReadouts{at("lblDisplayCellPressure", CellPressure),
                                   at("lblDisplayPorePressure", PorePressure),
                                   at("lblDisplayVerticalPressure", VerticalPressure),
                                   at("lblDisplayVolumeDeform", CellVolume)};
const QVector<Shown> DeviatorReadouts{at("lblDisplayVerticalPressure", VerticalPressure),
                                      at("lblDisplayVerticalDeform", VerticalDeform),
                                      at("lblDisplayCellPressure", CellPressure),
                                      at("lblDisplayVolumeDeform", CellVolume)};

const QMap<QString, PanelCase> &panelCases()
{
    static const QMap<QString, PanelCase> cases{
        {"compression",
         {ExperimentType::CompressionStatic, 2, 2, nullptr,
          {at("lblDisplayPressure", VerticalPressure), at("lblDisplayDeform", VerticalDeform)}}},
        {"double compression",
         {ExperimentType::DoubleThawed, 5, 2, nullptr,
          {at("lblDisplayPressureFirst", VerticalPressure), at("lblDisplayDeformFirst", VerticalDeform),
           at("lblDisplayPressureSecond", ShearPressure, true), at("lblDisplayDeformSecond", ShearDeform, true)}}},
        {"direct shear",
         {ExperimentType::ShearStatic, 2, 2, nullptr,
          {at("lblDisplayPressure", VerticalPressure), at("lblDisplayDeform", VerticalDeform),
           at("lblDisplayPressureShear", ShearPressure), at("lblDisplayDeformShear", ShearDeform)}}},
        {"saturation", {ExperimentType::Triaxial, 2, 0, "SaturationExperimentView", StageReadouts}},
        {"consolidation", {ExperimentType::Triaxial, 2, 0, "ConsolidationExperimentView", StageReadouts}},
        {"compaction", {ExperimentType::Triaxial, 2, 0, "ConsolidationExperimentAltView", StageReadouts}},
        {"deviator",
         {ExperimentType::Triaxial, 2, 0, "TriaxialShearExperimentView",
          DeviatorReadouts + QVector<Shown>{at("lblDisplayPorePressure", PorePressure),
                                            at("lblDisplayAuxPressure", AuxPressure)}}},
        // The rock panel's additional readout shows the pore pressure.
        {"rock",
         {ExperimentType::TriaxialRock, 12, 0, nullptr,
          DeviatorReadouts + QVector<Shown>{at("lblDisplayAuxPressure", PorePressure)}}},
    };
    return cases;
}

const ReadoutLabel *readoutOf(const QWidget *panel, const Shown &shown)
{
    return panel->findChild<ReadoutLabel *>(QLatin1String(shown.readout));
}

// The value in large type, as the readout shows it.
QString shownValue(const ReadoutLabel *label)
{
    static const QRegularExpression value(QStringLiteral("font-size:20pt;\">([^<]*)</span>"));
    return value.match(label->text()).captured(1);
}

// The instrument on the board, and the panel of a case opened on it as the
// container opens it: through the type's registration.
struct Rig
{
    explicit Rig(const PanelCase &panel, const QString &port)
        : simulated(port, [&panel](InstrumentConfig *config) { config->chamber.triaxialChamberType = panel.chamberType; })
        , panel(panel)
    {
        SimulatedInstrument::setCompressionSize(&specimen);
        SimulatedInstrument::setCompressionSize(&secondSpecimen);
        SettingsManager::instance().setRestorePath(simulated.dataDir.path());
        SettingsManager::instance().setTemplatePath(simulated.dataDir.path());
        simulated.instrument->setType(panel.instrumentType);
        pv.reset(new ProcessVariables(simulated.instrument.get(), &specimen, &json));
    }
    ~Rig()
    {
        view.reset();
        experiment.reset();
        const InstrumentUnits units = this->units();
        for (StepperUnit *unit : {static_cast<StepperUnit *>(units.loadFrame),
                                  static_cast<StepperUnit *>(units.shearDevice),
                                  static_cast<StepperUnit *>(units.cellVolumeter),
                                  static_cast<StepperUnit *>(units.poreVolumeter)})
            unit->unlock();
        simulated.instrument->unsubscribeAll();
    }

    InstrumentUnits units() const { return simulated.instrument->units(); }
    // Every sensor polled, and the cell volumeter's stroke, which its volume is counted from.
    void pollEverySensor()
    {
        for (SensorUnit *unit : {static_cast<SensorUnit *>(units().loadFrame),
                                 static_cast<SensorUnit *>(units().shearDevice),
                                 static_cast<SensorUnit *>(units().cellVolumeter),
                                 static_cast<SensorUnit *>(units().poreVolumeter),
                                 static_cast<SensorUnit *>(units().auxDevices)})
            unit->subscribeSensors(true);
        units().cellVolumeter->subscribeStepper(true);
    }
    QList<InstrumentFunction *> sources() const
    {
        QList<InstrumentFunction *> functions{units().auxDevices->sensor(0), units().cellVolumeter->stepper()};
        for (const LoadFrame *frame : {units().loadFrame, units().shearDevice})
            functions << frame->sensor(0) << frame->sensor(1);
        for (const Volumeter *volumeter : {units().cellVolumeter, units().poreVolumeter})
            functions << volumeter->sensor(0);
        return functions;
    }
    bool everySourceRead() const
    {
        for (const InstrumentFunction *function : sources()) {
            if (!function->hasBeenRead())
                return false;
        }
        return true;
    }

    // Opens the panel; no event is processed from here to the caller's check.
    QWidget *open()
    {
        ExperimentRegistry::Parts parts;
        parts.experimentType = panel.type;
        parts.instrument = simulated.instrument.get();
        parts.specimen = &specimen;
        parts.secondSpecimen = &secondSpecimen;
        parts.processVariables = pv.get();
        parts.description = &json;
        const ExperimentRegistry::Built built = ExperimentRegistry::builder(panel.type)(parts);
        experiment.reset(built.experiment);
        view.reset(built.view);
        if (!panel.stage)
            return view.get();
        for (QWidget *child : view->findChildren<QWidget *>()) {
            if (QLatin1String(child->metaObject()->className()) == QLatin1String(panel.stage))
                return child;
        }
        return nullptr;
    }
    // The variables the readout's frame shows: a double test has its own.
    const ProcessVariables &variables(const Shown &shown) const
    {
        if (auto *both = qobject_cast<AbstractDoubleExperiment *>(experiment.get()))
            return *(shown.secondFrame ? both->processVariablesSecond() : both->processVariables());
        return *pv;
    }
    // The present value, written as the readout writes it.
    QString present(const Shown &shown) const
    {
        const double value = shown.value(variables(shown));
        return std::isnan(value) ? Placeholder : QString::number(value, 'f', shown.decimals);
    }

    SimulatedInstrument simulated;
    const PanelCase &panel;
    Specimen specimen;
    Specimen secondSpecimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<QObject> experiment;
    std::unique_ptr<AbstractExperimentView> view;
};

} // namespace

class TestPanelReadouts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readoutsOfASteadyLoadedSpecimen_data();
    void readoutsOfASteadyLoadedSpecimen();
    void readoutsOfUnitsNeverRead_data();
    void readoutsOfUnitsNeverRead();

private:
    void panels();

    SimulatorFixture m_simulator;
};

void TestPanelReadouts::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
    QVERIFY2(m_simulator.start(BoardOptions), qPrintable(m_simulator.errorString()));
    ExperimentRegistry::clear();
    registerCompressionViews();
    registerShearViews();
    registerTriaxialViews();
}

void TestPanelReadouts::cleanupTestCase()
{
    ExperimentRegistry::clear();
}

void TestPanelReadouts::panels()
{
    QTest::addColumn<QString>("panel");
    for (const QString &name : panelCases().keys())
        QTest::newRow(qPrintable(name)) << name;
}

void TestPanelReadouts::readoutsOfASteadyLoadedSpecimen_data()
{
    panels();
}

// The specimen is loaded on both axes and the cell and pore pressures are
// held before the panel opens: its readings no longer change, yet every
// readout shows its value at once.
void TestPanelReadouts::readoutsOfASteadyLoadedSpecimen()
{
    QFETCH(QString, panel);
    const PanelCase &c = panelCases()[panel];
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    Rig rig(c, m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    const InstrumentUnits units = rig.units();
    rig.pollEverySensor();
    QVERIFY(units.loadFrame->setForce(Force::fromNewtons(300.0)));
    QVERIFY(units.shearDevice->setForce(Force::fromNewtons(150.0)));
    QVERIFY(units.cellVolumeter->setPressure(Pressure::fromKilopascals(200.0)));
    QVERIFY(units.poreVolumeter->setPressure(Pressure::fromKilopascals(100.0)));
    for (StepperUnit *unit : {static_cast<StepperUnit *>(units.loadFrame),
                              static_cast<StepperUnit *>(units.shearDevice),
                              static_cast<StepperUnit *>(units.cellVolumeter),
                              static_cast<StepperUnit *>(units.poreVolumeter)})
        QTRY_COMPARE_WITH_TIMEOUT(unit->state(), int(StepperUnit::Locked), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(units.loadFrame->force().toNewtons() > 250.0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(units.shearDevice->force().toNewtons() > 100.0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(units.cellVolumeter->pressure().toKilopascals() > 150.0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(units.poreVolumeter->pressure().toKilopascals() > 50.0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(units.auxDevices->pressure().toKilopascals() > 50.0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.everySourceRead(), 15000);

    QWidget *opened = rig.open();
    QVERIFY(opened);
    for (const Shown &shown : c.readouts) {
        const ReadoutLabel *label = readoutOf(opened, shown);
        QVERIFY2(label, shown.readout);
        // The cell volume change counts from a test's start: none before it.
        const bool counted = qstrcmp(shown.readout, "lblDisplayVolumeDeform") != 0;
        QVERIFY2(std::isfinite(shown.value(rig.variables(shown))) == counted, shown.readout);
        QCOMPARE(shownValue(label), rig.present(shown));
    }
}

void TestPanelReadouts::readoutsOfUnitsNeverRead_data()
{
    panels();
}

// Opened on an instrument none of whose sensors has been read yet, the panel
// shows no value it does not have: every readout holds "--" until the first
// readings arrive. The board reads 0 everywhere, which leaves every unit's
// value as it was: the first reading still shows.
void TestPanelReadouts::readoutsOfUnitsNeverRead()
{
    QFETCH(QString, panel);
    const PanelCase &c = panelCases()[panel];
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    const QStringList sensors{"SensLoad0", "SensLoad1", "SensDeform0", "SensDeform1",
                              "SensPress0", "SensPress1", "SensPress2"};
    for (const QString &sensor : sensors)
        QVERIFY(m_simulator.pinSensor(sensor, 0.0));
    const auto release = qScopeGuard([&] {
        for (const QString &sensor : sensors)
            m_simulator.releaseSensor(sensor);
    });
    Rig rig(c, m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    for (const InstrumentFunction *function : rig.sources())
        QVERIFY(!function->hasBeenRead());

    QWidget *opened = rig.open();
    QVERIFY(opened);
    for (const Shown &shown : c.readouts) {
        const ReadoutLabel *label = readoutOf(opened, shown);
        QVERIFY2(label, shown.readout);
        QCOMPARE(shownValue(label), Placeholder);
    }
    rig.pollEverySensor();
    QTRY_VERIFY_WITH_TIMEOUT(rig.everySourceRead(), 15000);
    for (const Shown &shown : c.readouts)
        QTRY_COMPARE_WITH_TIMEOUT(shownValue(readoutOf(opened, shown)), rig.present(shown), 15000);
}

QTEST_MAIN(TestPanelReadouts)
#include "tst_panelreadouts.moc"
