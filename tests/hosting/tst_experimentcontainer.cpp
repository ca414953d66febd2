// The page of an instrument tab: it shows the test-type menu of its
// instrument's model, keeps what a resumed record says, and when it is
// destroyed after a set-up it leaves the instrument stopped, unsubscribed and
// ready (checked against the simulated controller board).

#include "BusTestTools.h"
#include "InstrumentTestTools.h"
#include "ExperimentContainer.h"
#include "ExperimentMenu.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentFunction.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "ProcessVariables.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using Measurements::Speed;
using TestSupport::SimulatorFixture;

class TestExperimentContainer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showsMenuOfTheModel();
    void chosenTestLeavesTheMenu();
    void resumeKeepsTheRecord();
    void destroyedWithoutSetupLeavesInstrument();
    void destroyedAfterSetupReleasesInstrument();

private:
    static ProcessVariables *&processVariablesOf(ExperimentContainer &container)
    {
        return container.m_processVariables;
    }
};

void TestExperimentContainer::initTestCase()
{
    Resources::init();
    Measurements::registerMetaTypes();
}

void TestExperimentContainer::init()
{
    SettingsManager::instance().resetForTesting();
}

void TestExperimentContainer::showsMenuOfTheModel()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    for (int type : {13, 4}) {
        instrument.setType(type);
        ExperimentContainer container(&instrument, nullptr);
        const QList<ExperimentMenu *> menus = container.findChildren<ExperimentMenu *>();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first()->parentWidget(), &container);
        auto *rock = container.findChild<QPushButton *>(QStringLiteral("btnHugeTriaxialRockyExperiment"));
        auto *shearM1 = container.findChild<QPushButton *>(QStringLiteral("btnHugeShearStaticM1"));
        QVERIFY(rock && shearM1);
        QCOMPARE(rock->isHidden(), type != 13);
        QCOMPARE(shearM1->isHidden(), type != 4);
        QCOMPARE(container.instrument(), &instrument);
        QVERIFY(!container.isInRestoreMode());
    }
}

void TestExperimentContainer::chosenTestLeavesTheMenu()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setType(6);
    ExperimentContainer container(&instrument, nullptr);
    QPointer<ExperimentMenu> menu = container.findChild<ExperimentMenu *>();
    QVERIFY(menu);
    menu->findChild<QPushButton *>(QStringLiteral("btnHugeShearKinematic"))->click();
    QCOMPARE(container.experimentType(), 66);
    QTRY_VERIFY(menu.isNull());
}

void TestExperimentContainer::resumeKeepsTheRecord()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(2, &bus);
    auto container = std::make_unique<ExperimentContainer>(&instrument, nullptr);
    QSignalSpy restore(container.get(), &ExperimentContainer::restoreMode);

    ExperimentManager::Experiment second;
    second.specimen = new Specimen;
    ExperimentManager::Experiment record;
    record.unfinished = true;
    record.type = int(ExperimentType::DoubleThawed);
    record.restoreReason = 2;
    record.instrumentName = instrument.name();
    record.specimen = new Specimen;
    record.secondExperiment = &second;
    container->setAutoStart(true);
    container->autoResumeRequested(&record);
    QVERIFY(container->isInRestoreMode());
    QCOMPARE(container->experimentType(), 20);
    QCOMPARE(container->m_resumedExperiment.restoreReason, 2);
    QCOMPARE(container->m_resumedExperiment.instrumentName, instrument.name());
    QVERIFY(container->m_doubleTest);
    QVERIFY(container->m_autoStart);
    // The container took both specimens over: they go with it.
    QCOMPARE(container->m_specimen, record.specimen);
    QCOMPARE(container->m_secondSpecimen, second.specimen);
    container->autoResumeRequested(nullptr);
    QCOMPARE(container->experimentType(), 20);
    container.reset();
}

void TestExperimentContainer::destroyedWithoutSetupLeavesInstrument()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setState(Instrument::Running);
    QSignalSpy queued(instrument.client(), &InstrumentClient::queueSizeChanged);
    delete new ExperimentContainer(&instrument, nullptr);
    QCOMPARE(instrument.state(), int(Instrument::Running));
    QCOMPARE(queued.count(), 0);
}

void TestExperimentContainer::destroyedAfterSetupReleasesInstrument()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    SimulatorFixture simulator;
    QVERIFY2(simulator.start({QStringLiteral("--addresses"), QStringLiteral("1")}), qPrintable(simulator.errorString()));
    MinibusClient bus(simulator.portName(), false, 5);
    InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, &bus));
    config->pollPeriodPort = 100;
    for (UnitConfig *unit : config->units)
        unit->reducer.stepDistance = Measurements::Length::fromMicrometers(0.3125);
    Instrument instrument(1, &bus);
    QVERIFY(instrument.hardReset());
    QVERIFY(waitInstrumentIdle(&instrument));

    // A running test: every drive moves and the sensors are polled.
    auto *container = new ExperimentContainer(&instrument, nullptr);
    Specimen specimen;
    processVariablesOf(*container) = new ProcessVariables(&instrument, &specimen, nullptr);
    QPointer<ProcessVariables> variables = processVariablesOf(*container);
    instrument.setState(Instrument::Running);
    const InstrumentUnits units = instrument.units();
    units.loadFrame->subscribeSensors(true);
    units.cellVolumeter->subscribeSensors(true);
    QVERIFY(units.loadFrame->moveDown(Speed::fromMillimetersPerMinute(10.0)));
    QVERIFY(units.shearDevice->moveDown(Speed::fromMillimetersPerMinute(10.0)));
    QVERIFY(units.cellVolumeter->moveUp(Speed::fromMillimetersPerMinute(10.0)));
    QVERIFY(units.poreVolumeter->moveDown(Speed::fromMillimetersPerMinute(10.0)));
    QVERIFY(waitInstrumentIdle(&instrument));
    const QList<int> running = drivePositions(&instrument);
    QTest::qWait(300);
    QVERIFY(drivePositions(&instrument) != running);

    delete container;
    QCOMPARE(instrument.state(), int(Instrument::Ready));
    QVERIFY(variables); // deleted later, by the event loop
    QTRY_VERIFY(variables.isNull());
    QVERIFY(waitInstrumentIdle(&instrument));
    const QList<InstrumentFunction *> functions = instrument.findChildren<InstrumentFunction *>();
    QVERIFY(!functions.isEmpty());
    for (InstrumentFunction *function : functions)
        QVERIFY2(!function->isPolling(), qPrintable(function->objectName()));
    const QList<int> stopped = drivePositions(&instrument);
    QTest::qWait(500);
    QCOMPARE(drivePositions(&instrument), stopped);
}

QTEST_MAIN(TestExperimentContainer)
#include "tst_experimentcontainer.moc"
