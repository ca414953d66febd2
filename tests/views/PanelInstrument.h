#pragma once

// The instrument a panel test opens its panel on: a simulated board answering
// at address 1, found by the program's own search.

#include "AbstractCompressionExperiment.h"
#include "AbstractShearExperiment.h"
#include "Dialogs.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentTestTools.h"
#include "KinematicLoadingModel.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingOperation.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <memory>

// The operator's answer to every box: yes where it asks, OK where it tells.
inline Dialogs::Button yesOrOk(const Dialogs::Request &request)
{
    return (request.buttons.bits() & Dialogs::Button(Dialogs::Yes).bits()) ? Dialogs::Button(Dialogs::Yes)
                                                                           : Dialogs::Button(Dialogs::Ok);
}

// In initTestCase: the resources and value types a panel needs, the settings
// in the test's folder `dir` (a QTemporaryDir), and every panel registered.
#define INIT_PANEL_TESTS(dir)                                                                                          \
    do {                                                                                                               \
        Resources::init();                                                                                             \
        Measurements::registerMetaTypes();                                                                             \
        StepCells::registerMetaTypes();                                                                                \
        QVERIFY((dir).isValid());                                                                                      \
        DiscoveryRig::resetSettings(dir);                                                                              \
        registerCompressionViews();                                                                                    \
        registerShearViews();                                                                                          \
        registerTriaxialViews();                                                                                       \
    } while (false)

// In a test function: starts the board with the options in `board`, gives the
// instrument the settings the operator left before the search (no triaxial
// chamber, the shear carriage on the board's second axis: an instrument binds
// its units to their channels when it is found), finds it, waits for it idle
// and points the data folder at `dataPath`; sets `found` and `port`, or
// skips / fails the test.
#define START_PANEL_INSTRUMENT(simulator, board, dataPath, port, found)                                                \
    do {                                                                                                               \
        ClientManager::instance().setPortNameSource(nullptr);                                                          \
        START_BOARD(simulator, QStringList({QStringLiteral("--addresses"), QStringLiteral("1")}) + (board),            \
                    QStringLiteral("1"), port);                                                                        \
        const QString instrumentName = QStringLiteral("INSTR1@") + port;                                               \
        InstrumentConfig *instrumentConfig = configureSimulatedInstrument(instrumentName);                             \
        instrumentConfig->chamber.triaxialChamberType = 0;                                                             \
        SimulatedInstrument::putSecondUnitOnSecondAxis(instrumentConfig);                                              \
        QVERIFY(DiscoveryRig::runScan());                                                                              \
        found = InstrumentManager::instance().instrument(instrumentName);                                              \
        QVERIFY(found);                                                                                                \
        found->updatePollInterval();                                                                                   \
        QVERIFY(waitInstrumentIdle(found));                                                                            \
        SettingsManager &panelSettings = SettingsManager::instance();                                                  \
        panelSettings.setTestDataPath(dataPath);                                                                       \
        panelSettings.setEnableTips(false);                                                                            \
        panelSettings.setRelaxationExperimentEnabled(true);                                                            \
        RestoreManager::instance().scan();                                                                             \
    } while (false)

// Gives the kinematic shear or relaxation test the panel holds a programme
// that keeps its drive running for minutes (a short vertical step, then the
// shear at 2 mm/min; a deformation of half the specimen's height), and unticks
// the frame's automatic adjustment, so that the run starts its drive at once.
inline void keepDrivesRunning(QWidget *panel)
{
    using namespace Measurements;
    // Either family of the kinematic shear.
    const auto kinematicShear = [](auto *shear) {
        if (!shear)
            return;
        SteppedLoadingModel::Step vertical;
        vertical.pressure = Pressure::fromKilopascals(50.0);
        vertical.criterion = StepCells::Duration;
        vertical.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 2);
        SteppedLoadingModel *model = shear->staticCompressionOperation()->compressionModel();
        while (model->stepCount() > 0)
            model->removeStep(model->index(0, 0));
        model->addStep(vertical);
        shear->staticCompressionOperation()->setUnconditionalStop(true);
        shear->kinematicShearOperation()->model()->setLoadingSpeed(Speed::fromMillimetersPerMinute(2.0));
    };
    kinematicShear(panel->findChild<KinematicShearExperiment *>());
    kinematicShear(panel->findChild<KinematicShearExperimentM1 *>());
    if (auto *relaxation = panel->findChild<CompressionRelaxationExperiment *>()) {
        RelaxationLoadingModel *model = relaxation->relaxationCompressionOperation()->model();
        while (model->stepCount() > 0)
            model->removeStep(model->index(0, 0));
        RelaxationLoadingStep step;
        step.deformation = Length::fromMillimeters(10.0);
        model->addStep(step);
    }
    for (const char *name : {"chkFrameAutoAdjust", "chkAdjustFirst"}) {
        if (auto *adjust = panel->findChild<QAbstractButton *>(QLatin1String(name))) {
            if (adjust->isChecked())
                QTest::mouseClick(adjust, Qt::LeftButton, {}, QPoint(5, adjust->height() / 2));
        }
    }
}

// The instrument tab a panel test works in: the board, the instrument the
// program found on it and the tab's container.
struct PanelTab
{
    std::unique_ptr<TestSupport::SimulatorFixture> simulator;
    Instrument *instrument = nullptr;
    QString port;
    std::unique_ptr<ExperimentContainer> container;

    // Everything gone, the instrument idle first.
    void close()
    {
        container.reset();
        if (instrument)
            waitInstrumentIdle(instrument);
        instrument = nullptr;
        DiscoveryRig::clearManagers();
        simulator.reset();
    }
};

// In a test function: starts the board with `board`'s options and opens the
// panel of the test-type menu's `menuButton` in a shown tab of it, the
// specimen entered by hand.
#define OPEN_PANEL_TAB(tab, board, dataPath, menuButton)                                                               \
    do {                                                                                                               \
        (tab).simulator.reset(new TestSupport::SimulatorFixture);                                                      \
        START_PANEL_INSTRUMENT(*(tab).simulator, board, dataPath, (tab).port, (tab).instrument);                       \
        (tab).container.reset(new ExperimentContainer((tab).instrument, nullptr));                                     \
        auto *menuChoice = (tab).container->findChild<QPushButton *>(menuButton);                                      \
        QVERIFY(menuChoice);                                                                                           \
        QTest::mouseClick(menuChoice, Qt::LeftButton);                                                                 \
        SimpleSpecimenEditor *specimenEditor = nullptr;                                                                \
        QTRY_VERIFY((specimenEditor = (tab).container->findChild<SimpleSpecimenEditor *>()));                          \
        QTest::mouseClick(specimenEditor->findChild<QPushButton *>(QStringLiteral("btnHugeReady")), Qt::LeftButton);   \
        QTRY_VERIFY((tab).container->view());                                                                          \
        (tab).container->show();                                                                                       \
        QVERIFY(QTest::qWaitForWindowExposed((tab).container.get()));                                                  \
    } while (false)
