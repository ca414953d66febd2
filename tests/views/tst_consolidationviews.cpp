// The consolidation and compaction stage panels on the scripted board: what
// the triaxial panel sets on them, the automatic consolidation pressure, the
// sections of the combined template written and read back (byte for byte, a
// table of damaged files, an indented file), the status records and the
// resume from them, through the restore file's writer and reader too; and the
// consolidation processing tab of every panel that has one at the size the
// panel takes on the smallest screen.

#include "TemplateSave.h"
#include "AbstractCompressionExperiment.h"
#include "AbstractShearExperiment.h"
#include "BoxRecorder.h"
#include "CellPressureOperation.h"
#include "CommonOnlineWidget.h"
#include "Meth1OnlineWidget.h"
#include "Meth2OnlineWidget.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "CompressionExperimentView.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationAnisotropicOperation.h"
#include "ConsolidationExperimentAltView.h"
#include "ConsolidationExperimentView.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "Dialogs.h"
#include "ExperimentControlWidget.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "Logger.h"
#include "LogMessages.h"
#include "LogModel.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "Resources.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "ShearExperimentView.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"
#include "StepCells.h"
#include "TestSupport.h"
#include "TriaxialAutoExperimentView.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

// Folder for the template, restore and log paths used in these tests. It is empty until
// initTestCase points it at the temporary directory, so no panel may be built before that.
QString testFolder;

// Fixture for one stage panel on the scripted board: it owns the rig, the experiment and the view,
// wired together. Two aliases below fit it to the consolidation and the compaction classes. Each
// instance has its own rig, so a test can hold two of them, one writing a section or a record and
// the other reading it back, without shared panel state.
template <typename Experiment, typename View>
struct Stage
{
    Stage()
    {
        // The settings object is one for the whole process, so both paths are set here again for
        // each fixture, before the experiment is created. That way no panel is built while the
        // paths still point outside the test folder.
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        experiment.reset(new Experiment(rig.pv.get()));
        // The view gets the address of the rig's JSON description, not a copy made here. Tests
        // count on this: they assign rig.json after the fixture is built and expect the panel to
        // calculate from the new content.
        view.reset(new View(experiment.get(), &rig.json, nullptr));
        // The stage has to be enabled for the template tests: a disabled stage leaves its settings
        // alone when a template is read, as disabledStageReadsNothing shows.
        view->setStageEnabled(true);
    }
    ~Stage()
    {
        // The view was built on a raw pointer to the experiment, and the experiment on the rig's
        // process variables, so they go in that order: view, experiment, then the rig as a member.
        view.reset();
        experiment.reset();
    }
    // Finds a child of the panel by its object name, at any depth. The result is null when the
    // name or the type does not match, so renaming a widget in the panel's form breaks the tests
    // that ask for it here.
    template <typename T>
    T *child(const char *name) const
    {
        return view->template findChild<T *>(QLatin1String(name));
    }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    QDoubleSpinBox *spin(const char *name) const { return child<QDoubleSpinBox>(name); }
    // The stage's elapsed time is `minutes` now.
    QDateTime startedMinutesAgo(double minutes)
    {
        // One instant serves for both the shifted start time and the return value. A test passes
        // the returned time on to status(), so the elapsed time comes out as asked, for example 26
        // minutes as 1,560,000 ms, and not longer by however long the test took to get there.
        const QDateTime now = QDateTime::currentDateTime();
        experiment->logger()->setStartTime(now.addMSecs(-qint64(minutes * 60000.0)));
        return now;
    }
    // Wraps a section in the head and the closing tag of a combined template and returns the
    // file's path. The name is the same on every call, so a later call overwrites the earlier
    // file: read a template before writing the next one. The QFile closes on return, which puts
    // the bytes on disk before the caller opens the path.
    QString writeTemplate(const QByteArray &section) const
    {
        const QString path = testFolder + QStringLiteral("/stage-template.xml");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(RestoreFileWriter::companionHead(37) + section + "</ExperimentTemplate>");
        return path;
    }

    // Declared first so that it is destroyed last: the experiment holds the rig's process
    // variables and the view the address of its JSON.
    OperationRig rig;
    std::unique_ptr<Experiment> experiment;
    std::unique_ptr<View> view;
};

using Consolidation = Stage<TriaxialConsolidationExperiment, ConsolidationExperimentView>;
using Compaction = Stage<TriaxialConsolidationAltExperiment, ConsolidationExperimentAltView>;

// Fills both durations, since the row's place in the table decides which one counts: the last row
// is written, reported and resumed by finalDuration, the rows above it by duration. A step of 5
// and 150 minutes therefore means 5 minutes in the middle of the table and 150 at its end.
ConsolidationModel::Step consolidationStep(double kpa, double minutes, int criterion = ConsolidationModel::Time,
                                           double finalMinutes = 150.0)
{
    ConsolidationModel::Step s;
    s.cellPressure = Pressure::fromKilopascals(kpa);
    s.duration = TimeLongInterval::fromMinutes(minutes);
    s.criterion = criterion;
    s.finalDuration = TimeLongInterval::fromMinutes(finalMinutes);
    return s;
}

// 50 kPa for 5 min, 100 kPa for 10 min, 200 kPa by time, 2 h 30 min.
void addThreeSteps(ConsolidationModel *model)
{
    // These three rows are the base of many expectations below: rows 0 and 1 last 5 and 10
    // minutes, and row 2, being the last, runs for its final 150 minutes, not for the 5 also given
    // to it. A change here changes the expected XML, the status numbers and the resume results.
    model->addStep(consolidationStep(50, 5));
    model->addStep(consolidationStep(100, 10));
    model->addStep(consolidationStep(200, 5, ConsolidationModel::Time, 150));
}

// Sets just the pressure and the criterion; durations and stabilisation values stay at the
// defaults of a new Step. The compaction tests check some of those defaults, so they are not to be
// filled in here.
ConsolidationAltModel::Step compactionStep(double kpa, int criterion)
{
    ConsolidationAltModel::Step s;
    s.cellPressure = Pressure::fromKilopascals(kpa);
    s.criterion = criterion;
    return s;
}

// Turns a UTF-8 literal into the QString that the "content" column holds; the column type must
// match the QFETCH in the test exactly.
QString damaged(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. The tests build their own panels and do not
// depend on one another; what they share is the settings object, reset in init, and the temporary
// folder, where files are overwritten by name.
class TestConsolidationViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void construction();
    void typeSwitch();
    void frameAutoAdjustHidden();
    void emergencyButtonResetsTheInstrument();
    void calcConsolidationPressure_data();
    void calcConsolidationPressure();
    void anisotropicPressureFollowsTheWeights();
    void automaticStepOnlyOnAFreshStart();

    void consolidationSectionWrittenAndRead();
    void anisotropicSectionWrittenAndRead();
    void consolidationBadFiles_data();
    void consolidationBadFiles();
    void compactionSectionWrittenAndRead();
    void compactionBadFiles_data();
    void compactionBadFiles();
    void disabledStageReadsNothing();
    void settingsStoredAfterAFailedOpen();

    void consolidationStatus();
    void compactionStatus();
    void consolidationResume_data();
    void consolidationResume();
    void consolidationResumeRefused();
    void compactionResume_data();
    void compactionResume();
    void statusThroughTheRestoreFile();

    void consolidationTabFitsTheSmallestScreen_data();
    void consolidationTabFitsTheSmallestScreen();
    void consolidationTabBoxesKeepTheirValuesUnderTheWheel_data();
    void consolidationTabBoxesKeepTheirValuesUnderTheWheel();
    void consolidationTabDetailsWholeAndInSight_data();
    void consolidationTabDetailsWholeAndInSight();

private:
    // Removed with its content when the test object is destroyed, which is after the last test has
    // run.
    QTemporaryDir m_dir;
};

void TestConsolidationViews::initTestCase()
{
    // Registered before the first panel exists, so that the project's value types can travel
    // through QVariant, queued signals and signal spies.
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    testFolder = m_dir.path();
}

// Runs before each test function and again before each data row, so a setting changed by a panel
// in one row cannot reach the next.
void TestConsolidationViews::init()
{
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setEnableTips(false);
}

void TestConsolidationViews::construction()
{
    Consolidation c;
    QCOMPARE(c.view->objectName(), QStringLiteral("ConsolidationExperimentView"));
    // The panel starts with the frame adjustment ticked, and the operation in the experiment must
    // agree with the box from the start, before anybody has clicked it.
    QVERIFY(c.box("chkFrameAutoAdjust")->isChecked());
    QVERIFY(c.experiment->loadFrameAdjustOperation()->isEnabled());
    QVERIFY(c.child<QWidget>("cmbConsolidationType")->isHidden());
    QCOMPARE(c.view->currentConsolidationType(), 0);

    Compaction k;
    QCOMPARE(k.view->objectName(), QStringLiteral("ConsolidationExperimentAltView"));
    QVERIFY(k.box("chkFrameAutoAdjust")->isChecked());
    // The compaction experiment's adjustment is reached by its place in the initial operations, so
    // the enumerator and the order of that list have to stay in step.
    AbstractOperation *adjustment = k.experiment->initialOperations().at(TriaxialConsolidationAltExperiment::Adjustment);
    QVERIFY(adjustment->isEnabled());
    k.box("chkFrameAutoAdjust")->setChecked(false);
    QVERIFY(!adjustment->isEnabled());
    auto *tabs = k.child<QTabWidget>("tabWidget");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Всестороннее давление (t)"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Относительная объёмная деформация (t)"));
    // A finished stage is read only.
    emit k.experiment->finished();
    QVERIFY(!k.child<QWidget>("groupBox_2")->isEnabled());
    QVERIFY(!k.child<QWidget>("groupBox_6")->isEnabled());
}

void TestConsolidationViews::typeSwitch()
{
    Consolidation c;
    c.view->show();
    // The spy is attached before the first switch, so its count covers each emission of the test:
    // one for 0 to 1, none for the two ignored calls, and a second for the way back to 0.
    QSignalSpy types(c.view.get(), &ConsolidationExperimentView::consolidationType);
    c.view->setConsolidationType(1);
    QCOMPARE(types.count(), 1);
    QCOMPARE(types.at(0).at(0).toInt(), 1);
    QCOMPARE(c.view->currentConsolidationType(), 1);
    // isHidden tells whether this widget itself was hidden, whatever its parents do. The result
    // therefore does not depend on which tab is in front or on whether the window has already been
    // drawn.
    QVERIFY(c.child<QWidget>("grpConsolidation")->isHidden());
    QVERIFY(!c.child<QWidget>("grpAnisotropic")->isHidden());
    QVERIFY(c.box("chkConsolidationAutoPressure")->isHidden());
    QVERIFY(c.child<QPushButton>("btnMiddleNext")->isHidden());
    const QList<AbstractOperation *> initial = c.experiment->initialOperations();
    // The type selects operations as well as widgets. Type 1 turns on the gap correction, the
    // force zeroing and the anisotropic consolidation and turns off the stepped one; going back to
    // 0 has to undo this, or both kinds of consolidation would stay enabled in one run.
    QVERIFY(initial.at(TriaxialConsolidationExperiment::GapCorrection)->isEnabled());
    QVERIFY(initial.at(TriaxialConsolidationExperiment::ForceZero)->isEnabled());
    QVERIFY(!c.experiment->consolidationOperation()->isEnabled());
    QVERIFY(c.experiment->consolidationAnisotropicOperation()->isEnabled());
    // Neither the type already set nor one out of range may emit the signal or change the panel:
    // the count stays at 1 and the type at 1.
    c.view->setConsolidationType(1);
    c.view->setConsolidationType(7);
    QCOMPARE(types.count(), 1);
    QCOMPARE(c.view->currentConsolidationType(), 1);
    c.view->setConsolidationType(0);
    QCOMPARE(types.count(), 2);
    QVERIFY(!c.child<QWidget>("grpConsolidation")->isHidden());
    QVERIFY(c.child<QWidget>("grpAnisotropic")->isHidden());
    QVERIFY(!c.child<QPushButton>("btnMiddleNext")->isHidden());
    QVERIFY(!initial.at(TriaxialConsolidationExperiment::GapCorrection)->isEnabled());
    QVERIFY(c.experiment->consolidationOperation()->isEnabled());
    QVERIFY(!c.experiment->consolidationAnisotropicOperation()->isEnabled());
}

void TestConsolidationViews::frameAutoAdjustHidden()
{
    Consolidation c;
    c.view->show();
    QCheckBox *adjust = c.box("chkFrameAutoAdjust");
    // Hiding the box also unticks it and so disables the operation; otherwise the adjustment would
    // go on running with no visible control for it. Showing the box again brings back the widget
    // but not the tick, which is left to the operator.
    c.view->setFrameAutoAdjustHidden(true);
    QVERIFY(!adjust->isChecked());
    QVERIFY(adjust->isHidden());
    QVERIFY(!c.experiment->loadFrameAdjustOperation()->isEnabled());
    c.view->setFrameAutoAdjustHidden(false);
    QVERIFY(!adjust->isHidden());
    QVERIFY(!adjust->isChecked());
}

void TestConsolidationViews::emergencyButtonResetsTheInstrument()
{
    // Stands in for the operator and answers Yes, so that a message box raised by the click does
    // not block the test.
    BoxRecorder boxes(Dialogs::Yes);
    Consolidation c;
    Compaction k;
    // The cast to the common base gives both list elements one type. The experiments differ in
    // class, so the logger is picked by comparing the view's address.
    for (AbstractExperimentView *view : {static_cast<AbstractExperimentView *>(c.view.get()),
                                         static_cast<AbstractExperimentView *>(k.view.get())}) {
        Logger *logger = view == c.view.get() ? c.experiment->logger() : k.experiment->logger();
        // The count is taken per panel just before the click: one press must add exactly one row
        // to that panel's own log, and the messages must mention the emergency reset.
        const int before = logger->logModel()->rowCount();
        view->findChild<QPushButton *>(QStringLiteral("btnTouchRedReset"))->click();
        QCOMPARE(logger->logModel()->rowCount(), before + 1);
        const QString messages = logMessages(*logger).join('\n');
        QVERIFY2(messages.contains(QStringLiteral("аварийный сброс")), qPrintable(messages));
    }
}

void TestConsolidationViews::calcConsolidationPressure_data()
{
    // The expected results fit 100 + share × (100 + 200 − 50) in kPa, with building pressure 100,
    // ground pressure 200 and pore pressure 50: a quarter gives 162.5, a half 225 and the whole
    // 350.
    QTest::addColumn<QJsonObject>("description");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("existing");
    QTest::addColumn<double>("expectedKPa"); // NaN: no step added
    const QJsonObject specimen{{SetupKeys::PressureBuilding, 100}, {SetupKeys::PressureGround, 200}};
    // Builds a description from the share number, the least pressure in MPa and the choice of
    // having a pore pressure key. The specimen's pressures are in kPa while the minimum is in MPa,
    // so 0.2 here stands for 200 kPa.
    auto setup = [&specimen](int num, double minimumMPa, bool pore) {
        QJsonObject experiment{{SetupKeys::PressureConsolidationNum, num},
                               {SetupKeys::EffectivePressureConsolidation, minimumMPa}};
        if (pore)
            experiment.insert(SetupKeys::VfsPorePressure, 50);
        return QJsonObject{{SetupKeys::Specimen, specimen}, {SetupKeys::Experiment, experiment}};
    };
    // NaN marks rows where no step may be added. It is never equal to itself, so the test has to
    // recognise it with std::isnan and not by comparing.
    const double none = std::nan("");
    QTest::newRow("quarter") << setup(0, 0, true) << 0 << 0 << 162.5;
    QTest::newRow("half") << setup(1, 0, true) << 0 << 0 << 225.0;
    QTest::newRow("whole") << setup(2, 0, true) << 0 << 0 << 350.0;
    // A number outside 0 to 2 contributes no share of the specimen's load: 100 − 50 leaves 50 kPa.
    QTest::newRow("unknown num") << setup(3, 0, true) << 0 << 0 << 50.0;
    // The quarter share would give 162.5 kPa, which is below the minimum of 0.2 MPa, so the step
    // is raised to 200 kPa.
    QTest::newRow("minimum") << setup(0, 0.2, true) << 0 << 0 << 200.0;
    // A missing pore pressure counts as zero: 100 + 0.25 × 300 = 175 kPa.
    QTest::newRow("no pore key") << setup(0, 0, false) << 0 << 0 << 175.0;
    QTest::newRow("after three steps") << setup(0, 0, true) << 0 << 3 << 162.5;
    QTest::newRow("anisotropic type") << setup(0, 0, true) << 1 << 0 << none;
    QTest::newRow("empty description") << QJsonObject() << 0 << 0 << none;
}

void TestConsolidationViews::calcConsolidationPressure()
{
    QFETCH(QJsonObject, description);
    QFETCH(int, type);
    QFETCH(int, existing);
    QFETCH(double, expectedKPa);
    Consolidation c;
    c.rig.json = description;
    Volumeter *cell = c.rig.instrument->units().cellVolumeter;
    // The reading is given in pascals, and 100000 Pa must arrive as a cell pressure of 100 kPa
    // before the calculation runs. Checking it first separates a failed reading from a wrong
    // formula.
    QVERIFY(c.rig.readPressure(cell, 100000.0));
    QCOMPARE(c.rig.pv->cellPressure().toKilopascals(), 100.0);
    ConsolidationModel *model = c.experiment->consolidationOperation()->model();
    for (int i = 0; i < existing; ++i)
        model->addStep(consolidationStep(10.0 * (i + 1), 5));
    c.view->setAutoPressure(true, true);
    c.view->setConsolidationType(type);
    // Called directly, without starting the operation, so this test covers the calculation alone.
    // automaticStepOnlyOnAFreshStart covers when it is triggered.
    c.view->calcConsolidationPressure();
    if (std::isnan(expectedKPa)) {
        QCOMPARE(model->stepCount(), existing);
        return;
    }
    QCOMPARE(model->stepCount(), existing + 1);
    const ConsolidationModel::Step added = model->step(existing);
    QCOMPARE(added.cellPressure.toKilopascals(), expectedKPa);
    // Besides the pressure, an automatic step brings fixed values: by time, 5 minutes, a final
    // duration of 30 minutes and a stabilisation of 0.05. They are compared because the operator
    // would see them in the table.
    QCOMPARE(added.criterion, int(ConsolidationModel::Time));
    QCOMPARE(added.duration.toMinutes(), 5.0);
    QCOMPARE(added.finalDuration.toMinutes(), 30.0);
    QCOMPARE(added.stabilisation, 0.05);
    if (existing > 0)
        QCOMPARE(model->step(0).cellPressure.toKilopascals(), 10.0);
}

void TestConsolidationViews::anisotropicPressureFollowsTheWeights()
{
    Consolidation c;
    // With the cell at 50 kPa, weights of 30 and 120 give 30 + 120 − 50 = 100 kPa. Changing a
    // weight recalculates the pressure box, the operation takes its value from there, and the soil
    // weight alone becomes the specimen's natural pressure of 120 kPa.
    QVERIFY(c.rig.readPressure(c.rig.instrument->units().cellVolumeter, 50000.0));
    c.spin("spinObjectWeight")->setValue(30.0);
    c.spin("spinSoilWeight")->setValue(120.0);
    QCOMPARE(c.spin("spinAnisotropicPressure")->value(), 100.0);
    QCOMPARE(c.experiment->consolidationAnisotropicOperation()->anisotropicPressure().toKilopascals(), 100.0);
    QCOMPARE(c.rig.specimen.naturalPressure().toKilopascals(), 120.0);
}

void TestConsolidationViews::automaticStepOnlyOnAFreshStart()
{
    Consolidation c;
    c.rig.json = QJsonObject{{SetupKeys::Specimen, QJsonObject{{SetupKeys::PressureBuilding, 100}}},
                             {SetupKeys::Experiment, QJsonObject{{SetupKeys::PressureConsolidationNum, 2}}}};
    c.view->setAutoPressure(true, true);
    ConsolidationOperation *operation = c.experiment->consolidationOperation();
    addThreeSteps(operation->model());
    // Starting the operation makes the panel append its automatic step, so the three rows become
    // four. The signal is emitted by hand because no real run is needed for that.
    emit operation->started();
    QCOMPARE(operation->model()->stepCount(), 4);
    // The run buttons wait while the first step is set.
    QVERIFY(!c.child<QPushButton>("btnMiddleNext")->isEnabled());
    QVERIFY(!c.child<QPushButton>("btnRightStop")->isEnabled());

    Consolidation resumed;
    resumed.rig.json = c.rig.json;
    resumed.view->setAutoPressure(true, true);
    ConsolidationOperation *again = resumed.experiment->consolidationOperation();
    addThreeSteps(again->model());
    ExperimentManager::Experiment record;
    // The record says that the stage was already running when it was saved. Its programme is in
    // the table by then, so starting again after setRestoredState must leave three rows; a fourth
    // would add a step that the interrupted run did not have.
    record.state = 2;
    record.operationIndex = 0;
    record.step = 1;
    record.timeReal = 1.0;
    resumed.view->setRestoredState(&record);
    emit again->started();
    QCOMPARE(again->model()->stepCount(), 3);
}

// ---- template sections

void TestConsolidationViews::consolidationSectionWrittenAndRead()
{
    Consolidation c;
    addThreeSteps(c.experiment->consolidationOperation()->model());
    // The duration texts come from the same formatting that the writer uses, so this test fixes
    // the section's structure and leaves the wording of the times to the interval class.
    const QString five = TimeLongInterval::fromMinutes(5).toString();
    const QString ten = TimeLongInterval::fromMinutes(10).toString();
    const QString final = TimeLongInterval::fromHoursMinutesSeconds(2, 30, 0).toString();
    // Rows before the last carry just a duration. The last row adds its criterion, here 2 for
    // time, and writes the final duration under the same DurationTime attribute: 2 h 30 min and
    // not the 5 minutes also stored in that step.
    const QByteArray expected = QStringLiteral("<ConsolidationSettings ConsolidationType=\"0\"><ConsolidationSteps>"
                                               "<Step Num=\"0\" CellPressure=\"50\" DurationTime=\"%1\"/>"
                                               "<Step Num=\"1\" CellPressure=\"100\" DurationTime=\"%2\"/>"
                                               "<Step Num=\"2\" CellPressure=\"200\" Criterion=\"2\" DurationTime=\"%3\"/>"
                                               "</ConsolidationSteps>"
                                               "<PreparingOperation LoadframeAutoAdjust=\"1\" ConsolidationAuto=\"0\"/>"
                                               "</ConsolidationSettings>")
                                    .arg(five, ten, final)
                                    .toUtf8();
    QCOMPARE(c.view->settingsSection(), expected);

    // Appended after what the file holds, the template left open.
    const QString path = testFolder + QStringLiteral("/combined.xml");
    // A file left by an earlier run of this test would make the append check compare against the
    // wrong beginning.
    QFile::remove(path);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(RestoreFileWriter::companionHead(37));
    }
    QSignalSpy stored(c.view.get(), &AbstractExperimentView::settingsStored);
    // The section reaches the file when getExperimentSettings runs inside TemplateSave::onto with
    // the same path. Called outside it, the panel warns that the file is not being saved, as
    // settingsStoredAfterAFailedOpen shows.
    TemplateSave::onto(path, [&] { c.view->getExperimentSettings(path); });
    QCOMPARE(stored.count(), 1);
    QCOMPARE(TestSupport::readFile(path), RestoreFileWriter::companionHead(37) + expected);

    Consolidation back;
    back.view->setExperimentSettings(c.writeTemplate(expected));
    QVERIFY(!back.view->templateError());
    QCOMPARE(back.view->settingsSection(), expected);
    // The same text in the file could also come from a value that ended up in the wrong field, so
    // the parsed final duration is checked directly: 150 minutes.
    QCOMPARE(back.experiment->consolidationOperation()->model()->step(2).finalDuration.toMinutes(), 150.0);

    // A last step by stabilisation.
    ConsolidationModel *model = c.experiment->consolidationOperation()->model();
    ConsolidationModel::Step last = model->step(2);
    last.criterion = ConsolidationModel::Stabilisation;
    last.stabilisation = 0.05;
    // The step was taken out as a copy, so the edits reach the table through setStep. A last row
    // by stabilisation then writes criterion 1 and its parameter in place of a duration.
    model->setStep(2, last);
    const QByteArray stabilised = c.view->settingsSection();
    QVERIFY(stabilised.contains("<Step Num=\"2\" CellPressure=\"200\" Criterion=\"1\" StabilisationParameter=\"0.05\"/>"));
    back.view->setExperimentSettings(c.writeTemplate(stabilised));
    QCOMPARE(back.experiment->consolidationOperation()->model()->step(2).stabilisation, 0.05);
    QCOMPARE(back.view->settingsSection(), stabilised);

    // Pretty-printed, as an editor leaves it: read in full, no box.
    QByteArray indented = expected;
    // Adds line breaks and spaces between neighbouring tags, which an XML reader reports as text
    // between elements. The section reader has to skip that text; taking it for content would end
    // in an error box or lost steps.
    indented.replace("><", ">\n    <");
    BoxRecorder boxes(Dialogs::Yes);
    Consolidation pretty;
    pretty.view->setExperimentSettings(pretty.writeTemplate(indented));
    QCOMPARE(boxes.requests.size(), 0);
    QCOMPARE(pretty.view->settingsSection(), expected);
}

void TestConsolidationViews::anisotropicSectionWrittenAndRead()
{
    Consolidation c;
    c.view->setConsolidationType(1);
    c.spin("spinSoilWeight")->setValue(120.5);
    c.spin("spinObjectWeight")->setValue(30.0);
    // Set after the two weights on purpose: changing a weight recalculates this box, so a value
    // entered earlier would be overwritten. Reading a template faces the same order, and the
    // comparison of the second panel's section proves that the stored 100 survives.
    c.spin("spinAnisotropicPressure")->setValue(100.0);
    c.box("chkCellPressure")->setChecked(true);
    c.spin("spinCellPressure")->setValue(150.0);
    // For this type the settings element has attributes and no children, so PreparingOperation
    // follows it as a sibling. In the stepped form it stands inside ConsolidationSettings, and the
    // reader has to accept both places.
    const QByteArray expected("<ConsolidationSettings ConsolidationType=\"1\" SoilPressure=\"120.5\" ObjectWeight=\"30\" "
                              "AnisotropicPressure=\"100\" SetCellPressure=\"1\" CellPressure=\"150\"/>"
                              "<PreparingOperation LoadframeAutoAdjust=\"1\" ConsolidationAuto=\"0\"/>");
    QCOMPARE(c.view->settingsSection(), expected);

    Consolidation back;
    back.view->setExperimentSettings(back.writeTemplate(expected));
    QVERIFY(!back.view->templateError());
    QCOMPARE(back.view->currentConsolidationType(), 1);
    QCOMPARE(back.view->settingsSection(), expected);
    // The ticked cell pressure must come back as an enabled operation as well as a tick in the
    // box; otherwise the run would skip it.
    QVERIFY(back.experiment->cellPressureOperation()->isEnabled());
    QCOMPARE(back.experiment->consolidationAnisotropicOperation()->anisotropicPressure().toKilopascals(), 100.0);

    // Only the type and the soil weight.
    Consolidation two;
    two.view->setExperimentSettings(
        two.writeTemplate("<ConsolidationSettings ConsolidationType=\"1\" SoilPressure=\"80\"/>"));
    QVERIFY(!two.view->templateError());
    QCOMPARE(two.view->currentConsolidationType(), 1);
    QCOMPARE(two.spin("spinSoilWeight")->value(), 80.0);
}

void TestConsolidationViews::consolidationBadFiles_data()
{
    // An empty content selects a path that does not exist and so the message about opening the
    // file; the other rows reach the parser and must all end in the same message about errors in
    // the template.
    QTest::addColumn<QString>("content"); // empty: no such file
    QTest::addColumn<QString>("text");
    const QString broken = QStringLiteral("Схема содержит ошибки и не может быть открыта");
    QTest::newRow("no file") << QString() << QStringLiteral("Файл не может быть открыт. Операция прервана");
    // The steps and settings elements are left open, so the closing tag that writeTemplate appends
    // does not match and the document is not well formed.
    QTest::newRow("broken xml") << damaged("<ConsolidationSettings ConsolidationType=\"0\"><ConsolidationSteps>"
                                           "<Step Num=\"0\" CellPressure=\"50\" DurationTime=\"x\"/>")
                                << broken;
    // Row 0 has a pressure but no duration. It is not the last row, so nothing else in it tells
    // how long it should run.
    QTest::newRow("short step") << damaged("<ConsolidationSettings ConsolidationType=\"0\"><ConsolidationSteps>"
                                           "<Step Num=\"0\" CellPressure=\"50\"/>"
                                           "<Step Num=\"1\" CellPressure=\"100\" Criterion=\"0\"/>"
                                           "</ConsolidationSteps></ConsolidationSettings>")
                                << broken;
    // As the only row it is also the last one; its criterion 2 means by time, yet no duration
    // comes with it.
    QTest::newRow("short last step") << damaged("<ConsolidationSettings ConsolidationType=\"0\"><ConsolidationSteps>"
                                                "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"2\"/>"
                                                "</ConsolidationSteps></ConsolidationSettings>")
                                     << broken;
    // PreparingOperation holds one of the two attributes that the writer puts there;
    // ConsolidationAuto is missing.
    QTest::newRow("short preparation") << damaged("<ConsolidationSettings ConsolidationType=\"0\"><ConsolidationSteps>"
                                                  "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"0\"/>"
                                                  "</ConsolidationSteps><PreparingOperation LoadframeAutoAdjust=\"1\"/>"
                                                  "</ConsolidationSettings>")
                                       << broken;
    QTest::newRow("three anisotropic attributes")
        << damaged("<ConsolidationSettings ConsolidationType=\"1\" SoilPressure=\"80\" ObjectWeight=\"30\"/>") << broken;
}

void TestConsolidationViews::consolidationBadFiles()
{
    QFETCH(QString, content);
    QFETCH(QString, text);
    Consolidation c;
    // The table starts filled, so the zero count below shows that the failed read cleared it. A
    // panel that kept the old steps would let the operator run a programme that is not the one in
    // the file.
    addThreeSteps(c.experiment->consolidationOperation()->model());
    // Nothing in these tests may ever create missing.xml, since several of them rely on its
    // absence.
    const QString path = content.isEmpty() ? testFolder + QStringLiteral("/missing.xml")
                                           : c.writeTemplate(content.toUtf8());
    BoxRecorder boxes(Dialogs::Yes);
    c.view->setExperimentSettings(path);
    // Comparing the whole list also proves that just one box appeared: a damaged file must not
    // produce a chain of messages.
    QCOMPARE(boxes.texts(), QStringList{text});
    QCOMPARE(boxes.titles().first(), c.rig.instrument->name() + QStringLiteral(": Ошибка чтения шаблона"));
    QVERIFY(c.view->templateError());
    QCOMPARE(c.experiment->consolidationOperation()->model()->stepCount(), 0);
    // The box is ticked on a new panel, so an unticked one shows that the failure also reset the
    // preparation settings.
    QVERIFY(!c.box("chkFrameAutoAdjust")->isChecked());
}

void TestConsolidationViews::compactionSectionWrittenAndRead()
{
    Compaction k;
    ConsolidationAltModel *model = k.experiment->consolidationAltOperation()->model();
    // The three rows cover the three criteria of this stage, and their codes differ from those of
    // the consolidation stage: here manual is 0, by time 1 and by stabilisation 2, whereas there
    // time is 2 and stabilisation 1. A code must not be carried from one model to the other.
    model->addStep(compactionStep(50, StepCells::Manual));
    ConsolidationAltModel::Step timed = compactionStep(100, StepCells::Duration);
    // Longer than a day on purpose: the time has to be written as 26 hours, not as 2, and read
    // back as 26 × 60 = 1560 minutes.
    timed.duration = TimeInterval::fromHoursMinutesSeconds(26, 0, 0);
    model->addStep(timed);
    ConsolidationAltModel::Step stable = compactionStep(200, StepCells::Stabilisation);
    // An absolute stabilisation is written as type 0 with its volume in cubic centimetres as the
    // parameter, so 0.25 cm³ appears as "0.25" and the relative value of the step is not written.
    stable.stabilisationType = ConsolidationAltModel::AbsoluteStabilisation;
    stable.stabilisationAbsolute = Volume::fromCubicCentimeters(0.25);
    stable.stabilisationTime = TimeInterval::fromHoursMinutesSeconds(0, 2, 30);
    model->addStep(stable);
    const QByteArray expected("<ConsolidationAltSettings><ConsolidationAltSteps>"
                              "<Step Num=\"0\" CellPressure=\"50\" Criterion=\"0\"/>"
                              "<Step Num=\"1\" CellPressure=\"100\" Criterion=\"1\" DurationTime=\"26 ч 00 м 00 с\"/>"
                              "<Step Num=\"2\" CellPressure=\"200\" Criterion=\"2\" StabilisationType=\"0\" "
                              "StabilisationParameter=\"0.25\" StabilisationTime=\"" + TimeInterval::fromHoursMinutesSeconds(0, 2, 30).toTotalHoursString().toUtf8() + "\"/>"
                              "</ConsolidationAltSteps><PreparingOperation LoadframeAutoAdjust=\"1\"/>"
                              "</ConsolidationAltSettings>");
    QCOMPARE(k.view->settingsSection(), expected);

    Compaction back;
    back.view->setExperimentSettings(back.writeTemplate(expected));
    QVERIFY(!back.view->templateError());
    QCOMPARE(back.view->settingsSection(), expected);
    ConsolidationAltModel *read = back.experiment->consolidationAltOperation()->model();
    QCOMPARE(read->step(1).duration.toMinutes(), 26 * 60.0);
    // The manual step keeps a new step's stabilisation values.
    QCOMPARE(read->step(0).stabilisationRelative, ConsolidationAltModel::Step().stabilisationRelative);

    // Without the adjustment the element is left out and reads unchecked.
    k.box("chkFrameAutoAdjust")->setChecked(false);
    const QByteArray plain = k.view->settingsSection();
    QVERIFY(!plain.contains("PreparingOperation"));
    // This panel was ticked by the previous read, so the missing element has to untick it
    // actively. Leaving the box alone would carry a setting over from the template read before.
    back.view->setExperimentSettings(back.writeTemplate(plain));
    QVERIFY(!back.box("chkFrameAutoAdjust")->isChecked());

    BoxRecorder boxes(Dialogs::Yes);
    QByteArray indented = expected;
    indented.replace("><", ">\n  <");
    Compaction pretty;
    pretty.view->setExperimentSettings(pretty.writeTemplate(indented));
    QCOMPARE(boxes.requests.size(), 0);
    QCOMPARE(pretty.view->settingsSection(), expected);
}

void TestConsolidationViews::compactionBadFiles_data()
{
    // Same layout as the consolidation table: an empty content stands for a file that does not
    // exist.
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    const QString broken = QStringLiteral("Схема содержит ошибки и не может быть открыта");
    QTest::newRow("no file") << QString() << QStringLiteral("Файл не может быть открыт. Операция прервана");
    QTest::newRow("broken xml") << damaged("<ConsolidationAltSettings><ConsolidationAltSteps><Step") << broken;
    QTest::newRow("timed step without time")
        << damaged("<ConsolidationAltSettings><ConsolidationAltSteps><Step Num=\"0\" CellPressure=\"50\" Criterion=\"1\"/>"
                   "</ConsolidationAltSteps></ConsolidationAltSettings>")
        << broken;
    // Stabilisation needs three values, namely its type, its parameter and the time over which it
    // is judged. Here the time is missing.
    QTest::newRow("stabilisation without its time")
        << damaged("<ConsolidationAltSettings><ConsolidationAltSteps><Step Num=\"0\" CellPressure=\"50\" Criterion=\"2\" "
                   "StabilisationType=\"1\" StabilisationParameter=\"0.01\"/>"
                   "</ConsolidationAltSteps></ConsolidationAltSettings>")
        << broken;
    // An empty steps element comes first, so the reader gets as far as PreparingOperation; there
    // the missing LoadframeAutoAdjust is an error, while leaving out the whole element is allowed.
    QTest::newRow("preparation without attribute")
        << damaged("<ConsolidationAltSettings><ConsolidationAltSteps/><PreparingOperation/></ConsolidationAltSettings>")
        << broken;
}

void TestConsolidationViews::compactionBadFiles()
{
    QFETCH(QString, content);
    QFETCH(QString, text);
    Compaction k;
    // One step of 70 kPa is there beforehand, so that the zero count after the failed read means
    // the table was cleared and not merely never filled.
    k.experiment->consolidationAltOperation()->model()->addStep(compactionStep(70, StepCells::Manual));
    const QString path = content.isEmpty() ? testFolder + QStringLiteral("/missing.xml")
                                           : k.writeTemplate(content.toUtf8());
    BoxRecorder boxes(Dialogs::Yes);
    k.view->setExperimentSettings(path);
    QCOMPARE(boxes.texts(), QStringList{text});
    QVERIFY(k.view->templateError());
    QCOMPARE(k.experiment->consolidationAltOperation()->model()->stepCount(), 0);
    QVERIFY(!k.box("chkFrameAutoAdjust")->isChecked());
}

void TestConsolidationViews::disabledStageReadsNothing()
{
    Consolidation c;
    addThreeSteps(c.experiment->consolidationOperation()->model());
    // The panel's own section serves as a snapshot of its settings. The template read next asks
    // for another type and another soil weight, so any part of it being applied would change this
    // text.
    const QByteArray before = c.view->settingsSection();
    c.view->setStageEnabled(false);
    c.view->setExperimentSettings(c.writeTemplate("<ConsolidationSettings ConsolidationType=\"1\" SoilPressure=\"80\"/>"));
    QCOMPARE(c.view->settingsSection(), before);

    Compaction k;
    k.experiment->consolidationAltOperation()->model()->addStep(compactionStep(70, StepCells::Manual));
    const QByteArray kept = k.view->settingsSection();
    k.view->setStageEnabled(false);
    // An empty settings element would otherwise clear the programme; the disabled stage must keep
    // its step of 70 kPa.
    k.view->setExperimentSettings(k.writeTemplate("<ConsolidationAltSettings/>"));
    QCOMPARE(k.view->settingsSection(), kept);
}

void TestConsolidationViews::settingsStoredAfterAFailedOpen()
{
    Consolidation c;
    Compaction k;
    const QString path = testFolder + QStringLiteral("/no/such/folder/template.xml");
    QSignalSpy first(c.view.get(), &AbstractExperimentView::settingsStored);
    QSignalSpy second(k.view.get(), &AbstractExperimentView::settingsStored);
    // Fails the test if the warning does not come. It covers one message, so it is set again
    // before the second panel's call.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("template file.*is not being saved"));
    c.view->getExperimentSettings(path);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("template file.*is not being saved"));
    k.view->getExperimentSettings(path);
    // settingsStored comes once even though nothing was written, so whoever waits for the signal
    // to go on is not left hanging.
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 1);
}

// ---- status

void TestConsolidationViews::consolidationStatus()
{
    Consolidation c;
    ConsolidationOperation *operation = c.experiment->consolidationOperation();
    addThreeSteps(operation->model());
    const QDateTime now = c.startedMinutesAgo(26.0);
    // The record takes the cell pressure from the logged curve. No pore pressure is logged here,
    // which is why that field must come out invalid and not as zero.
    c.experiment->logger()->addPoint(QStringLiteral("CellPressure"), 100.0, now);

    ExperimentManager::Experiment before = c.view->status(now, 0);
    // Before the first step −1 stands for "none" in the step, its start time, the criterion and
    // the duration, so a reader of the record can tell this state from step 0 begun at minute 0.
    QCOMPARE(before.step, -1);
    QCOMPARE(before.stepBeginTime, -1.0);
    QCOMPARE(before.criterion, -1);
    QCOMPARE(before.durationTime, -1.0);
    QVERIFY(std::abs(before.timeReal - 26.0) < 1e-6);
    QCOMPARE(before.cellPressure.toKilopascals(), 100.0);
    QVERIFY(!before.porePressure.isValid());

    operation->setCurrentStep(1);
    ExperimentManager::Experiment second = c.view->status(now, 0);
    QCOMPARE(second.step, 1);
    // In a row above the last the criterion does not apply, so it is reported as −1 along with the
    // row's own 10 minutes. The last row gives its criterion, 2 for time, and the final 150
    // minutes.
    QCOMPARE(second.criterion, -1);
    QCOMPARE(second.durationTime, 10.0);

    operation->setCurrentStep(2);
    ExperimentManager::Experiment last = c.view->status(now, 0);
    QCOMPARE(last.step, 2);
    QCOMPARE(last.criterion, 2);
    QCOMPARE(last.durationTime, 150.0);

    // The operator removed the running step meanwhile.
    ConsolidationModel *table = c.experiment->consolidationOperation()->model();
    // The operation still stands at step 2 while the table now ends at row 1. The record keeps the
    // step number but takes nothing from the missing row, so the criterion and the duration fall
    // back to −1 and no index goes past the end.
    table->removeStep(table->index(2, 0));
    ExperimentManager::Experiment removed = c.view->status(now, 0);
    QCOMPARE(removed.step, 2);
    QCOMPARE(removed.criterion, -1);
    QCOMPARE(removed.durationTime, -1.0);

    c.spin("spinSoilWeight")->setValue(75.0);
    // For type 1 there are no steps; the record reuses the stabilisation parameter field to carry
    // the soil weight, here 75.
    ExperimentManager::Experiment anisotropic = c.view->status(now, 1);
    QCOMPARE(anisotropic.step, -1);
    QCOMPARE(anisotropic.stabilisationParameter, 75.0);
}

void TestConsolidationViews::compactionStatus()
{
    Compaction k;
    ConsolidationAltOperation *operation = k.experiment->consolidationAltOperation();
    const QDateTime now = k.startedMinutesAgo(3.0);
    // An empty programme: the defaults.
    ExperimentManager::Experiment empty = k.view->status(now);
    QCOMPARE(empty.step, -1);
    QCOMPARE(empty.criterion, -1);
    QCOMPARE(empty.durationTime, -1.0);

    ConsolidationAltModel::Step timed = compactionStep(100, StepCells::Duration);
    timed.duration = TimeInterval::fromHoursMinutesSeconds(0, 20, 0);
    operation->model()->addStep(compactionStep(50, StepCells::Stabilisation));
    operation->model()->addStep(timed);
    ExperimentManager::Experiment before = k.view->status(now);
    QCOMPARE(before.step, -1);
    QCOMPARE(before.stepBeginTime, -1.0);
    // Unlike the consolidation stage, this one describes the first row before any step has begun:
    // the step is −1 while the criterion, the type and the parameter are already those of row 0.
    // The values 0.0015 and 1 minute are the defaults of a new step, and the duration field
    // carries the stabilisation time.
    QCOMPARE(before.criterion, int(StepCells::Stabilisation));
    QCOMPARE(before.stabilisationType, int(ConsolidationAltModel::RelativeStabilisation));
    QCOMPARE(before.stabilisationParameter, 0.0015);
    QCOMPARE(before.durationTime, 1.0);
    QVERIFY(std::isnan(before.porePressure.toPascals()));
    QVERIFY(std::abs(before.timeReal - 3.0) < 1e-6);

    operation->setCurrentStep(1);
    ExperimentManager::Experiment second = k.view->status(now);
    QCOMPARE(second.step, 1);
    QCOMPARE(second.criterion, int(StepCells::Duration));
    QCOMPARE(second.durationTime, 20.0);

    // Step 5 lies past the two rows of the table. The number is passed on as it is, but the
    // criterion stays at −1 because there is no row to take it from.
    operation->setCurrentStep(5);
    ExperimentManager::Experiment outside = k.view->status(now);
    QCOMPARE(outside.step, 5);
    QCOMPARE(outside.criterion, -1);
}

// ---- resume

void TestConsolidationViews::consolidationResume_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("begin");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("minutesLeft"); // of the step's own time (or the final one)
    QTest::addColumn<bool>("recordStarted");
    // Time left is the row's time less what has passed since its beginning. For the last row that
    // is 150 − (26 − 20) = 144 minutes, and because it is the last one the recording counts as
    // already started.
    QTest::newRow("second step") << 2 << 20.0 << 26.0 << 150.0 - 6.0 << true;
    QTest::newRow("first step, 6 of 10 done") << 1 << 20.0 << 26.0 << 4.0 << false;
    // A begin of −1 counts the elapsed time from zero: 10 − 6 leaves 4 minutes.
    QTest::newRow("first step, not begun") << 1 << -1.0 << 6.0 << 4.0 << false;
    // 40 minutes have passed in a step of 10; the rest is held at 0 and does not become negative.
    QTest::newRow("first step, overdue") << 1 << 0.0 << 40.0 << 0.0 << false;
    QTest::newRow("last step, nearly done") << 2 << 10.0 << 140.0 << 20.0 << true;
    // No step was running, so the minutes left are just a placeholder here; the test checks that
    // the table's durations are untouched.
    QTest::newRow("none begun") << -1 << -1.0 << 3.0 << -1.0 << false;
}

void TestConsolidationViews::consolidationResume()
{
    QFETCH(int, step);
    QFETCH(double, begin);
    QFETCH(double, written);
    QFETCH(double, minutesLeft);
    QFETCH(bool, recordStarted);
    Consolidation c;
    ConsolidationOperation *operation = c.experiment->consolidationOperation();
    ConsolidationModel *model = operation->model();
    // 5 min, 10 min, then the recording of 2 h 30 min.
    model->addStep(consolidationStep(50, 5));
    model->addStep(consolidationStep(100, 10));
    model->addStep(consolidationStep(200, 5, ConsolidationModel::Time, 150));
    const int row = step;
    ExperimentManager::Experiment record;
    record.state = 2;
    record.operationIndex = 0;
    record.step = row;
    record.stepBeginTime = begin;
    record.timeReal = written;
    record.protocolName = QStringLiteral("consolidation-resume");
    BoxRecorder boxes(Dialogs::Yes);
    c.view->setRestoredState(&record);
    QCOMPARE(boxes.requests.size(), 0);
    QVERIFY(c.view->isRestored());
    // The operation is left one row before the recorded one, so that advancing by one enters the
    // interrupted step. With no step begun it stays at −1, as for a new run.
    QCOMPARE(operation->currentStep(), row < 0 ? -1 : row - 1);
    QCOMPARE(operation->isRecordStarted(), recordStarted);
    for (AbstractOperation *initial : c.experiment->initialOperations())
        QVERIFY(!initial->isEnabled());
    QVERIFY(!c.child<QWidget>("grpConsolidation")->isEnabled());
    if (row < 0) {
        QCOMPARE(model->step(0).duration.toMinutes(), 5.0);
        QCOMPARE(model->step(1).duration.toMinutes(), 10.0);
        return;
    }
    const ConsolidationModel::Step s = model->step(row);
    // Looks at the field that the resume shortens for this row: the final duration in the last
    // row, the ordinary duration elsewhere. A new row below the last would therefore change which
    // value is expected.
    const double left = row + 1 == model->stepCount() ? s.finalDuration.toMinutes() : s.duration.toMinutes();
    QVERIFY2(std::abs(left - minutesLeft) < 1e-6, qPrintable(QString::number(left)));
    // A final duration so short is still accepted by a resumed recording.
    if (recordStarted)
        QVERIFY2(!operation->checkSanity().error, qPrintable(operation->checkSanity().messages.join('\n')));
}

void TestConsolidationViews::consolidationResumeRefused()
{
    const QString stateText = QStringLiteral("Невозможно восстановить состояние этапа консолидации. Операция прервана");
    {
        // A step beyond the table.
        Consolidation c;
        addThreeSteps(c.experiment->consolidationOperation()->model());
        ExperimentManager::Experiment record;
        record.state = 2;
        record.operationIndex = 0;
        // The table has rows 0 to 2, so 3 is the first step outside it. The resume is refused as a
        // whole, and the operation stays at −1.
        record.step = 3;
        record.timeReal = 10.0;
        BoxRecorder boxes(Dialogs::Yes);
        c.view->setRestoredState(&record);
        QCOMPARE(boxes.texts(), QStringList{stateText});
        QCOMPARE(boxes.titles().first(), c.rig.instrument->name() + QStringLiteral("Ошибка"));
        QVERIFY(c.view->restoreStateError());
        QCOMPARE(c.experiment->consolidationOperation()->currentStep(), -1);
    }
    {
        // An empty table.
        Consolidation c;
        ExperimentManager::Experiment record;
        record.state = 2;
        record.operationIndex = 0;
        record.step = 0;
        BoxRecorder boxes(Dialogs::Yes);
        c.view->setRestoredState(&record);
        QCOMPARE(boxes.texts(), QStringList{stateText});
    }
    {
        // The template read failed first: box C, nothing taken.
        Consolidation c;
        BoxRecorder boxes(Dialogs::Yes);
        // The failed read sets the template error, which setRestoredState looks at before it takes
        // anything from the record.
        c.view->setExperimentSettings(testFolder + QStringLiteral("/missing.xml"));
        ExperimentManager::Experiment record;
        record.state = 3;
        c.view->setRestoredState(&record);
        QCOMPARE(boxes.texts().last(),
                 QStringLiteral("Невозможно восстановить шаблон этапа консолидации. Операция прервана"));
        QCOMPARE(boxes.titles().last(), c.rig.instrument->name() + QStringLiteral(" Ошибка"));
        QVERIFY(!c.view->isRestored());
        // State 3 would normally disable the main operations. That this one is still enabled shows
        // that the refused record left the experiment alone.
        QVERIFY(c.experiment->consolidationOperation()->isEnabled());
    }
    {
        // Only a valid cell volume becomes the base of the relative volume.
        Consolidation c;
        ExperimentData *relative = c.experiment->logger()->curve(QStringLiteral("CellVolumeRelative"));
        ExperimentManager::Experiment record;
        record.state = 1;
        c.view->setRestoredState(&record);
        // The new record has no valid cell volume, so the base stays at 0. In the second panel 2
        // cm³ becomes 2e-6, as the curve works in cubic metres; taking an invalid volume as the
        // base would spoil each relative value plotted after the resume.
        QCOMPARE(relative->baseValue(), 0.0);
        Consolidation valid;
        record.cellVolume = Volume::fromCubicCentimeters(2.0);
        valid.view->setRestoredState(&record);
        QCOMPARE(valid.experiment->logger()->curve(QStringLiteral("CellVolumeRelative"))->baseValue(), 2e-6);
    }
    {
        // Finishing: only the finishing operations remain.
        Consolidation c;
        ExperimentManager::Experiment record;
        record.state = 3;
        c.view->setRestoredState(&record);
        for (AbstractOperation *operation : c.experiment->initialOperations() + c.experiment->mainOperations())
            QVERIFY(!operation->isEnabled());
    }
}

void TestConsolidationViews::compactionResume_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("begin");
    QTest::addColumn<double>("written");
    QTest::addColumn<double>("minutesLeft"); // of row 1, 20 min
    QTest::addColumn<bool>("refused");
    // Row 1 lasts 20 minutes. Without a begin time the whole 12.5 minutes count, leaving 7.5;
    // begun at 4, just 8.5 have passed and 11.5 remain; after 30 minutes the rest is held at 0.
    QTest::newRow("not begun") << 2 << 1 << -1.0 << 12.5 << 7.5 << false;
    QTest::newRow("begun at 4") << 2 << 1 << 4.0 << 12.5 << 11.5 << false;
    QTest::newRow("overdue") << 2 << 1 << -1.0 << 30.0 << 0.0 << false;
    QTest::newRow("none begun") << 2 << -1 << -1.0 << 1.0 << 20.0 << false;
    // The table has rows 0 and 1, so step 2 is refused and the 20 minutes remain unchanged.
    QTest::newRow("beyond the table") << 2 << 2 << -1.0 << 1.0 << 20.0 << true;
    // In state 3 the step is over, so its duration is not shortened, and the operation itself is
    // switched off.
    QTest::newRow("finishing") << 3 << 1 << -1.0 << 1.0 << 20.0 << false;
}

void TestConsolidationViews::compactionResume()
{
    QFETCH(int, state);
    QFETCH(int, step);
    QFETCH(double, begin);
    QFETCH(double, written);
    QFETCH(double, minutesLeft);
    QFETCH(bool, refused);
    Compaction k;
    ConsolidationAltOperation *operation = k.experiment->consolidationAltOperation();
    ConsolidationAltModel::Step timed = compactionStep(100, StepCells::Duration);
    timed.duration = TimeInterval::fromHoursMinutesSeconds(0, 20, 0);
    operation->model()->addStep(compactionStep(50, StepCells::Stabilisation));
    operation->model()->addStep(timed);
    ExperimentManager::Experiment record;
    record.state = state;
    record.operationIndex = 0;
    record.step = step;
    record.stepBeginTime = begin;
    record.timeReal = written;
    BoxRecorder boxes(Dialogs::Yes);
    k.view->setRestoredState(&record);
    // Checked before the refusal branch, because a refused record must not have shortened the step
    // either.
    QCOMPARE(operation->model()->step(1).duration.toMinutes(), minutesLeft);
    if (refused) {
        QCOMPARE(boxes.texts(),
                 QStringList{QStringLiteral("Невозможно восстановить состояние этапа уплотнении. Операция прервана")});
        QVERIFY(k.view->restoreStateError());
        QCOMPARE(operation->currentStep(), -1);
        return;
    }
    QCOMPARE(boxes.requests.size(), 0);
    QVERIFY(!k.experiment->initialOperations().first()->isEnabled());
    QCOMPARE(operation->isEnabled(), state == 2);
    if (state == 2)
        QCOMPARE(operation->currentStep(), step < 0 ? -1 : step - 1);
    QVERIFY(!k.child<QWidget>("groupBox_2")->isEnabled());
    // After a resume the programme is locked until the experiment runs again; its started signal
    // unlocks the group so that later steps can be edited.
    emit k.experiment->started();
    QVERIFY(k.child<QWidget>("groupBox_2")->isEnabled());

    // A failed template read refuses the resume.
    Compaction failed;
    failed.view->setExperimentSettings(testFolder + QStringLiteral("/missing.xml"));
    failed.view->setRestoredState(&record);
    QVERIFY(!failed.view->isRestored());
}

void TestConsolidationViews::statusThroughTheRestoreFile()
{
    Consolidation c;
    ConsolidationOperation *operation = c.experiment->consolidationOperation();
    addThreeSteps(operation->model());
    const QDateTime now = c.startedMinutesAgo(26.0);
    operation->setCurrentStep(1);
    ExperimentManager::Experiment status = c.view->status(now, 0);
    // The step was set by hand and not run, so its begin time and the volume are filled in here,
    // to have values other than the defaults to compare after reading.
    status.stepBeginTime = 20.0;
    status.cellVolume = Volume::fromCubicCentimeters(1.25);
    // The scripted board's port is a path; the lab's names are bare.
    status.instrumentName = QStringLiteral("INSTR1@ttyUSB90");
    status.type = 37;
    status.state = 2;
    status.stage = 1;
    status.operationIndex = 0;
    status.protocolName = QStringLiteral("round-trip");
    // The restore file's name is made from the instrument, the time and the code of the test type,
    // and the template's name from that name. Both are stored in the record because the reading
    // side finds the companion through templateName.
    status.fileName = RestoreFileNames::restoreFileName(status.instrumentName, now, RestoreFileNames::testCode(37));
    status.templateName = RestoreFileNames::templateCompanion(status.fileName);
    // Writes the status document together with its companion template, built from the panel's
    // present section, as the pair that a resume needs.
    QVERIFY(RestoreFileWriter::write(testFolder, status.fileName, RestoreFileWriter::singleDocument(status),
                                     {{status.templateName, RestoreFileWriter::companionHead(37)
                                                                + c.view->settingsSection() + "</ExperimentTemplate>"}}));
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(testFolder).read(status.fileName, &opened));
    QVERIFY(record);
    QCOMPARE(record->step, 1);
    QCOMPARE(record->stepBeginTime, 20.0);
    QVERIFY(std::abs(record->timeReal - 26.0) < 1e-3);
    QVERIFY(std::abs(record->cellVolume.toCubicCentimeters() - 1.25) < 1e-9);
    QCOMPARE(record->state, 2);
    QCOMPARE(record->operationIndex, 0);

    Consolidation resumed;
    // The template comes first and the record second: the step number and the remaining time are
    // applied to rows that must already be in the table.
    resumed.view->setExperimentSettings(testFolder + QLatin1Char('/') + record->templateName);
    QVERIFY(!resumed.view->templateError());
    resumed.view->setRestoredState(record.get());
    ConsolidationOperation *again = resumed.experiment->consolidationOperation();
    QCOMPARE(again->currentStep(), 0);
    // Row 1 lasts 10 minutes, began at 20 and was saved at 26, so 4 remain. The tolerance allows
    // for the time's text form in the file.
    QVERIFY(std::abs(again->model()->step(1).duration.toMinutes() - 4.0) < 1e-3);
    // The unique_ptr frees the record; the specimen that came with it is a raw pointer, deleted
    // here by the caller.
    delete record->specimen;
}

// ---- the consolidation tab on the smallest screen

namespace {

// Panels that contain the consolidation processing widget. The data tables store the value as an
// int and the tests cast it back, so the type needs no registration with Qt.
enum class Host { Stage, Triaxial, Compression, DoubleCompression, Shear };

// A panel holding the consolidation processing widget, with what it works on.
struct HostPanel
{
    // The rig's configuration is adjusted by the callback before the panel exists, so that one
    // setup serves the five hosts. The switch then builds the experiment and its view, with the
    // instrument type set first where the host needs one.
    explicit HostPanel(Host host)
        : rig([](InstrumentConfig *config) {
            SimulatedInstrument::putSecondUnitOnSecondAxis(config);
            config->chamber.triaxialChamberType = 2;
        })
    {
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        switch (host) {
        case Host::Stage: {
            auto *e = new TriaxialConsolidationExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new ConsolidationExperimentView(e, &rig.json, nullptr));
            break;
        }
        case Host::Triaxial: {
            rig.instrument->setType(0);
            auto *e = new TriaxialAutoExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new TriaxialAutoExperimentView(e, rig.pv.get(), &rig.json, nullptr));
            // The triaxial panel covers several stages; ticking this box brings in the
            // consolidation stage, whose widget the tests look for.
            view->findChild<QAbstractButton *>(QStringLiteral("chkConsolidation"))->setChecked(true);
            break;
        }
        case Host::Compression: {
            auto *e = new CompressionStaticExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new CompressionExperimentView(e, &rig.json, nullptr));
            break;
        }
        case Host::DoubleCompression: {
            rig.instrument->setType(5);
            // Takes the instrument and two specimens, where the other experiments take the process
            // variables. The specimens are members of this struct because the experiment keeps
            // working with them for as long as the panel exists.
            auto *e = new CompressionDoubleExperiment(rig.instrument.get(), &first, &second, &rig.json);
            e->setExperimentType(20);
            e->setExperimentTypeFirst(20);
            e->setExperimentTypeSecond(20);
            experiment.reset(e);
            view.reset(new CompressionDoubleExperimentView(e, 1, &rig.json, nullptr));
            break;
        }
        case Host::Shear: {
            auto *e = new StaticShearExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new ShearExperimentView(e, &rig.json, nullptr));
            break;
        }
        }
    }
    ~HostPanel()
    {
        // The view goes first, since it was built on the experiment's raw pointer.
        view.reset();
        experiment.reset();
    }

    OperationRig rig;
    Specimen first;
    Specimen second;
    // The common Qt bases let one pair of members hold five unrelated class pairs; their virtual
    // destructors make the deletion reach the real class.
    std::unique_ptr<QObject> experiment;
    std::unique_ptr<QWidget> view;
};

// Brings the tab pages that hold `widget` to the front, outermost first.
void bringForward(QWidget *widget)
{
    QList<QPair<QTabWidget *, QWidget *>> pages;
    // A QTabWidget keeps its pages in an inner QStackedWidget, so a page is recognised by its
    // parent being such a stack and its grandparent the tab widget. Climbing finds the innermost
    // page first; prepending turns the order round, so that outer tabs are switched before inner
    // ones.
    for (QWidget *page = widget; page && page->parentWidget(); page = page->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
        if (auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr)
            pages.prepend({tabs, page});
    }
    for (const auto &page : pages)
        page.first->setCurrentWidget(page.second);
}

} // namespace

void TestConsolidationViews::consolidationTabFitsTheSmallestScreen_data()
{
    QTest::addColumn<int>("host");
    QTest::newRow("consolidation stage") << int(Host::Stage);
    QTest::newRow("automatic triaxial") << int(Host::Triaxial);
    QTest::newRow("compression") << int(Host::Compression);
    QTest::newRow("double compression") << int(Host::DoubleCompression);
    QTest::newRow("direct shear") << int(Host::Shear);
}

// The panel, styled as in the program, in a window built like the main one
// (menu bar, closable instrument tabs, the container's margins, status bar)
// as large as a 1280 by 900 screen leaves it under a window manager's frame,
// title and task bars. Its "Консолидация" tab shows each method's plot at a
// usable height, the deformation axis title whole beside the plot's axis, and
// the processing widget at no less than it needs (a low tab scrolls).
void TestConsolidationViews::consolidationTabFitsTheSmallestScreen()
{
    QFETCH(int, host);
    constexpr int WindowBorders = 16; // left and right, or top and bottom
    constexpr int TitleAndTaskBars = 80;
    constexpr int LeastPlotHeight = 250;
    // For the 1280 by 900 screen this gives 1264 by 804.
    const QSize window(1280 - WindowBorders, 900 - WindowBorders - TitleAndTaskBars);
    Resources::init();
    qApp->setStyleSheet(Resources::styleSheet());
    // The style sheet belongs to the whole application, and a failed check returns early, so a
    // guard clears it for the tests that follow. It is declared before the panel and therefore
    // runs after the panel is gone.
    const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    HostPanel p(static_cast<Host>(host));
    const QList<CommonOnlineWidget *> widgets = p.view->findChildren<CommonOnlineWidget *>();
    QVERIFY(!widgets.isEmpty());
    {
        QMainWindow main;
        // The panel stays with its experiment, however the check ends.
        const auto detach = qScopeGuard([&p] { p.view->setParent(nullptr); });
        main.menuBar()->addMenu(QStringLiteral("Тарирование и поверка"));
        main.statusBar()->showMessage(QStringLiteral("Поиск устройств"));
        auto *tabs = new QTabWidget;
        tabs->setTabsClosable(true);
        auto *page = new QWidget;
        (new QHBoxLayout(page))->addWidget(p.view.get());
        tabs->addTab(page, p.rig.instrument->name());
        main.setCentralWidget(tabs);
        main.resize(window);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The tab does not widen or lengthen the panel past the screen.
        QCOMPARE(main.size(), window);
        // A panel may hold more than one such widget, as the double compression does for its two
        // specimens, so each is brought to the front and checked with both methods.
        for (CommonOnlineWidget *common : widgets) {
            for (const char *method : {"btnChangeMethod1", "btnChangeMethod2"}) {
                // Needed before anything is measured: a page behind another tab is not visible and
                // has not been laid out at its real size.
                bringForward(common);
                common->findChild<QAbstractButton *>(QLatin1String(method))->click();
                QApplication::processEvents();
                QCustomPlot *plot = nullptr;
                // More than one plot can carry this name under the same widget, and just the one
                // of the chosen method is visible, so visibility decides which to measure.
                for (QCustomPlot *candidate : common->findChildren<QCustomPlot *>(QStringLiteral("wgtPlot"))) {
                    if (candidate->isVisible())
                        plot = candidate;
                }
                QVERIFY(plot);
                // The axis rectangle is computed while plotting; without a fresh replot its height
                // could still be that of the previous size.
                plot->replot();
                // The vertical axis title is drawn turned by 90 degrees, so its text width is what
                // has to fit into the height of the axis rectangle.
                const int title = QFontMetrics(plot->yAxis->labelFont()).horizontalAdvance(plot->yAxis->label());
                const QString where = QStringLiteral("%1 × %2 panel, %3: plot %4 × %5, axis %6, title %7, widget %8 of %9")
                                          .arg(p.view->width())
                                          .arg(p.view->height())
                                          .arg(QLatin1String(method))
                                          .arg(plot->width())
                                          .arg(plot->height())
                                          .arg(plot->axisRect()->height())
                                          .arg(title)
                                          .arg(common->height())
                                          .arg(common->minimumSizeHint().height());
                QVERIFY2(plot->height() >= LeastPlotHeight, qPrintable(where));
                QVERIFY2(title <= plot->axisRect()->height(), qPrintable(where));
                // Less than the minimum size hint would mean squeezed or overlapping controls. In
                // a low window the surrounding area has to scroll and not shrink the widget.
                QVERIFY2(common->height() >= common->minimumSizeHint().height(), qPrintable(where));
                QVERIFY2(common->width() >= common->minimumSizeHint().width(), qPrintable(where));
            }
        }
    }
}

// The class is declared in a .cpp file, so its moc output has to be included here. The test bodies
// below can follow, as the class is already complete at this point.
QTEST_MAIN(TestConsolidationViews)
#include "tst_consolidationviews.moc"

void TestConsolidationViews::consolidationTabBoxesKeepTheirValuesUnderTheWheel_data()
{
    // Uses the same five hosts, so a panel added to that table is covered here as well.
    consolidationTabFitsTheSmallestScreen_data();
}

// The wheel turned over the "Консолидация" tab's choice and number boxes
// scrolls the tab and changes none of them; a box clicked into takes it.
void TestConsolidationViews::consolidationTabBoxesKeepTheirValuesUnderTheWheel()
{
    QFETCH(int, host);
    HostPanel p(static_cast<Host>(host));
    const QList<CommonOnlineWidget *> widgets = p.view->findChildren<CommonOnlineWidget *>();
    QVERIFY(!widgets.isEmpty());
    p.view->resize(1000, 600);
    p.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    p.view->activateWindow();
    // Keyboard focus is given only in an active window, and the last part of the test depends on a
    // box having the focus.
    QVERIFY(QTest::qWaitForWindowActive(p.view.get()));
    // Sends one wheel notch downwards, −120 in Qt's units of an eighth of a degree, to the middle
    // of the widget. It goes straight to that widget and does not touch the focus, as when the
    // pointer merely passes over it.
    const auto notch = [](QWidget *widget) {
        const QPoint local(widget->width() / 2, widget->height() / 2);
        QWheelEvent event(QPointF(local), QPointF(widget->mapToGlobal(local)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    };
    int boxes = 0;
    QComboBox *clicked = nullptr;
    for (CommonOnlineWidget *common : widgets) {
        bringForward(common);
        for (const char *method : {"btnChangeMethod1", "btnChangeMethod2"}) {
            common->findChild<QAbstractButton *>(QLatin1String(method))->click();
            QApplication::processEvents();
            for (QComboBox *combo : common->findChildren<QComboBox *>()) {
                // With fewer than two choices the index could not move anyway, and hidden or
                // disabled boxes are out of the operator's reach, so counting them would prove
                // nothing.
                if (!combo->isVisible() || !combo->isEnabled() || combo->count() < 2)
                    continue;
                // A downward notch moves a combo box to the next entry. Starting from the first
                // one leaves room to move, so an unchanged index really means that the wheel was
                // ignored.
                combo->setCurrentIndex(0);
                notch(combo);
                QCOMPARE(combo->currentIndex(), 0);
                ++boxes;
                clicked = combo;
            }
            for (QAbstractSpinBox *spin : common->findChildren<QAbstractSpinBox *>()) {
                if (!spin->isVisible() || !spin->isEnabled())
                    continue;
                // The text is compared because QAbstractSpinBox has no common value; this way
                // number and time boxes go through the same check.
                const QString before = spin->text();
                notch(spin);
                QCOMPARE(spin->text(), before);
                ++boxes;
            }
        }
    }
    // Without this the test would pass on a panel where no usable box was found.
    QVERIFY(boxes > 0);
    QVERIFY(clicked);
    // Clicked into, a box takes the wheel as usual.
    clicked->setCurrentIndex(0);
    QTest::mouseClick(clicked, Qt::LeftButton);
    // The list it opens closed again with Escape, the box keeps the focus.
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTRY_VERIFY(clicked->hasFocus());
    notch(clicked);
    // From entry 0 the same notch now moves to entry 1: the difference is the focus gained by the
    // click, so the wheel still works where the operator asked for it.
    QCOMPARE(clicked->currentIndex(), 1);
}

void TestConsolidationViews::consolidationTabDetailsWholeAndInSight_data()
{
    QTest::addColumn<int>("host");
    QTest::addColumn<QSize>("screen");
    // Four hosts on two screens make eight rows. After the frame and the bars the test leaves 1264
    // by 804 and 1008 by 672 for the window.
    for (const QSize &screen : {QSize(1280, 900), QSize(1024, 768)}) {
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        QTest::addRow("consolidation stage %s", qPrintable(size)) << int(Host::Stage) << screen;
        QTest::addRow("compression %s", qPrintable(size)) << int(Host::Compression) << screen;
        QTest::addRow("double compression %s", qPrintable(size)) << int(Host::DoubleCompression) << screen;
        QTest::addRow("direct shear %s", qPrintable(size)) << int(Host::Shear) << screen;
    }
}

// The "Консолидация" tab of a panel styled as in the program, in a window as
// large as the screen leaves it: each choice box of either method shows
// every choice whole; the tab scrolled to its top, "..." clicked twice
// (the details hidden, then shown again) brings the details into sight.
void TestConsolidationViews::consolidationTabDetailsWholeAndInSight()
{
    QFETCH(int, host);
    QFETCH(QSize, screen);
    constexpr int WindowBorders = 16;
    constexpr int TitleAndTaskBars = 80;
    const QSize window(screen.width() - WindowBorders, screen.height() - WindowBorders - TitleAndTaskBars);
    Resources::init();
    qApp->setStyleSheet(Resources::styleSheet());
    const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    HostPanel p(static_cast<Host>(host));
    const QList<CommonOnlineWidget *> widgets = p.view->findChildren<CommonOnlineWidget *>();
    QVERIFY(!widgets.isEmpty());
    QMainWindow main;
    // Runs before the window is destroyed, so that the view it has taken over is deleted by
    // HostPanel alone.
    const auto detach = qScopeGuard([&p] { p.view->setParent(nullptr); });
    auto *tabs = new QTabWidget;
    auto *page = new QWidget;
    (new QHBoxLayout(page))->addWidget(p.view.get());
    tabs->addTab(page, p.rig.instrument->name());
    main.setCentralWidget(tabs);
    main.resize(window);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    int scrolled = 0;
    for (CommonOnlineWidget *common : widgets) {
        QScrollArea *area = nullptr;
        // Climbs to the nearest scroll area around the widget, the one whose position the details
        // button is expected to move.
        for (QWidget *up = common->parentWidget(); up && !area; up = up->parentWidget())
            area = qobject_cast<QScrollArea *>(up);
        QVERIFY(area);
        for (const char *method : {"btnChangeMethod1", "btnChangeMethod2"}) {
            bringForward(common);
            auto *change = common->findChild<QPushButton *>(QLatin1String(method));
            // A simulated mouse click needs a visible target. The button of a method can be
            // hidden, in which case the method on show is tested as it stands.
            if (change->isVisible())
                QTest::mouseClick(change, Qt::LeftButton);
            QApplication::processEvents();
            QWidget *shown = common->method1Widget()->isVisible() ? static_cast<QWidget *>(common->method1Widget())
                                                                   : common->method2Widget();
            for (QComboBox *combo : shown->findChildren<QComboBox *>()) {
                if (!combo->isVisible())
                    continue;
                QStyleOptionComboBox option;
                // The room for text is asked of the style, so it takes in the style sheet's
                // padding and the drop-down arrow. The option must carry the box's own geometry
                // and its editable flag, because both affect the rectangle returned.
                option.initFrom(combo);
                option.editable = combo->isEditable();
                const int room = combo->style()
                                     ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                                     .width();
                // Each entry is measured, not just the current one, since a long choice would be
                // cut off only once it is selected.
                for (int i = 0; i < combo->count(); ++i) {
                    const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
                    QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                                            .arg(combo->objectName(), combo->itemText(i))
                                                            .arg(needed)
                                                            .arg(room)));
                }
            }
            // The details hidden, the tab at its top, the details shown again.
            auto *details = common->findChild<QToolButton *>(QStringLiteral("btnDetailsToggle"));
            QTest::mouseClick(details, Qt::LeftButton);
            // The details start out shown, so the first click hides them. The second click shows
            // them again, which also gives the next method the same starting point.
            QTRY_VERIFY(!(common->method1Widget()->detailsVisible() || common->method2Widget()->detailsVisible()));
            // Put back to the top so that anything seen below comes from the second click's own
            // scrolling and not from an earlier position.
            area->verticalScrollBar()->setValue(0);
            QTest::mouseClick(details, Qt::LeftButton);
            QWidget *top = common->method1Widget()->isVisible() ? common->method1Widget()->detailsTop()
                                                                : common->method2Widget()->detailsTop();
            QTRY_VERIFY(top->isVisible());
            // In sight means that the top left corner lies inside the viewport and as much of the
            // height shows as can. In a viewport 400 high, details of 300 must show whole, while
            // details of 500 must fill all 400, which puts their top at the upper edge.
            const auto inSight = [area, top] {
                const QRect place(top->mapTo(area->viewport(), QPoint(0, 0)), top->size());
                return area->viewport()->rect().contains(place.topLeft())
                       && area->viewport()->rect().intersected(place).height()
                              >= qMin(place.height(), area->viewport()->height());
            };
            // Polled and not checked at once, because the layout and the scrolling may follow the
            // click only after further events have been processed.
            QTRY_VERIFY2(inSight(), qPrintable(QStringLiteral("details at %1 of the tab's %2, scrolled %3")
                                                   .arg(top->mapTo(area->viewport(), QPoint(0, 0)).y())
                                                   .arg(area->viewport()->height())
                                                   .arg(area->verticalScrollBar()->value())));
            // Counted for the message at the end and not checked: where the details already fit at
            // the top, no scrolling is needed.
            scrolled += area->verticalScrollBar()->value() > 0 ? 1 : 0;
        }
    }
    qInfo() << "the tab scrolled to the details" << scrolled << "times";
}
