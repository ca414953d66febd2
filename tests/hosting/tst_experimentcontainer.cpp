// The page of an instrument tab: it shows the test-type menu of its
// instrument's model, asks for the specimens, builds the registered test of
// the chosen or resumed type code and wires it, refuses a code without a
// registration, reports an emergency stop, and when it is destroyed after a
// set-up it frees the panel before what the panel reads and leaves the
// instrument stopped, unsubscribed and ready (checked against the simulated
// controller board).

#include "AbstractExperimentView.h"
#include "BusTestTools.h"
#include "ExperimentRegistry.h"
#include "ProbeTest.h"
#include "RestoreManager.h"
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
#include "SimpleSpecimenEditor.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using Measurements::Speed;
using TestSupport::SimulatorFixture;

namespace {

// Stands in for the main window: its warning box records the texts.
class WarningWindow : public QWidget
{
    Q_OBJECT
public:
    // The object name and the invokable method let the box be found and called by name alone,
    // without this class's declaration.
    WarningWindow() { setObjectName(QStringLiteral("MainWindow")); }
    // Each call appends, so the list keeps order and repeats. Comparing the whole list with one
    // text therefore also proves that the warning was given just once.
    Q_INVOKABLE void showWarning(const QString &text) { warnings << text; }
    QStringList warnings;
};

// The menus still waiting for a choice.
int liveMenus(ExperimentContainer &container)
{
    // An answered menu can remain a child of the container until the event loop deletes it, so
    // counting children would count it too. The dynamic property "answered" tells them apart. A
    // menu without that property yields an invalid variant, which reads as false and counts as
    // waiting: one answered and one new menu give 1.
    int count = 0;
    for (ExperimentMenu *menu : container.findChildren<ExperimentMenu *>())
        count += menu->property("answered").toBool() ? 0 : 1;
    return count;
}

} // namespace

// Drives the container as an operator would, by clicking buttons found by object name, and then
// compares its members directly. The instruments sit on a bus whose port is only a name,
// "ttyUSB-none", except in destroyedAfterSetupReleasesInstrument(), which needs the simulator.
// Widgets leave by deferred deletion, so the tests hold them in QPointer and wait with QTRY_VERIFY
// where their going matters.
class TestExperimentContainer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showsMenuOfTheModel();
    void chosenTestLeavesTheMenu();
    void chosenTestOpensTheEditor();
    void doubleTestAsksForTheSecondSpecimen_data();
    void doubleTestAsksForTheSecondSpecimen();
    void resumeKeepsTheRecord();
    void resumeWithoutSpecimenAsksForIt();
    void resumedSecondSpecimenAskedWhereItsFrameRuns_data();
    void resumedSecondSpecimenAskedWhereItsFrameRuns();
    void destroyedWithoutSetupLeavesInstrument();
    void destroyedAfterSetupReleasesInstrument();
    void resumeWithCompleteSpecimenBuildsThePanel();
    void refusedCodes_data();
    void refusedCodes();
    void emergencyStopIsReported();
    void portServiceIsWired();
    void returnToTheMenuStartsOver();
    void triaxialPanelHasNoWayBack();
    void destructionFreesThePanelFirst();

private:
    // The one editor the container shows; null when none or several.
    static SimpleSpecimenEditor *editorOf(ExperimentContainer &container)
    {
        // An editor that was answered but not yet deleted still counts. While it lingers beside a
        // new one the result is null, so a test expecting a second editor first waits for the
        // earlier one to go. A null result alone does not tell none from several.
        const QList<SimpleSpecimenEditor *> editors = container.findChildren<SimpleSpecimenEditor *>();
        return editors.size() == 1 ? editors.first() : nullptr;
    }
    static void enterByHand(SimpleSpecimenEditor *editor)
    {
        // click() runs directly connected slots before it returns, so callers can check the
        // entered specimen on the next line. The editor must not be null here: callers verify it
        // first or rely on the set-up having just opened one.
        editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady"))->click();
    }
    // Returns a reference to the pointer itself, not a copy, so that a test can also plant process
    // values in the container, as destroyedAfterSetupReleasesInstrument() does.
    static ProcessVariables *&processVariablesOf(ExperimentContainer &container)
    {
        return container.m_processVariables;
    }
};

// Qt Test calls this once, before the first test. Whatever a test can change belongs in init()
// instead.
void TestExperimentContainer::initTestCase()
{
    Resources::init();
    Measurements::registerMetaTypes();
}

// Qt Test calls this before each test and each data row. The settings, the registry and the
// journal are shared by the whole process, so one row's changes would otherwise reach the next:
// refusedCodes() empties a registration, and panels write to the journal even as they are
// destroyed.
void TestExperimentContainer::init()
{
    SettingsManager::instance().resetForTesting();
    // Clearing comes before registering, or the probes just added would be lost. Afterwards every
    // type has a probe test, and a test that needs a gap makes it itself.
    ExperimentRegistry::clear();
    registerProbe(everyExperimentType());
    ProbePanel::journal().clear();
}

void TestExperimentContainer::showsMenuOfTheModel()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    // The model is set before the container is built, and each round builds a new one. Model 13
    // must show the rock button and hide the shear M1 button, model 4 the reverse, so neither
    // check can pass on a button that is hidden or shown for both.
    for (int type : {13, 4}) {
        instrument.setType(type);
        ExperimentContainer container(&instrument, nullptr);
        const QList<ExperimentMenu *> menus = container.findChildren<ExperimentMenu *>();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first()->parentWidget(), &container);
        auto *rock = container.findChild<QPushButton *>(QStringLiteral("btnHugeTriaxialRockyExperiment"));
        auto *shearM1 = container.findChild<QPushButton *>(QStringLiteral("btnHugeShearStaticM1"));
        QVERIFY(rock && shearM1);
        // isHidden() reports the button's own explicit state. The container is never shown here,
        // so isVisible() would be false for both buttons and prove nothing.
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
    // The type code is set during the click itself, while the menu goes only once the event loop
    // runs: its own button is still in the middle of the click at this point.
    QCOMPARE(container.experimentType(), 66);
    QTRY_VERIFY(menu.isNull());
}

// The chosen test is followed by the specimen editor, set to the test's
// template and the instrument model's size; the entered specimen goes to the
// container and the editor goes away.
void TestExperimentContainer::chosenTestOpensTheEditor()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setType(8);
    ExperimentContainer container(&instrument, nullptr);
    container.findChild<QPushButton *>(QStringLiteral("btnHugeTriaxialExperimentAuto"))->click();
    QPointer<SimpleSpecimenEditor> editor = editorOf(container);
    QVERIFY(editor);
    QVERIFY(container.isAncestorOf(editor));
    // A scroll area holds the tall form on a small screen.
    QVERIFY(qobject_cast<QScrollArea *>(editor->parentWidget()->parentWidget()));
    QCOMPARE(editor->findChild<QComboBox *>(QStringLiteral("cmbExperimentType"))->currentText(),
             QStringLiteral("Трёхосное"));
    QCOMPARE(editor->findChild<QDoubleSpinBox *>(QStringLiteral("spinSpecimenHeight"))->value(), 200.0);
    QCOMPARE(editor->findChild<QDoubleSpinBox *>(QStringLiteral("spinSpecimenDiameter"))->value(), 100.0);
    enterByHand(editor);
    // The specimen is handed over within the click, so no wait is needed here, unlike for the
    // editor's removal below.
    QVERIFY(container.m_specimen);
    QCOMPARE(container.m_specimen->height().toMillimeters(), 200.0);
    QVERIFY(!container.m_secondSpecimen);
    QTRY_VERIFY(editor.isNull());
    // The editor's scroll area went with it.
    for (QScrollArea *area : container.findChildren<QScrollArea *>())
        QVERIFY(!qobject_cast<SimpleSpecimenEditor *>(area->widget()));
}

void TestExperimentContainer::doubleTestAsksForTheSecondSpecimen_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("secondEditor");
    QTest::addColumn<QString>("button");
    const QString thawed = QStringLiteral("btnHugeDoubleCompression");
    const QString frozen = QStringLiteral("btnHugeDoubleFrozenCompression");
    // Both double tests, thawed and frozen, are tried on model 5, which asks twice. Models 0 and 2
    // stand for the other instruments, one with each button.
    QTest::newRow("double load frame") << 5 << true << thawed;
    QTest::newRow("double load frame, frozen") << 5 << true << frozen;
    QTest::newRow("single frame") << 0 << false << thawed;
    QTest::newRow("model 2, frozen") << 2 << false << frozen;
}

// Only the double load frame asks for a second specimen, shown beside the
// first; any other instrument gets a default one.
void TestExperimentContainer::doubleTestAsksForTheSecondSpecimen()
{
    QFETCH(int, model);
    QFETCH(bool, secondEditor);
    QFETCH(QString, button);
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setType(model);
    ExperimentContainer container(&instrument, nullptr);
    container.findChild<QPushButton *>(button)->click();
    QPointer<SimpleSpecimenEditor> first = editorOf(container);
    QVERIFY(first);
    first->findChild<QLineEdit *>(QStringLiteral("lineId"))->setText(QStringLiteral("К-1"));
    enterByHand(first);
    // The first editor must be gone before the next lookup, since editorOf() returns null while
    // two editors are children of the container.
    QTRY_VERIFY(first.isNull());
    QVERIFY(container.m_specimen);
    QCOMPARE(container.m_doubleTest, true);
    // Without a second editor the set-up is already complete: the default second specimen has an
    // empty name and the panel stands after a single entry.
    if (!secondEditor) {
        QVERIFY(!editorOf(container));
        QVERIFY(container.m_secondSpecimen);
        QCOMPARE(container.m_secondSpecimen->name(), QString());
        QVERIFY(container.view());
        return;
    }
    // With two frames the panel has to wait, as it needs both specimens. The first one's name,
    // К-1, is shown in the second editor so the operator can tell which is being entered.
    QVERIFY(!container.view());
    SimpleSpecimenEditor *second = editorOf(container);
    QVERIFY(second);
    QVERIFY(!second->findChild<QWidget *>(QStringLiteral("wgtFirstSpecimen"))->isHidden());
    QCOMPARE(second->findChild<QLineEdit *>(QStringLiteral("lineFirstId"))->text(), QStringLiteral("К-1"));
    second->findChild<QLineEdit *>(QStringLiteral("lineId"))->setText(QStringLiteral("К-2"));
    enterByHand(second);
    QVERIFY(container.m_secondSpecimen);
    QCOMPARE(container.m_secondSpecimen->name(), QStringLiteral("К-2"));
    // Entering the second specimen must leave the first one's name alone, which would fail if both
    // editors wrote to the same specimen.
    QCOMPARE(container.m_specimen->name(), QStringLiteral("К-1"));
    QVERIFY(container.view());
}

void TestExperimentContainer::resumeKeepsTheRecord()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(2, &bus);
    auto container = std::make_unique<ExperimentContainer>(&instrument, nullptr);
    QSignalSpy restore(container.get(), &ExperimentContainer::restoreMode);

    // The record for the second frame is a separate object that the main record only points to.
    // Its specimen and its other data therefore have different owners after the hand-over, which
    // the checks below tell apart.
    ExperimentManager::Experiment second;
    second.specimen = new Specimen;
    second.protocolName = QStringLiteral("second frame");
    second.state = 2;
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
    // The second frame's record stays the giver's, who frees it at its next
    // scan: the container keeps a copy of its own.
    Specimen *const secondSpecimen = second.specimen;
    // Overwriting the record in place imitates the giver discarding it. A container that had kept
    // the pointer would now see the reset values instead of "second frame" and state 2. The
    // specimen's address was saved just before, because this assignment replaces it too.
    second = ExperimentManager::Experiment();
    const ExperimentManager::Experiment *kept = container->resumedExperiment().secondExperiment;
    QVERIFY(kept);
    QCOMPARE(kept->protocolName, QStringLiteral("second frame"));
    QCOMPARE(kept->state, 2);
    QCOMPARE(kept->specimen, secondSpecimen);
    // A null record is ignored: the code stays 20 from the earlier resume.
    container->autoResumeRequested(nullptr);
    QCOMPARE(container->experimentType(), 20);
    // The container goes while both records are still in scope. Left to the end of the function it
    // would outlive them, since it was declared first.
    container.reset();
}

// A restore file without the specimen's data: the menu goes and the editor
// asks for the specimen again.
void TestExperimentContainer::resumeWithoutSpecimenAsksForIt()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(2, &bus);
    ExperimentContainer container(&instrument, nullptr);
    QPointer<ExperimentMenu> menu = container.findChild<ExperimentMenu *>();
    ExperimentManager::Experiment record;
    record.type = int(ExperimentType::ShearStatic);
    record.specimen = new Specimen;
    // This flag, not a null pointer, says that the specimen's data is missing: the record still
    // carries a Specimen object.
    record.specimenComplete = false;
    container.autoResumeRequested(&record);
    QTRY_VERIFY(menu.isNull());
    SimpleSpecimenEditor *editor = editorOf(container);
    QVERIFY(editor);
    // The title is what distinguishes asking again after a failed restore from the ordinary editor
    // of a new test. refusedCodes() checks the opposite case by the same opening words.
    QVERIFY(editor->findChild<QLabel *>(QStringLiteral("lblOutlineTitle"))->text().startsWith(
        QStringLiteral("В ходе восстановления не удалось")));
    enterByHand(editor);
    // The record's pointer is compared as an address only. It must not be dereferenced after the
    // container has replaced that specimen.
    QVERIFY(container.m_specimen != record.specimen); // the record's specimen was freed
    QCOMPARE(container.m_specimen->diameter().toMillimeters(), 71.4);
}

void TestExperimentContainer::resumedSecondSpecimenAskedWhereItsFrameRuns_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("secondState");
    QTest::addColumn<bool>("asked");
    // The rows cross the model with the second frame's state. Model 5 asks even in state 0,
    // because its second frame can still run. On model 0 state 2 asks, because that frame was
    // running, but state 4 does not: an absent frame counts as finished from the start and so is
    // no sign of a run.
    QTest::newRow("model 4, second frame never ran") << 4 << 0 << false;
    QTest::newRow("model 0, absent second frame, finished from the start") << 0 << 4 << false;
    QTest::newRow("double load frame, second frame idle") << 5 << 0 << true;
    QTest::newRow("double load frame, second frame running") << 5 << 2 << true;
    QTest::newRow("model 0, second frame running") << 0 << 2 << true;
}

// A double record whose second specimen has no size: the editor asks for
// it only where the second frame can run or ran; a single-frame test goes on
// with the record's specimens.
void TestExperimentContainer::resumedSecondSpecimenAskedWhereItsFrameRuns()
{
    QFETCH(int, model);
    QFETCH(int, secondState);
    QFETCH(bool, asked);
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setType(model);
    ExperimentContainer container(&instrument, nullptr);
    ExperimentManager::Experiment second;
    second.state = secondState;
    second.specimen = new Specimen;
    // Only the second record is marked incomplete. The first keeps the default, which counts as
    // complete, so an editor that opens here can only be for the second specimen.
    second.specimenComplete = false;
    ExperimentManager::Experiment record;
    record.unfinished = true;
    record.state = 2;
    record.type = int(ExperimentType::DoubleThawed);
    record.specimen = new Specimen;
    record.specimen->setName(QStringLiteral("К-1"));
    record.secondExperiment = &second;
    container.autoResumeRequested(&record);
    QCOMPARE(container.m_specimen, record.specimen);
    if (!asked) {
        QVERIFY(!editorOf(container));
        QVERIFY(container.view());
        QVERIFY(container.view()->isRestored());
        // The incomplete specimen is taken over as it is rather than replaced by a default one, so
        // the container owns and frees it like the first.
        QCOMPARE(container.m_secondSpecimen, second.specimen);
        return;
    }
    QVERIFY(!container.view());
    SimpleSpecimenEditor *editor = editorOf(container);
    QVERIFY(editor);
    QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("lineFirstId"))->text(), QStringLiteral("К-1"));
    enterByHand(editor);
    QVERIFY(container.view());
}

// Counterpart of destroyedAfterSetupReleasesInstrument(): a page closed while still at its menu
// has set nothing up, so it must not stop a run that it did not start.
void TestExperimentContainer::destroyedWithoutSetupLeavesInstrument()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setState(Instrument::Running);
    // The spy is created after setState(), so anything it counts comes from building or destroying
    // the container. A count of 0 means that no command was queued for the board.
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
    // The configuration is looked up by the name the instrument will have and filled in before the
    // instrument is constructed, so that the values are in place from its start. The address 1
    // must match the one the simulator was started with.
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
    // Planting process values stands in for a whole set-up without going through menu and editor.
    // The local specimen has to outlive them, and it does, because the test waits for their
    // deletion before it returns.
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
    // Two readings 300 ms apart must differ before the container is deleted. Otherwise the final
    // comparison would also pass for drives that had never moved.
    const QList<int> running = drivePositions(&instrument);
    QTest::qWait(300);
    QVERIFY(drivePositions(&instrument) != running);

    delete container;
    QCOMPARE(instrument.state(), int(Instrument::Ready));
    QVERIFY(variables); // deleted later, by the event loop
    QTRY_VERIFY(variables.isNull());
    // The stop commands are queued, so the positions may be read as final only after the queue has
    // drained.
    QVERIFY(waitInstrumentIdle(&instrument));
    const QList<InstrumentFunction *> functions = instrument.findChildren<InstrumentFunction *>();
    // Without this check an empty list would let the loop below pass without looking at a single
    // function.
    QVERIFY(!functions.isEmpty());
    for (InstrumentFunction *function : functions)
        QVERIFY2(!function->isPolling(), qPrintable(function->objectName()));
    // Comparing whole lists 500 ms apart requires every drive to stand still, whereas the earlier
    // inequality needed only one of them to move.
    const QList<int> stopped = drivePositions(&instrument);
    QTest::qWait(500);
    QCOMPARE(drivePositions(&instrument), stopped);
}

void TestExperimentContainer::resumeWithCompleteSpecimenBuildsThePanel()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    ExperimentContainer container(&instrument, nullptr);
    QPointer<ExperimentMenu> menu = container.findChild<ExperimentMenu *>();
    ExperimentManager::Experiment record;
    record.unfinished = true;
    record.type = int(ExperimentType::ShearStatic);
    // The record's completeness flag keeps its default here, which is why the set-up goes straight
    // to the panel with no editor in between.
    record.specimen = new Specimen;
    record.specimen->setName(QStringLiteral("Г-7"));
    container.autoResumeRequested(&record);
    AbstractExperimentView *view = container.view();
    QVERIFY(view);
    QVERIFY(qobject_cast<ProbeExperiment *>(container.experimentObject()));
    // The panel scrolls in the container on a screen smaller than itself.
    QVERIFY(container.isAncestorOf(view));
    // Two steps up are needed because a QScrollArea puts its widget inside a viewport: the first
    // parent is the viewport, the second the area.
    auto *area = qobject_cast<QScrollArea *>(view->parentWidget()->parentWidget());
    QVERIFY(area);
    QCOMPARE(area->parentWidget(), &container);
    QCOMPARE(container.experimentObject()->parent(), &container);
    QVERIFY(!editorOf(container));
    QVERIFY(view->isRestored());
    // The whole journal is compared, so the panel must have been restored exactly once, and for
    // code 65.
    QCOMPARE(ProbePanel::journal(), QStringList{"restored 65 0"});
    QCOMPARE(container.m_experimentDescription->value("instrumentName").toString(), instrument.name());
    QTRY_VERIFY(menu.isNull());
    QCOMPARE(liveMenus(container), 0);
}

void TestExperimentContainer::refusedCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("fromRecord");
    QTest::addColumn<bool>("doubleRecord");
    QTest::newRow("65 unregistered, from the menu") << 65 << false << false;
    QTest::newRow("65 unregistered, from a record") << 65 << true << false;
    QTest::newRow("20 unregistered, double record") << 20 << true << true;
    QTest::newRow("99 from a record") << 99 << true << false;
}

// A warning (logged and in the main window's box), the menu for a clean
// set-up: restore mode, the double flag and the record cleared.
void TestExperimentContainer::refusedCodes()
{
    QFETCH(int, code);
    QFETCH(bool, fromRecord);
    QFETCH(bool, doubleRecord);
    // Replaces the probe registered by init() with an empty entry, so that a known type has
    // nothing to build. A code missing from the type table has no registration to empty and is
    // refused as it stands.
    if (const ExperimentTypeInfo *info = experimentTypeInfo(code))
        ExperimentRegistry::add(info->type, {});
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setType(5);
    WarningWindow window;
    auto *container = new ExperimentContainer(&instrument, &window);
    // Specimens only for a record the container takes over: it frees them.
    ExperimentManager::Experiment second;
    ExperimentManager::Experiment record;
    record.unfinished = true;
    record.type = code;
    if (fromRecord)
        record.specimen = new Specimen;
    if (doubleRecord) {
        second.specimen = new Specimen;
        record.secondExperiment = &second;
    }
    // The expectation has to be set before the action that logs. Qt Test also fails the test if
    // the message never comes, so this line checks the log as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("no test of type %1 can be set up").arg(code)));
    if (fromRecord) {
        container->autoResumeRequested(&record);
    } else {
        container->findChild<QPushButton *>(QStringLiteral("btnHugeShearStatic"))->click();
    }
    QCOMPARE(window.warnings,
             QStringList{QStringLiteral("Неизвестный прибор\nИспытание этого типа недоступно (код %1)").arg(code)});
    // Checked at once, before any event runs: an answered menu may still be a child, but only the
    // new one may be waiting.
    QCOMPARE(liveMenus(*container), 1);
    QTest::qWait(0);
    // Deferred deletions are delivered explicitly so that the next line can count all menus,
    // answered or not. Exactly one may remain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(container->findChildren<ExperimentMenu *>().size(), 1);
    QVERIFY(!container->isInRestoreMode());
    QVERIFY(!container->m_doubleTest);
    // A type of -1 marks an empty record, so nothing of the refused one can leak into the next
    // set-up.
    QCOMPARE(container->resumedExperiment().type, -1);
    QVERIFY(!container->view());
    QVERIFY(!editorOf(*container));

    // The menu starts a clean set-up of a test that can be set up.
    container->findChild<QPushButton *>(QStringLiteral("btnHugeShearKinematic"))->click();
    // Only the refused code lost its registration, so the kinematic shear test can still be set up
    // in every row. It must open the ordinary editor and a panel that is not restored, even after
    // a refused record.
    SimpleSpecimenEditor *editor = editorOf(*container);
    QVERIFY(editor);
    QVERIFY(!editor->findChild<QLabel *>(QStringLiteral("lblOutlineTitle"))->text().startsWith(
        QStringLiteral("В ходе восстановления")));
    enterByHand(editor);
    QVERIFY(container->view());
    QVERIFY(!container->view()->isRestored());
    // The container is deleted here, while the window it was given still exists.
    delete container;
}

void TestExperimentContainer::emergencyStopIsReported()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    ExperimentContainer container(&instrument, nullptr);
    container.findChild<QPushButton *>(QStringLiteral("btnHugeShearStatic"))->click();
    enterByHand(editorOf(container));
    QPointer<AbstractExperimentView> view = container.view();
    QVERIFY(view);
    QSignalSpy failed(&container, &ExperimentContainer::experimentFailed);
    // A plain string must match the whole message, so this also fixes the instrument's name at its
    // front. The signal is emitted by hand below, so no board is needed.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(instrument.name() + " [ExperimentContainer] instrumentfailed"));
    emit instrument.errorOccured(Instrument::MechanicalErrorType);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), instrument.name());
    QCOMPARE(container.view(), view.data()); // the page stays
}

void TestExperimentContainer::portServiceIsWired()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    ExperimentContainer container(&instrument, nullptr);
    container.findChild<QPushButton *>(QStringLiteral("btnHugeShearStatic"))->click();
    enterByHand(editorOf(container));
    auto *experiment = qobject_cast<ExperimentSequencer *>(container.experimentObject());
    QVERIFY(experiment);
    QSignalSpy requested(experiment, &ExperimentSequencer::portReconnectionRequested);
    // The foreign port comes first: a count of 0 shows that errors of other ports are filtered
    // out. The same signal with the bus's own port then gives 1, which proves that the connection
    // exists and that the 0 was not due to missing wiring.
    emit RestoreManager::instance().clientError(QStringLiteral("ttyUSB-other"));
    QCOMPARE(requested.count(), 0);
    emit RestoreManager::instance().clientError(QStringLiteral("ttyUSB-none"));
    QCOMPARE(requested.count(), 1);
}

// After a return to the menu the next set-up builds everything anew and
// frees what the earlier one left.
void TestExperimentContainer::returnToTheMenuStartsOver()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    ExperimentContainer container(&instrument, nullptr);
    container.findChild<QPushButton *>(QStringLiteral("btnHugeShearStatic"))->click();
    enterByHand(editorOf(container));
    QPointer<AbstractExperimentView> firstView = container.view();
    QPointer<QObject> firstExperiment = container.experimentObject();
    QPointer<ProcessVariables> firstVariables = processVariablesOf(container);
    QVERIFY(firstView && firstExperiment && firstVariables);
    // Emitting the panel's signal directly skips the button and its confirmation. The panel cannot
    // be deleted while it is emitting, so its removal is awaited.
    emit firstView->goBackRequested();
    QTRY_VERIFY(firstView.isNull());
    QVERIFY(firstExperiment.isNull());
    QCOMPARE(liveMenus(container), 1);
    // The earlier process values still listen to the units until the next set-up.
    QVERIFY(firstVariables);
    container.findChild<QPushButton *>(QStringLiteral("btnHugeShearKinematic"))->click();
    SimpleSpecimenEditor *editor = editorOf(container);
    QVERIFY(editor);
    editor->findChild<QLineEdit *>(QStringLiteral("lineId"))->setText(QStringLiteral("Б-2"));
    enterByHand(editor);
    QVERIFY(container.view());
    QVERIFY(container.view() != firstView.data());
    // No event loop has run since the editor was answered, so the old process values must have
    // been freed directly by the new set-up, not by a deferred deletion.
    QVERIFY(firstVariables.isNull());
    QCOMPARE(container.experimentType(), 66);
    QCOMPARE(processVariablesOf(container)->specimen()->name(), QStringLiteral("Б-2"));
    // Specimens and descriptions set aside at the return may go only with the process values that
    // read them. Once those are freed, both lists must be empty again.
    QVERIFY(container.m_oldSpecimens.isEmpty());
    QVERIFY(container.m_oldDescriptions.isEmpty());
}

void TestExperimentContainer::triaxialPanelHasNoWayBack()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    instrument.setType(8);
    ExperimentContainer container(&instrument, nullptr);
    container.findChild<QPushButton *>(QStringLiteral("btnHugeTriaxialExperimentAuto"))->click();
    enterByHand(editorOf(container));
    QPointer<AbstractExperimentView> view = container.view();
    QVERIFY(view);
    emit view->goBackRequested();
    // Lets events and any posted deletion take effect first. Checked straight after the signal,
    // the panel would still be there even if it had been sent away.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(view);
    QCOMPARE(liveMenus(container), 0);
}

// The panel reads its specimen and description on its way out: it goes
// before them, and they go no earlier than the process values.
void TestExperimentContainer::destructionFreesThePanelFirst()
{
    MinibusClient bus(QStringLiteral("ttyUSB-none"), false, 1);
    Instrument instrument(1, &bus);
    auto *container = new ExperimentContainer(&instrument, nullptr);
    container->findChild<QPushButton *>(QStringLiteral("btnHugeShearStatic"))->click();
    SimpleSpecimenEditor *editor = editorOf(*container);
    editor->findChild<QLineEdit *>(QStringLiteral("lineId"))->setText(QStringLiteral("П-1"));
    enterByHand(editor);
    QPointer<ProcessVariables> variables = processVariablesOf(*container);
    QVERIFY(variables);
    delete container;
    // The panel writes this entry as it is destroyed, from its specimen and description. The right
    // names therefore show that both were still alive at that moment, and the single entry that it
    // was destroyed once.
    QCOMPARE(ProbePanel::journal(), QStringList{"panel gone: П-1 " + instrument.name()});
    // The process values outlive the container until the event loop runs, so the specimen they
    // point to must survive the container's destructor too.
    QVERIFY(variables);
    QVERIFY(variables->specimen()->name() == QStringLiteral("П-1")); // still there while they are
    QTRY_VERIFY(variables.isNull());
}

// Provides the main function with an application object that widgets need, and runs the private
// slots as tests.
QTEST_MAIN(TestExperimentContainer)
#include "tst_experimentcontainer.moc"
