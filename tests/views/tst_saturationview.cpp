// The saturation stage panel on the scripted board: its options and B
// readout, the step begin it records before the stage announces a step, its
// section of the combined template written and read back (byte for byte, a
// table of damaged files), its status records and the resume from them,
// through the restore file's writer and reader too.

#include "TemplateSave.h"
#include "AdvancedSaturationModel.h"
#include "AdvancedSaturationOperation.h"
#include "ExperimentControlWidget.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "LogMessages.h"
#include "Logger.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "ReadoutLabel.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "SaturationExperimentView.h"
#include "SaveResultOperation.h"
#include "SettingsManager.h"
#include "SimpleSaturationOperation.h"
#include "StepCells.h"
#include "SteppedPressuriseModel.h"
#include "TestSupport.h"
#include "TriaxialExperiments.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

// Empty until initTestCase() fills it with the path of m_dir. The Saturation constructor,
// writeTemplate() and the file names in the tests read it, so no Saturation may be built before
// that.
QString testFolder;

// Has to match the panel's log text letter for letter, unusual spelling included:
// saturatedMessages() counts the entries that contain it, and any difference would turn the count
// into 0.
const QString SaturatedText =
    QStringLiteral("Водонасыщение методом ВФС достигнуто. Параметер В превысил максимально возможный.");

// One complete panel: the rig, the stage's experiment and the view over it. A test may hold
// several at once, for instance one that writes a section and another that reads it. Their tables
// and logs are separate, but SettingsManager and the template path are common to all of them.
struct Saturation
{
    Saturation()
    {
        // The paths are set here rather than once in initTestCase() because init() resets the
        // settings before every test.
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        experiment.reset(new TriaxialSaturationExperiment(rig.pv.get()));
        view.reset(new SaturationExperimentView(experiment.get(), &rig.json, nullptr));
        // A disabled stage ignores the templates it is given (emptyAndMissingSections() checks
        // that), so the fixture enables it before any test loads one.
        view->setStageEnabled(true);
        // Both operations are borrowed from the experiment and are valid only as long as it lives.
        simple = experiment->simpleSaturationOperation();
        advanced = experiment->advancedSaturationOperation();
    }
    ~Saturation()
    {
        // The view was built on the raw experiment pointer, so it goes first; the experiment in
        // turn was built on the rig's process variables, and the rig is destroyed after this body.
        view.reset();
        experiment.reset();
    }
    template <typename T>
    T *child(const char *name) const
    {
        // The lookup goes by object name and type together and gives null when nothing matches, so
        // the names used in the tests have to follow the panel's widget names exactly, odd
        // spellings included.
        return view->template findChild<T *>(QLatin1String(name));
    }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    QGroupBox *advancedGroup() const { return child<QGroupBox>("grpAdvancedSaturation"); }
    QDoubleSpinBox *customB() const { return child<QDoubleSpinBox>("spinCustomBigB"); }
    SteppedPressuriseModel *simpleTable() const { return simple->model(); }
    AdvancedSaturationModel *advancedTable() const { return advanced->model(); }
    // The value part of a readout.
    QString readout(const char *name) const
    {
        // The label holds rich text, so the value is cut out between the 20pt style and the
        // closing span: a label with 20pt;">0.97000</span> gives "0.97000".
        const QString text = child<ReadoutLabel>(name)->text();
        const QString start = QStringLiteral("20pt;\">");
        const int from = text.indexOf(start) + start.size();
        return text.mid(from, text.indexOf(QStringLiteral("</span>"), from) - from);
    }
    // The stage's elapsed time is `minutes` now.
    QDateTime startedMinutesAgo(double minutes)
    {
        // The start time is moved back instead of waiting: 12 minutes become 720000 ms before now.
        // The same instant is returned so that a caller can ask for the status at exactly that
        // moment and compare the elapsed time to within 1e-6 minutes.
        const QDateTime now = QDateTime::currentDateTime();
        experiment->logger()->setStartTime(now.addMSecs(-qint64(minutes * 60000.0)));
        return now;
    }
    QString writeTemplate(const QByteArray &section) const
    {
        // Each call overwrites the same file, so a template has to be read before the next one is
        // written. The file is closed when the function returns, which puts the content on disk
        // before the caller opens it.
        const QString path = testFolder + QStringLiteral("/saturation-template.xml");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The head opens the root element and leaves it open; without the closing tag added here
        // the panel would refuse the file as damaged, as the "root never closed" row of
        // badFiles_data() shows.
        file.write(RestoreFileWriter::companionHead(37) + section + "</ExperimentTemplate>");
        return path;
    }
    int saturatedMessages() const { return logMessages(*experiment->logger()).filter(SaturatedText).size(); }

    // Declared before the experiment and the view so that it is built first and destroyed last;
    // both of them are given parts of it.
    OperationRig rig;
    std::unique_ptr<TriaxialSaturationExperiment> experiment;
    std::unique_ptr<SaturationExperimentView> view;
    SimpleSaturationOperation *simple = nullptr;
    AdvancedSaturationOperation *advanced = nullptr;
};

// The duration is filled in whatever the criterion. The stabilisation fields keep the step's
// defaults, so a test that needs others sets them on the returned step.
SteppedPressuriseModel::Step simpleStep(double kpa, int criterion, double minutes = 15.0)
{
    SteppedPressuriseModel::Step s;
    s.cellPressure = Pressure::fromKilopascals(kpa);
    s.criterion = criterion;
    s.duration = TimeInterval::fromHoursMinutesSeconds(0, minutes, 0);
    return s;
}

// Here the minutes serve both criteria: a Stabilisation step made with 10 minutes is written with
// a StabilisationTime of 10 minutes in sectionWrittenAndRead(). The cell-pressure step has a
// separate stabilisationTime for that.
AdvancedSaturationModel::Step advancedStep(double kpa, double diffKpa, int criterion, double minutes = 15.0)
{
    AdvancedSaturationModel::Step s;
    s.cellPressure = Pressure::fromKilopascals(kpa);
    s.diffPressure = Pressure::fromKilopascals(diffKpa);
    s.criterion = criterion;
    s.duration = TimeInterval::fromHoursMinutesSeconds(0, minutes, 0);
    return s;
}

// A box the panel showed: its title and text, and whether it is a
// non-modal warning.
struct Box
{
    QString title;
    QString text;
    bool nonModalWarning = false;
};

// The boxes shown since the last call, closed.
QList<Box> takeBoxes()
{
    QList<Box> boxes;
    // topLevelWidgets() returns a list of its own, so closing boxes inside the loop does not
    // disturb the iteration.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        // A closed box may still exist as a hidden top-level widget; skipping the invisible ones
        // keeps it from being reported a second time.
        if (!box || !box->isVisible())
            continue;
        // Modality and icon are read while the box is still open. A modal box, or one with another
        // icon, is still listed but with the flag false, so the tests notice it.
        boxes << Box{box->windowTitle(), box->text(), !box->isModal() && box->icon() == QMessageBox::Warning};
        box->close();
    }
    return boxes;
}

} // namespace

// Each test builds its own panels and drives them by calling the view or by emitting the
// operations' signals by hand, without running a stage. What the tests share is the process-wide
// settings, reset by init(), and the files in one temporary folder.
class TestSaturationView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void bDisplay_data();
    void bDisplay();
    void stepBeginRecordedBeforeTheStepIsAnnounced();
    void communicationInterrupted();

    void sectionWrittenAndRead();
    void longStepKeepsItsHours();
    void emptyAndMissingSections();
    void rowsInDocumentOrder();
    void badFiles_data();
    void badFiles();
    void settingsStoredAfterAFailedOpen();

    void status();
    void resume_data();
    void resume();
    void resumeRefusedAfterATemplateError();
    void statusThroughTheRestoreFile();

private:
    // Lives as long as the test object and removes its files with it. Files stay from one test to
    // the next, so "missing.xml" must not be created by any test: two of them rely on its absence.
    QTemporaryDir m_dir;
};

void TestSaturationView::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    // A failed check in initTestCase() makes Qt Test skip all the test functions, so none of them
    // runs with an empty testFolder.
    QVERIFY(m_dir.isValid());
    testFolder = m_dir.path();
}

void TestSaturationView::init()
{
    SettingsManager::instance().resetForTesting();
    // Comes after the reset, which would otherwise put the option back to its default.
    SettingsManager::instance().setEnableTips(false);
}

void TestSaturationView::cleanup()
{
    // No box outlives its test.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Qt Test calls cleanup() after a failed test as well. A box left open by a test that
        // stopped early would otherwise be counted by the next takeBoxes().
        if (qobject_cast<QMessageBox *>(widget))
            widget->close();
    }
}

void TestSaturationView::construction()
{
    Saturation s;
    QCOMPARE(s.view->objectName(), QStringLiteral("SaturationExperimentView"));
    auto *tabs = s.child<QTabWidget>("tabWidget");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Всестороннее давление (t)"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Поровое давление (t)"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Поровое давление (σ3)"));
    // -1 stands for "no step has begun"; 0 could not, since it is a valid elapsed time.
    QCOMPARE(s.view->stepBeginTime(), -1.0);
    // As the operations start: back pressure off, own B off at 0.95.
    QVERIFY(!s.advancedGroup()->isChecked());
    QVERIFY(!s.advanced->isEnabled());
    QVERIFY(!s.customB()->isEnabled());
    QCOMPARE(s.customB()->value(), 0.95);

    // The link is checked from both sides: ticking the group switches the operation, and
    // setAdvancedSaturation() switches it from code.
    s.advancedGroup()->setChecked(true);
    QVERIFY(s.advanced->isEnabled());
    s.view->setAdvancedSaturation(false);
    QVERIFY(!s.advanced->isEnabled());
    s.view->setAdvancedSaturation(true);
    QVERIFY(s.advanced->isEnabled());
    s.box("chkEnableCustomBigB")->setChecked(true);
    QVERIFY(s.customB()->isEnabled());

    // The readouts hide but for B.
    s.view->show();
    // isHidden() is also true for a child that has never been shown, so the view is shown first;
    // otherwise the later check that the B readout stays would fail. isVisible() would not do,
    // because it also depends on the parents, such as a tab that is not selected.
    s.view->setReadoutsVisible(false);
    for (const char *name : {"lblDisplayCellPressure", "lblDisplayPorePressure", "lblDisplayVerticalPressure",
                             "lblDisplayVolumeDeform", "line", "line_2", "line_3", "line_5"})
        QVERIFY2(s.child<QWidget>(name)->isHidden(), name);
    QVERIFY(!s.child<QWidget>("lblDisplayBeta")->isHidden());

    // A finished stage is read only; the controls and the log stay usable.
    s.view->setAdvancedSaturationEnabled(false);
    // Only the greying is checked here. enableExperimentUI() takes it back, so that the disabled
    // state found after finished() can come from that signal alone.
    QVERIFY(!s.advancedGroup()->isEnabled());
    s.view->enableExperimentUI();
    QVERIFY(s.advancedGroup()->isEnabled());
    // Qt signals are public, so the end of the stage is played by emitting the signal, without a
    // run.
    emit s.experiment->finished();
    QVERIFY(!s.child<QWidget>("groupBox_2")->isEnabled());
    QVERIFY(!s.advancedGroup()->isEnabled());
    // A widget counts as disabled as soon as one of its parents is, so this also proves that the
    // buttons do not sit inside anything that finished() disabled.
    QVERIFY(s.child<QWidget>("wgtControlButtons")->isEnabled());
    QVERIFY(s.child<QWidget>("viewLog")->isEnabled());
}

void TestSaturationView::bDisplay_data()
{
    QTest::addColumn<bool>("backPressure"); // false: the cell-pressure steps' B
    QTest::addColumn<double>("b");
    QTest::addColumn<QString>("shown");
    // Log entries expected after a single B. bDisplay() derives the count for a repeated B from
    // it.
    QTest::addColumn<int>("messages");
    const double nan = std::nan("");
    // The limit itself counts: exactly 1.0 is reported, while 0.99999, the nearest lower value
    // that five decimals can show, is not.
    QTest::newRow("simple 1.0") << false << 1.0 << "1.00000" << 1;
    QTest::newRow("simple 0.99999") << false << 0.99999 << "0.99999" << 0;
    // The cell-pressure B is shown as computed, even above 1. The back-pressure B of the same 1.3
    // is held at 1.00000 and reports nothing.
    QTest::newRow("simple 1.3") << false << 1.3 << "1.30000" << 1;
    // NaN stands for a B that could not be computed: the readout goes back to dashes and nothing
    // is logged.
    QTest::newRow("simple NaN") << false << nan << "--" << 0;
    QTest::newRow("back pressure 1.3") << true << 1.3 << "1.00000" << 0;
    QTest::newRow("back pressure 0.97") << true << 0.97 << "0.97000" << 0;
    QTest::newRow("back pressure NaN") << true << nan << "--" << 0;
}

void TestSaturationView::bDisplay()
{
    QFETCH(bool, backPressure);
    QFETCH(double, b);
    QFETCH(QString, shown);
    QFETCH(int, messages);
    Saturation s;
    // Before any B has arrived the readout already shows dashes, the same as for NaN.
    QCOMPARE(s.readout("lblDisplayBeta"), QStringLiteral("--"));
    // The two operations report B through different signals, and the panel treats them
    // differently: only the cell-pressure one can log the saturation message.
    if (backPressure)
        emit s.advanced->bigBRecalculated(b);
    else
        emit s.simple->betaRecalculated(b);
    QCOMPARE(s.readout("lblDisplayBeta"), shown);
    QCOMPARE(s.saturatedMessages(), messages);
    // Every further B at or above 1 says it again.
    if (!backPressure) {
        emit s.simple->betaRecalculated(b);
        // Repeating a B of 1.3 gives 2 entries in all; repeating 0.99999 still gives 0.
        QCOMPARE(s.saturatedMessages(), 2 * messages);
    }
}

// The triaxial panel rewrites its restore file when the stage announces a
// step: by then the panel holds the new step's begin, for either method.
void TestSaturationView::stepBeginRecordedBeforeTheStepIsAnnounced()
{
    Saturation s;
    s.startedMinutesAgo(12.0);
    QList<double> seen;
    // The lambda runs inside the emit, so it sees what the view holds at the very moment of the
    // announcement. Were the begin recorded afterwards, the first value would be -1 and the second
    // still 12.
    QObject::connect(s.experiment.get(), &ExperimentSequencer::operationCurrentStepChanged,
                     [&] { seen << s.view->stepBeginTime(); });
    emit s.simple->currentStepChanged(1);
    // A different elapsed time for the second method, so that a begin left over from the first one
    // cannot pass for a new one.
    s.startedMinutesAgo(20.0);
    emit s.advanced->currentStepChanged(0);
    QCOMPARE(seen.size(), 2);
    // The tolerance of 0.05 minutes is 3 seconds, room for the time that passes between setting
    // the start time and emitting the signal.
    QVERIFY2(std::abs(seen.at(0) - 12.0) < 0.05, qPrintable(QString::number(seen.at(0))));
    QVERIFY2(std::abs(seen.at(1) - 20.0) < 0.05, qPrintable(QString::number(seen.at(1))));
}

void TestSaturationView::communicationInterrupted()
{
    Saturation s;
    auto *start = s.child<QPushButton>("btnLeftStart");
    QVERIFY(start->isEnabled());
    // Saving the current data is the panel's reaction to a lost connection: it blocks the start
    // button until the reconnection event arrives.
    s.view->saveCurrentData();
    QVERIFY(!start->isEnabled());
    s.view->onReconnectionEvent(2);
    QVERIFY(start->isEnabled());
}

// ---- template section

void TestSaturationView::sectionWrittenAndRead()
{
    Saturation s;
    // The default step alone.
    s.simpleTable()->addStep(SteppedPressuriseModel::Step());
    // The comparison is byte for byte, so the order of attributes and the number format count too.
    // Back pressure, custom B and the two option boxes are off and leave no element at all.
    QCOMPARE(s.view->settingsSection(),
             QByteArray("<SaturationSettings><SimpleSaturation>"
                        "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"2\" StabilisationType=\"0\" "
                        "StabilisationParameterAbsolute=\"3\" StabilisationTime=\"00 ч 15 м 00 с\"/>"
                        "</SimpleSaturation></SaturationSettings>"));

    // A relative step is written with StabilisationParameterRelative in place of the absolute one;
    // the two are not written together.
    SteppedPressuriseModel::Step relative = simpleStep(150, StepCells::Stabilisation);
    relative.stabilisationType = SteppedPressuriseModel::RelativeStabilisation;
    relative.stabilisationRelative = 0.05;
    relative.stabilisationTime = TimeInterval::fromHoursMinutesSeconds(1, 30, 0);
    s.simpleTable()->addStep(simpleStep(100, StepCells::Duration, 20));
    s.simpleTable()->addStep(relative);
    // A manual step has a duration in the table, 15 minutes here, but is written without any time,
    // since its criterion does not use one.
    s.simpleTable()->addStep(simpleStep(200, StepCells::Manual));
    s.view->setAdvancedSaturation(true);
    AdvancedSaturationModel::Step settled = advancedStep(300, 20, StepCells::Stabilisation, 10);
    settled.stabilisationAbsolute = Pressure::fromKilopascals(2.5);
    s.advancedTable()->addStep(advancedStep(250, 10, StepCells::Duration, 30));
    s.advancedTable()->addStep(settled);
    s.box("chkEnableCustomBigB")->setChecked(true);
    s.customB()->setValue(0.9);
    s.box("chkAddStepToRise300")->setChecked(true);
    s.box("chkDisableSkepmpton")->setChecked(true);
    // Row numbers start at 0 in each table separately. The option boxes are written as value 2,
    // which is Qt::Checked, and not as 1 or true.
    const QByteArray expected(
        "<SaturationSettings><SimpleSaturation>"
        "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"2\" StabilisationType=\"0\" "
        "StabilisationParameterAbsolute=\"3\" StabilisationTime=\"00 ч 15 м 00 с\"/>"
        "<Step Num=\"1\" CellPressure=\"100\" Criterion=\"1\" DurationTime=\"00 ч 20 м 00 с\"/>"
        "<Step Num=\"2\" CellPressure=\"150\" Criterion=\"2\" StabilisationType=\"1\" "
        "StabilisationParameterRelative=\"0.05\" StabilisationTime=\"01 ч 30 м 00 с\"/>"
        "<Step Num=\"3\" CellPressure=\"200\" Criterion=\"0\"/>"
        "</SimpleSaturation><AdvancedSaturation>"
        "<Step Num=\"0\" CellPressure=\"250\" DiffPressure=\"10\" Criterion=\"1\" DurationTime=\"00 ч 30 м 00 с\"/>"
        "<Step Num=\"1\" CellPressure=\"300\" DiffPressure=\"20\" Criterion=\"2\" StabilisationType=\"0\" "
        "StabilisationParameterAbsolute=\"2.5\" StabilisationTime=\"00 ч 10 м 00 с\"/>"
        "</AdvancedSaturation><CustomB value=\"0.9\"/><addStepToRise300 value=\"2\"/>"
        "<disableSkempton value=\"2\"/></SaturationSettings>");
    QCOMPARE(s.view->settingsSection(), expected);

    // Appended after what the file holds, the template left open, stored
    // once before the call returns.
    const QString path = testFolder + QStringLiteral("/combined.xml");
    // A file left from before would make the comparison below depend on what it held.
    QFile::remove(path);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file starts as the bare head with its root still open, which is the state the view
        // appends its section to.
        file.write(RestoreFileWriter::companionHead(37));
    }
    // The spy is read straight after the call without running the event loop, so the signal has to
    // be emitted within it.
    QSignalSpy stored(s.view.get(), &AbstractExperimentView::settingsStored);
    TemplateSave::onto(path, [&] { s.view->getExperimentSettings(path); });
    QCOMPARE(stored.count(), 1);
    QCOMPARE(stored.at(0).at(0).toString(), path);
    // There is no closing root tag in the result: whoever finishes the template has to add it, as
    // writeTemplate() does, or it cannot be opened again.
    QCOMPARE(TestSupport::readFile(path), RestoreFileWriter::companionHead(37) + expected);

    // A fresh panel reads the section and has to write the same bytes again. Anything lost in
    // reading, the option boxes included, would show as a difference.
    Saturation back;
    back.view->setExperimentSettings(back.writeTemplate(expected));
    QVERIFY(!back.view->templateError());
    QCOMPARE(back.view->settingsSection(), expected);
    QVERIFY(back.advancedGroup()->isChecked());
    QVERIFY(back.advanced->isEnabled());
    QVERIFY(back.customB()->isEnabled());
    QCOMPARE(back.customB()->value(), 0.9);

    // A value beyond the box is held at its maximum, with two decimals.
    Saturation clamped;
    // An out-of-range number is not a damaged file: 1.5 becomes 1.0 and templateError() stays
    // false, whereas a CustomB without a value is refused in badFiles().
    clamped.view->setExperimentSettings(
        clamped.writeTemplate("<SaturationSettings><SimpleSaturation/><CustomB value=\"1.5\"/></SaturationSettings>"));
    QVERIFY(!clamped.view->templateError());
    QCOMPARE(clamped.customB()->value(), 1.0);
    QCOMPARE(clamped.customB()->text(), QStringLiteral("1.00"));
}

// Hours are written whole: a step of a day and an hour reads back as such.
void TestSaturationView::longStepKeepsItsHours()
{
    Saturation s;
    SteppedPressuriseModel::Step day = simpleStep(100, StepCells::Duration);
    // Beyond 24 on purpose: a clock-like format would wrap 25 hours to 1 hour, and the step would
    // come back a day short.
    day.duration = TimeInterval::fromHoursMinutesSeconds(25, 0, 0);
    SteppedPressuriseModel::Step settled = simpleStep(200, StepCells::Stabilisation);
    settled.stabilisationTime = TimeInterval::fromHoursMinutesSeconds(49, 5, 0);
    s.simpleTable()->addStep(day);
    s.simpleTable()->addStep(settled);
    s.view->setAdvancedSaturation(true);
    // 26 * 60 = 1560 minutes, so the hours here come from a plain count of minutes rather than
    // from an hours argument.
    s.advancedTable()->addStep(advancedStep(300, 0, StepCells::Duration, 26 * 60));
    const QByteArray section = s.view->settingsSection();
    QVERIFY2(section.contains("DurationTime=\"25 ч 00 м 00 с\""), section.constData());
    QVERIFY2(section.contains("StabilisationTime=\"49 ч 05 м 00 с\""), section.constData());
    QVERIFY2(section.contains("DurationTime=\"26 ч 00 м 00 с\""), section.constData());

    Saturation back;
    back.view->setExperimentSettings(back.writeTemplate(section));
    // The text was checked above; the values read from it are checked as well, since a reader that
    // accepts only hours below 24 would fail here. For the second step 49 h 5 min is 2945 minutes.
    QCOMPARE(back.simpleTable()->step(0).duration.toHours(), 25.0);
    QCOMPARE(back.simpleTable()->step(1).stabilisationTime.toMinutes(), 49 * 60.0 + 5.0);
    QCOMPARE(back.advancedTable()->step(0).duration.toHours(), 26.0);
}

void TestSaturationView::emptyAndMissingSections()
{
    // An empty table writes an empty element and reads back empty; no group,
    // no element, and the group stays off.
    Saturation s;
    QCOMPARE(s.view->settingsSection(),
             QByteArray("<SaturationSettings><SimpleSaturation/></SaturationSettings>"));
    Saturation back;
    // The reading panel is filled beforehand, so that the empty tables below prove that loading
    // clears them and not merely that they started empty.
    back.simpleTable()->addStep(simpleStep(70, StepCells::Manual));
    back.view->setAdvancedSaturation(true);
    back.advancedTable()->addStep(advancedStep(300, 0, StepCells::Manual));
    back.view->setExperimentSettings(back.writeTemplate(s.view->settingsSection()));
    QVERIFY(!back.view->templateError());
    QCOMPARE(back.simpleTable()->stepCount(), 0);
    // The section had no AdvancedSaturation element, and its absence is enough to empty this table
    // and switch the operation off.
    QCOMPARE(back.advancedTable()->stepCount(), 0);
    QVERIFY(!back.advancedGroup()->isChecked());
    QVERIFY(!back.advanced->isEnabled());

    // No section at all: everything cleared, but for the two option boxes.
    Saturation none;
    none.simpleTable()->addStep(simpleStep(70, StepCells::Manual));
    none.view->setAdvancedSaturation(true);
    none.box("chkEnableCustomBigB")->setChecked(true);
    none.customB()->setValue(0.8);
    none.box("chkAddStepToRise300")->setChecked(true);
    none.box("chkDisableSkepmpton")->setChecked(true);
    // A template that holds only another stage's section is valid: the panel goes back to its
    // defaults, with the custom B at 0.95, and reports no error.
    none.view->setExperimentSettings(none.writeTemplate("<ConsolidationSettings ConsolidationType=\"0\"/>"));
    QVERIFY(!none.view->templateError());
    QCOMPARE(none.simpleTable()->stepCount(), 0);
    QVERIFY(!none.advancedGroup()->isChecked());
    QVERIFY(!none.box("chkEnableCustomBigB")->isChecked());
    QCOMPARE(none.customB()->value(), 0.95);
    QVERIFY(none.box("chkAddStepToRise300")->isChecked());
    QVERIFY(none.box("chkDisableSkepmpton")->isChecked());

    // A disabled stage reads nothing.
    Saturation disabled;
    disabled.simpleTable()->addStep(simpleStep(70, StepCells::Manual));
    const QByteArray kept = disabled.view->settingsSection();
    disabled.view->setStageEnabled(false);
    // This same section emptied a filled table above, so an unchanged section proves that the file
    // was not applied.
    disabled.view->setExperimentSettings(disabled.writeTemplate("<SaturationSettings><SimpleSaturation/></SaturationSettings>"));
    QCOMPARE(disabled.view->settingsSection(), kept);
}

// Rows come in document order whatever their numbers; a row starts as the
// table's new step, so a duration step read into an emptied table keeps the
// default's stabilisation fields.
void TestSaturationView::rowsInDocumentOrder()
{
    Saturation s;
    // The rows are numbered 5 and then 0. Sorting by number, or using it as an index, would put
    // the 120 kPa step first or leave gaps in the table.
    s.view->setExperimentSettings(s.writeTemplate(
        "<SaturationSettings><SimpleSaturation>"
        "<Step Num=\"5\" CellPressure=\"80\" Criterion=\"1\" DurationTime=\"00 ч 05 м 00 с\"/>"
        "<Step Num=\"0\" CellPressure=\"120\" Criterion=\"2\" StabilisationType=\"1\" "
        "StabilisationParameterRelative=\"0.2\" StabilisationTime=\"00 ч 07 м 00 с\"/>"
        "</SimpleSaturation></SaturationSettings>"));
    QVERIFY(!s.view->templateError());
    QCOMPARE(s.simpleTable()->stepCount(), 2);
    const SteppedPressuriseModel::Step first = s.simpleTable()->step(0);
    QCOMPARE(first.cellPressure.toKilopascals(), 80.0);
    QCOMPARE(first.criterion, int(StepCells::Duration));
    QCOMPARE(first.duration.toMinutes(), 5.0);
    // None of these three stabilisation values is in the first element: absolute, 3 kPa and 15
    // minutes can only come from the table's new step.
    QCOMPARE(first.stabilisationType, int(SteppedPressuriseModel::AbsoluteStabilisation));
    QCOMPARE(first.stabilisationAbsolute.toKilopascals(), 3.0);
    QCOMPARE(first.stabilisationTime.toMinutes(), 15.0);
    const SteppedPressuriseModel::Step second = s.simpleTable()->step(1);
    QCOMPARE(second.cellPressure.toKilopascals(), 120.0);
    // The second element does carry the stabilisation attributes, and they replace the defaults;
    // the relative 0.2 does not leak into the first row.
    QCOMPARE(second.stabilisationType, int(SteppedPressuriseModel::RelativeStabilisation));
    QCOMPARE(second.stabilisationRelative, 0.2);
    QCOMPARE(second.stabilisationTime.toMinutes(), 7.0);
    // What an element does not carry is the table's new step's.
    QCOMPARE(second.duration.toMinutes(), 15.0);
}

void TestSaturationView::badFiles_data()
{
    QTest::addColumn<QString>("content"); // empty: no such file
    QTest::addColumn<QString>("text");
    const QString broken = QStringLiteral("Схема содержит ошибки и не может быть открыта");
    QTest::newRow("no file") << QString() << QStringLiteral("Файл не может быть открыт. Операция прервана");
    // What was read before the end is cleared again.
    QTest::newRow("root never closed")
        << QStringLiteral("<SaturationSettings><SimpleSaturation>"
                          "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"0\"/></SimpleSaturation>"
                          "<AdvancedSaturation><Step Num=\"0\" CellPressure=\"300\" DiffPressure=\"0\" Criterion=\"0\"/>"
                          "</AdvancedSaturation><CustomB value=\"0.8\"/></SaturationSettings>")
        << broken;
    // Criterion 2 needs a parameter and a time, and criterion 1 needs a duration; a step that
    // lacks what its criterion needs spoils the whole template and is not filled up from the
    // defaults.
    QTest::newRow("short stabilisation step")
        << QStringLiteral("<SaturationSettings><SimpleSaturation>"
                          "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"2\" StabilisationType=\"0\"/>"
                          "</SimpleSaturation></SaturationSettings></ExperimentTemplate>")
        << broken;
    QTest::newRow("short duration step")
        << QStringLiteral("<SaturationSettings><SimpleSaturation>"
                          "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"1\"/>"
                          "</SimpleSaturation></SaturationSettings></ExperimentTemplate>")
        << broken;
    // The time is there, but StabilisationType 1 asks for StabilisationParameterRelative, which is
    // missing.
    QTest::newRow("short back-pressure step")
        << QStringLiteral("<SaturationSettings><SimpleSaturation/><AdvancedSaturation>"
                          "<Step Num=\"0\" CellPressure=\"300\" DiffPressure=\"0\" Criterion=\"2\" "
                          "StabilisationType=\"1\" StabilisationTime=\"00 ч 15 м 00 с\"/>"
                          "</AdvancedSaturation></SaturationSettings></ExperimentTemplate>")
        << broken;
    QTest::newRow("B without a value")
        << QStringLiteral("<SaturationSettings><SimpleSaturation/><CustomB/></SaturationSettings></ExperimentTemplate>")
        << broken;
}

void TestSaturationView::badFiles()
{
    QFETCH(QString, content);
    QFETCH(QString, text);
    Saturation s;
    // A step from before the load, so that the checks at the end cover old content as well as what
    // was read before the error.
    s.simpleTable()->addStep(simpleStep(70, StepCells::Manual));
    QString path = testFolder + QStringLiteral("/missing.xml");
    if (!content.isEmpty()) {
        // The rows that close the root bring their own closing tag.
        path = testFolder + QStringLiteral("/damaged.xml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(RestoreFileWriter::companionHead(37) + content.toUtf8());
    }
    s.view->setExperimentSettings(path);
    // The box is not modal, so setExperimentSettings() returns with it still open and it can be
    // collected here. With a blocking box the test would hang in that call.
    const QList<Box> boxes = takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, s.rig.instrument->name() + QStringLiteral(": Ошибка чтения шаблона"));
    QCOMPARE(boxes.at(0).text, text);
    QVERIFY(boxes.at(0).nonModalWarning);
    QVERIFY(s.view->templateError());
    // After a failed load the panel is at its defaults, neither half filled nor holding the old
    // steps.
    QCOMPARE(s.simpleTable()->stepCount(), 0);
    QCOMPARE(s.advancedTable()->stepCount(), 0);
    QVERIFY(!s.advancedGroup()->isChecked());
    QVERIFY(!s.box("chkEnableCustomBigB")->isChecked());
    QCOMPARE(s.customB()->value(), 0.95);
}

void TestSaturationView::settingsStoredAfterAFailedOpen()
{
    Saturation s;
    const QString path = testFolder + QStringLiteral("/no/such/folder/template.xml");
    QSignalSpy stored(s.view.get(), &AbstractExperimentView::settingsStored);
    // ignoreMessage() also demands the message: the test fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("template file.*is not being saved"));
    s.view->getExperimentSettings(path);
    // The signal comes even though nothing could be written, so a caller that waits for it is not
    // left waiting.
    QCOMPARE(stored.count(), 1);
    QVERIFY(!QFile::exists(path));
}

// ---- status

void TestSaturationView::status()
{
    Saturation s;
    const QDateTime now = s.startedMinutesAgo(26.0);
    // Only cell and pore pressure get a point. The vertical pressure has none, and the status has
    // to give it as invalid rather than as 0.
    s.experiment->logger()->addPoint(QStringLiteral("CellPressure"), 100.0, now);
    s.experiment->logger()->addPoint(QStringLiteral("PorePressure"), 61.5, now);
    SteppedPressuriseModel::Step relative = simpleStep(150, StepCells::Stabilisation);
    relative.stabilisationType = SteppedPressuriseModel::RelativeStabilisation;
    relative.stabilisationRelative = 0.05;
    relative.stabilisationTime = TimeInterval::fromHoursMinutesSeconds(0, 7, 0);
    s.simpleTable()->addStep(relative);
    s.simpleTable()->addStep(simpleStep(200, StepCells::Duration, 30));
    s.advancedTable()->addStep(advancedStep(300, 0, StepCells::Duration, 40));
    s.view->setStepBeginTime(20.0);

    // Before the first step: row 0 stands for it.
    const ExperimentManager::Experiment before = s.view->status(now, 0);
    QCOMPARE(before.step, -1);
    QCOMPARE(before.stepBeginTime, 20.0);
    QCOMPARE(before.criterion, int(StepCells::Stabilisation));
    QCOMPARE(before.stabilisationType, int(SteppedPressuriseModel::RelativeStabilisation));
    QCOMPARE(before.stabilisationParameter, 0.05);
    // durationTime follows the criterion: 7 is this step's stabilisation time, not the 15-minute
    // duration it also carries.
    QCOMPARE(before.durationTime, 7.0);
    QVERIFY(std::abs(before.timeReal - 26.0) < 1e-6);
    QCOMPARE(before.cellPressure.toKilopascals(), 100.0);
    QCOMPARE(before.porePressure.toKilopascals(), 61.5);
    QVERIFY(!before.verticalPressure.isValid());
    // The view leaves the state and the operation index at -1; the caller fills them in, as
    // statusThroughTheRestoreFile() does.
    QCOMPARE(before.state, -1);
    QCOMPARE(before.operationIndex, -1);

    s.simple->setCurrentStep(1);
    const ExperimentManager::Experiment second = s.view->status(now, 0);
    QCOMPARE(second.step, 1);
    QCOMPARE(second.criterion, int(StepCells::Duration));
    // A duration step has no stabilisation type, so -1 is given although the table row still holds
    // a default one.
    QCOMPARE(second.stabilisationType, -1);
    QCOMPARE(second.durationTime, 30.0);

    s.advanced->setCurrentStep(0);
    const ExperimentManager::Experiment back = s.view->status(now, 1);
    QCOMPARE(back.step, 0);
    QCOMPARE(back.durationTime, 40.0);

    // A step no longer in the table, and no saturation running.
    s.simple->setCurrentStep(7);
    // The table has two rows, so step 7 has nothing to describe: the number is passed on as it is
    // and the criterion becomes -1.
    const ExperimentManager::Experiment outside = s.view->status(now, 0);
    QCOMPARE(outside.step, 7);
    QCOMPARE(outside.criterion, -1);
    // Index 2 is neither saturation operation. The step and its begin are -1, although a begin of
    // 20 is set in the view, but the elapsed time is still given.
    const ExperimentManager::Experiment other = s.view->status(now, 2);
    QCOMPARE(other.step, -1);
    QCOMPARE(other.stepBeginTime, -1.0);
    QVERIFY(std::abs(other.timeReal - 26.0) < 1e-6);
}

// ---- resume

void TestSaturationView::resume_data()
{
    // As the row names say, 1 is preparing, 2 is running the steps and 3 is finishing.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("begin");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("minutesLeft"); // of row 2 of the table of `index`, 30 min
    QTest::addColumn<int>("currentStep");    // of the operation of `index`
    // The step had run 25 - 10 = 15 of its 30 minutes, so 15 are left. The current step is set to
    // 1, one before the recorded step 2, so that the next step to begin is step 2 again.
    QTest::newRow("cell steps, begun at 10") << 2 << 0 << 2 << 10.0 << 25.0 << 15.0 << 1;
    // An unknown begin counts as 0, not as -1: 30 - 25 = 5 minutes are left, where taking -1
    // literally would leave 4.
    QTest::newRow("cell steps, begin unknown") << 2 << 0 << 2 << -1.0 << 25.0 << 5.0 << 1;
    // 40 minutes have passed in a 30-minute step; the rest is held at 0 and does not go negative.
    QTest::newRow("cell steps, overdue") << 2 << 0 << 2 << 0.0 << 40.0 << 0.0 << 1;
    // The table has three rows, so step 99 cannot be resumed: no row is shortened and the
    // operation stays at -1, as if no step had begun.
    QTest::newRow("cell steps, step 99") << 2 << 0 << 99 << 10.0 << 25.0 << 30.0 << -1;
    QTest::newRow("cell steps, none begun") << 2 << 0 << -1 << -1.0 << 2.0 << 30.0 << -1;
    QTest::newRow("back pressure, begun at 10") << 2 << 1 << 2 << 10.0 << 25.0 << 15.0 << 1;
    QTest::newRow("back pressure, begin unknown") << 2 << 1 << 2 << -1.0 << 25.0 << 5.0 << 1;
    QTest::newRow("back pressure, step 99") << 2 << 1 << 99 << 10.0 << 25.0 << 30.0 << -1;
    // Outside state 2 the recorded step is not used: row 2 keeps its 30 minutes and the current
    // step stays -1.
    QTest::newRow("preparing") << 1 << 0 << 2 << 10.0 << 25.0 << 30.0 << -1;
    QTest::newRow("finishing") << 3 << 0 << 2 << 10.0 << 25.0 << 30.0 << -1;
}

void TestSaturationView::resume()
{
    QFETCH(int, state);
    QFETCH(int, index);
    QFETCH(int, step);
    QFETCH(double, begin);
    QFETCH(double, written);
    QFETCH(double, minutesLeft);
    QFETCH(int, currentStep);
    Saturation s;
    // Both tables get the same three durations, so the expected remaining time holds for either
    // index and only the operation differs.
    for (double kpa : {50.0, 100.0, 150.0}) {
        s.simpleTable()->addStep(simpleStep(kpa, StepCells::Duration, 30));
        s.advancedTable()->addStep(advancedStep(kpa + 200, 0, StepCells::Duration, 30));
    }
    s.view->setAdvancedSaturation(true);
    ExperimentManager::Experiment record;
    record.state = state;
    record.operationIndex = index;
    record.step = step;
    record.stepBeginTime = begin;
    record.timeReal = written;
    record.protocolName = QStringLiteral("chain/saturation-resume");
    s.view->setRestoredState(&record);
    QVERIFY(takeBoxes().isEmpty());
    QVERIFY(s.view->isRestored());
    QVERIFY(!s.view->restoreStateError());
    // The file in the folder of its chain.
    QCOMPARE(s.experiment->fileName(), QStringLiteral("chain/saturation-resume"));
    // Elapsed times go on from the record's.
    Logger *logger = s.experiment->logger();
    const QDateTime now = QDateTime::currentDateTime();
    // The new run starts now, yet the elapsed time has to be the recorded one: for a record
    // written at 25 minutes, the logger gives 25 and not 0.
    logger->setStartTime(now);
    QCOMPARE(logger->elapsedTime(now).toMinutes(), written);

    // The casts give both branches of the conditional a common type, since neither operation class
    // converts to the other.
    SaturationOperation *operation = index == 0 ? static_cast<SaturationOperation *>(s.simple)
                                                : static_cast<SaturationOperation *>(s.advanced);
    const double left = index == 0 ? s.simpleTable()->step(2).duration.toMinutes()
                                   : s.advancedTable()->step(2).duration.toMinutes();
    QVERIFY2(std::abs(left - minutesLeft) < 1e-6, qPrintable(QString::number(left)));
    QCOMPARE(operation->currentStep(), currentStep);
    // The other rows are as they were.
    QCOMPARE(s.simpleTable()->step(1).duration.toMinutes(), 30.0);

    // The initial operations run again only when the record was still preparing; from state 2 on
    // they have already been done.
    const bool initialOn = state != 2 && state != 3;
    for (AbstractOperation *initial : s.experiment->initialOperations())
        QCOMPARE(initial->isEnabled(), initialOn);
    // The cell-pressure steps come before back pressure, so they are skipped when back pressure
    // was already running, as well as when finishing. Resuming within the cell-pressure steps
    // leaves back pressure enabled to follow them.
    QCOMPARE(s.simple->isEnabled(), !(state == 3 || (state == 2 && index == 1)));
    QCOMPARE(s.advanced->isEnabled(), state != 3);
    QCOMPARE(s.experiment->saveResultOperation()->isEnabled(), true);
}

void TestSaturationView::resumeRefusedAfterATemplateError()
{
    Saturation s;
    // Loading a file that does not exist sets templateError(), the condition on which the resume
    // is refused. The next line takes away the box of that failure, so that only the refusal is
    // counted later.
    s.view->setExperimentSettings(testFolder + QStringLiteral("/missing.xml"));
    QCOMPARE(takeBoxes().size(), 1);
    ExperimentManager::Experiment record;
    // State 3 would switch the cell-pressure operation off if it were applied, so finding it
    // enabled at the end proves that nothing of the record was taken over.
    record.state = 3;
    record.protocolName = QStringLiteral("refused");
    s.view->setRestoredState(&record);
    const QList<Box> boxes = takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, s.rig.instrument->name() + QStringLiteral("Ошибка"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("Невозможно восстановить состояние этапа ВФС. Операция прервана"));
    QVERIFY(boxes.at(0).nonModalWarning);
    QVERIFY(!s.view->isRestored());
    QVERIFY(s.experiment->fileName() != QStringLiteral("refused"));
    QVERIFY(s.simple->isEnabled());
}

// The status written into the triaxial test's restore file, read back and
// resumed in a new panel from the companion template.
void TestSaturationView::statusThroughTheRestoreFile()
{
    Saturation s;
    for (double kpa : {50.0, 100.0, 150.0})
        s.simpleTable()->addStep(simpleStep(kpa, StepCells::Duration, 30));
    const QDateTime now = s.startedMinutesAgo(25.0);
    // The operation is put on its last step by hand; with the step's begin at 10 and 25 minutes
    // elapsed, the record describes a step that is 15 minutes old.
    s.simple->setCurrentStep(2);
    s.view->setStepBeginTime(10.0);
    ExperimentManager::Experiment status = s.view->status(now, 0);
    // The view fills in only its own part of the record. The instrument, type, state, index and
    // file names are added here, and type 37 has to agree with the code in the file name and with
    // the template's head.
    status.instrumentName = QStringLiteral("INSTR1@ttyUSB90");
    status.type = 37;
    status.state = 2;
    status.stage = 0;
    status.operationIndex = 0;
    status.protocolName = QStringLiteral("round-trip");
    status.fileName = RestoreFileNames::restoreFileName(status.instrumentName, now, RestoreFileNames::testCode(37));
    status.templateName = RestoreFileNames::templateCompanion(status.fileName);
    // The template is written together with the restore file, under the name recorded in it; the
    // reading side finds it only through that templateName.
    QVERIFY(RestoreFileWriter::write(testFolder, status.fileName, RestoreFileWriter::singleDocument(status),
                                     {{status.templateName, RestoreFileWriter::companionHead(37)
                                                                + s.view->settingsSection() + "</ExperimentTemplate>"}}));
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(testFolder).read(status.fileName, &opened));
    QVERIFY(record);
    QCOMPARE(record->step, 2);
    QCOMPARE(record->stepBeginTime, 10.0);
    QCOMPARE(record->criterion, int(StepCells::Duration));
    QVERIFY(std::abs(record->timeReal - 25.0) < 1e-3);

    Saturation resumed;
    // The template has to be loaded before the state: resuming shortens a row of the table, so the
    // rows must be there, and a later load would replace them with the full durations.
    resumed.view->setExperimentSettings(testFolder + QLatin1Char('/') + record->templateName);
    QVERIFY(!resumed.view->templateError());
    resumed.view->setRestoredState(record.get());
    QCOMPARE(resumed.simple->currentStep(), 1);
    // 30 - (25 - 10) = 15 minutes are left. The tolerance is wider than in resume() because the
    // elapsed time comes from the real clock and has passed through the file as text.
    QVERIFY(std::abs(resumed.simpleTable()->step(2).duration.toMinutes() - 15.0) < 1e-2);
    // Released by hand while the record still exists; the unique_ptr then frees the record itself.
    // Deleting a null specimen does nothing.
    delete record->specimen;
    QFile::remove(testFolder + QLatin1Char('/') + status.fileName);
    QFile::remove(testFolder + QLatin1Char('/') + status.templateName);
}

// QTEST_MAIN creates the QApplication that the panel's widgets and message boxes need; a guiless
// main would not be enough here.
QTEST_MAIN(TestSaturationView)
#include "tst_saturationview.moc"
