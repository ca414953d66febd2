// The automatic triaxial panel on the scripted board: its layouts by
// instrument type, the stage set and its tabs, the combined template (the
// panel's element, the sections of the chosen stages, one closing tag) and
// the run of the stages: the chain in automatic mode, what an emergency stop
// cuts, and the end of the test with its last stage, deviator or not.

#include "BoxRecorder.h"
#include "SteppedPressuriseModel.h"
#include "SimpleSaturationOperation.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "AdvancedSaturationOperation.h"
#include "AdvancedSaturationModel.h"
#include "Dialogs.h"
#include "ExperimentControlWidget.h"
#include "Instrument.h"
#include "AdvancedKinematicDeviatorOperation.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "LogMessages.h"
#include "ResetPressureOperation.h"
#include "MaxPressureModel.h"
#include "StaticLoadingOperation.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "RestoreFileWriter.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "StepCells.h"
#include "Stepper.h"
#include "TemplateWidget.h"
#include "TemplateSave.h"
#include "TriaxialAutoExperimentView.h"
#include "TriaxialExperiments.h"
#include "TriaxialShearExperimentView.h"
#include "TriaxialTestType.h"
#include "ReadoutLabel.h"
#include "Volumeter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// Empty until initTestCase gives it the path of the suite's temporary directory. The panels'
// restore and data paths, the templates and the restore file listing are all built on it, so no
// panel can be built before that.
QString testFolder;

// The device name the board's port is linked under in /dev.
QString portLink()
{
    // The process id keeps two runs apart, and it stays the same for the whole process, so
    // cleanupTestCase works out the very name initTestCase put in the environment. The letters TA
    // matter too: restoreFiles finds the panel's files by them.
    return QStringLiteral("ttyTA%1").arg(QCoreApplication::applicationPid());
}

// Takes over the process-wide Qt message handler for as long as the object lives. The handler has
// to be a plain function, so its lambda can capture nothing and the lines go to a static list
// instead of a member. Two captures alive at once would share that list, and the second would
// empty it. Messages are kept here and not passed on, so they are missing from the test output
// meanwhile.
struct LogCapture
{
    LogCapture()
    {
        // The list outlives each capture, so it is emptied before the handler goes in. Otherwise a
        // line logged in an earlier data row could satisfy a check in this one.
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            lines() << message;
        });
    }
    // Puts back the handler that was there before, so captures must end in the reverse order of
    // their creation, as scoped objects do.
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // The text may stand anywhere in a line, so a caller can give just the part of a message it
    // cares about. Letter case counts.
    bool contains(const QString &text) const
    {
        for (const QString &line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    QtMessageHandler previous;
};

// The panel on an instrument of the given type, with the test type of the
// set-up description.
struct AutoPanel
{
    // Everything the view reads while it is built has to be in place first: the paths, the
    // instrument type, the specimen's type and the description in the rig's JSON. That is why the
    // two objects are made last. A change to the JSON made after this constructor reaches the
    // panel just where the panel reads the JSON again, and some tests rely on that.
    explicit AutoPanel(int instrumentType = 0, const QString &testType = QString(), int specimenType = 0)
    {
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        rig.instrument->setType(instrumentType);
        rig.specimen.triaxialType = specimenType;
        // An empty test type adds no description, so the panel starts on its own defaults. A given
        // one describes a test not yet begun: started 0, stage -1. markStarted later turns the
        // first of these to 1 for the resume tests.
        if (!testType.isEmpty())
            rig.json.insert(QStringLiteral("experiment"),
                            QJsonObject{{QStringLiteral("TriaxialExperimentType"), testType},
                                        {QStringLiteral("experimentStarted"), 0},
                                        {QStringLiteral("currentStage"), -1}});
        experiment.reset(new TriaxialAutoExperiment(rig.pv.get()));
        view.reset(new TriaxialAutoExperimentView(experiment.get(), rig.pv.get(), &rig.json, nullptr));
    }
    // The view goes first because it was built on a bare pointer to the experiment, and both use
    // the rig's process variables. The rig, as the first member, is destroyed after them.
    ~AutoPanel()
    {
        view.reset();
        experiment.reset();
    }
    // Searches the whole tree below the view by object name and type, and gives null when nothing
    // matches. A name that several stage panels use, such as lblDisplayVolumeDeform, has to be
    // searched for from the stage's own panel, since this gives back a single match.
    template <typename T>
    T *child(const char *name) const
    {
        return view->template findChild<T *>(QLatin1String(name));
    }
    QAbstractButton *button(const char *name) const { return child<QAbstractButton>(name); }
    // isVisibleTo tells whether the widget would show if the view were shown, so layouts can be
    // checked without opening a window. A missing widget counts as not shown.
    bool shown(const char *name) const
    {
        QWidget *w = child<QWidget>(name);
        return w && w->isVisibleTo(view.get());
    }
    // The titles come in tab order and carry the state suffix, such as " - ЗАВЕРШЕНО", once a
    // stage has one. A comparison with the bare titles therefore also proves that no stage is
    // marked.
    QStringList tabs() const
    {
        QStringList titles;
        auto *t = child<QTabWidget>("experimentAutoTab");
        for (int i = 0; i < t->count(); ++i)
            titles << t->tabText(i);
        return titles;
    }
    TemplateWidget *templates() const { return child<TemplateWidget>("templateControlWidget"); }
    // Finds the stage experiment by its class alone. The four stage experiments exist under the
    // view whether or not their stage is ticked, so the result says nothing about the stages
    // chosen.
    template <typename E>
    E *stage() const
    {
        return view->template findChild<E *>();
    }
    TriaxialShearExperimentView *deviatorView() const
    {
        return child<TriaxialShearExperimentView>("TriaxialShearExperimentView");
    }
    // Saves a template the way the template row does: head, then the request.
    QByteArray save(const QString &name)
    {
        const QString path = testFolder + QLatin1Char('/') + name;
        // The callback asks the panel to write its sections while the save is under way, and what
        // comes back is read from the disk afterwards, so the checks see the finished file. The 37
        // given to the head is the type that cutRecord puts in its records.
        TemplateSave::save(path, RestoreFileWriter::companionHead(37),
                           [this, &path] { emit templates()->saveTemplateRequested(path); });
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // The body holds just the elements between the head and the closing tag. The file name is
    // fixed and the file is truncated, so a second call replaces the first template. The local
    // QFile closes on return, which puts the content on the disk before the caller opens the path.
    QString writeTemplate(const QByteArray &body) const
    {
        const QString path = testFolder + QStringLiteral("/open-template.xml");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(RestoreFileWriter::companionHead(37) + body + "</ExperimentTemplate>");
        return path;
    }
    // Opens a template of the given scheme over a set of consolidation and
    // deviator, which the scheme replaces.
    void openScheme(int experimentType, int scheme)
    {
        // Both boxes are ticked beforehand so that a scheme without them has something to take
        // away. With scheme 1, for example, the two must be gone and saturation alone must remain.
        button("chkConsolidation")->setChecked(true);
        button("chkTriaxialShear")->setChecked(true);
        // The element carries no stage sections, just the scheme. AutoMode 1 also switches the
        // mode list to its second entry, which unknownSchemes uses to show that the rest of the
        // element was still applied.
        const QString path = writeTemplate(
            QStringLiteral("<TriaxialSettings AutoMode=\"1\" ExperimentType=\"%1\" ExperimentStages=\"%2\"/>")
                .arg(experimentType)
                .arg(scheme)
                .toUtf8());
        emit templates()->openTemplateRequested(path);
    }
    // Going through QVariant gives text for numbers and strings alike, so a stage number 0 reads
    // as "0". A missing key gives an empty string.
    QString description(const char *key) const
    {
        return rig.json.value(QStringLiteral("experiment")).toObject().value(QLatin1String(key)).toVariant().toString();
    }

    // Declared first so that it is destroyed last: the experiment and the view hold pointers to
    // its process variables and to its JSON.
    OperationRig rig;
    std::unique_ptr<TriaxialAutoExperiment> experiment;
    std::unique_ptr<TriaxialAutoExperimentView> view;
};

const QString Deviator = QStringLiteral("Девиаторное нагружение");

// Reads to the end and then asks for an error. A document that breaks off before its root is
// closed is an error for the reader, and so is a second closing tag after the root, which makes
// this a check on how sections and closing tag were put together.
bool wellFormed(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

// The panel names its restore files after the port, and portLink puts TA in that name. QDir
// filters ignore letter case by default, so a file a test writes itself must not have "ta" in its
// name: "resume.xml" and "resume-template.xml" stay out of the list. The list is sorted by name,
// so two listings can be compared directly.
QStringList restoreFiles()
{
    return QDir(testFolder).entryList({QStringLiteral("*TA*.xml")}, QDir::Files);
}

// The companion template of a test with these stages, saved by a panel of its own.
void saveCompanion(const QString &name, const QList<const char *> &boxes, int mode = 1)
{
    // The saving panel ends with this function, so the panel under test can learn of these stages
    // from the file alone. The mode is automatic unless the caller passes 0. The consolidation
    // step is added whether or not consolidation is ticked, which works because the stage exists
    // in either case.
    AutoPanel source(0, QStringLiteral("КН"));
    for (const char *box : boxes)
        source.button(box)->setChecked(true);
    source.child<QComboBox>("cmbExperimentMode")->setCurrentIndex(mode);
    // A consolidation resumes within its table of steps.
    source.stage<TriaxialConsolidationExperiment>()->consolidationOperation()->model()->addStep(
        ConsolidationModel::Step());
    source.save(name);
}

// The description saved with a test that had started.
void markStarted(AutoPanel &p)
{
    // QJsonObject values are copies, so the changed object has to be inserted again or the rig's
    // JSON would stay as it was. It is called before setRestoredState, so that the panel resumes a
    // test its description calls started.
    QJsonObject experiment = p.rig.json.value(QStringLiteral("experiment")).toObject();
    experiment.insert(QStringLiteral("experimentStarted"), 1);
    p.rig.json.insert(QStringLiteral("experiment"), experiment);
}

// The record the store reads from a restore file "cut.xml" with its companion.
ExperimentManager::Experiment cutRecord(const QString &templateName, int stage, int state)
{
    // Stages are numbered 0 saturation, 1 consolidation, 2 compaction, 3 deviator; states 0 idle
    // or failed, 1 preparing, 2 running, 3 finishing, 4 finished. The step stays at its default of
    // -1, meaning none had begun. The panel gets the record's address and clears its unfinished
    // flag when the test ends, so the record has to stay alive while stages may still finish.
    ExperimentManager::Experiment record;
    record.unfinished = true;
    record.fileName = QStringLiteral("cut.xml");
    record.templateName = templateName;
    record.type = 37;
    record.stage = stage;
    record.state = state;
    record.operationIndex = 0;
    record.protocolName = QStringLiteral("cut-data");
    return record;
}

// Indexed by the stage number of the record, so the order has to match that of stageExperiments:
// tests use the same index into both.
const char *const StageViewNames[] = {"SaturationExperimentView", "ConsolidationExperimentView",
                                      "ConsolidationExperimentAltView", "TriaxialShearExperimentView"};

QList<AbstractExperiment *> stageExperiments(const AutoPanel &p)
{
    return {p.stage<TriaxialSaturationExperiment>(), p.stage<TriaxialConsolidationExperiment>(),
            p.stage<TriaxialConsolidationAltExperiment>(), p.stage<TriaxialShearExperiment>()};
}

// Whether the panel's automatic resume starts the stage experiment (the
// connection is taken away to tell).
bool autoStartsIt(const AutoPanel &p, AbstractExperiment *experiment)
{
    // disconnect gives true when there was such a connection to remove, and that is the answer.
    // The question uses it up: a second call for the same stage gives false, and the signal no
    // longer starts the stage, so each stage is asked once and after the other checks that need
    // the link.
    return QObject::disconnect(p.view.get(), &AbstractExperimentView::autoStartRequsted, experiment,
                               &ExperimentSequencer::start);
}

} // namespace

// The tests of the run emit the stages' own signals (started, finished, emergencyStopEvent) by
// hand where no operation has to run, so what is checked is how the panel answers them. Dialogs
// are taken by a BoxRecorder, which answers them and keeps the requests; an empty list at the end
// of a test means the operator was asked and told nothing.
class TestTriaxialAutoView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before all the tests. It runs init and cleanup around each test
    // function, and around each data row of it, so every row starts with fresh settings and an
    // empty folder.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void layouts_data();
    void layouts();
    void testTypeReachesSpecimenAndStages();
    void testTypeReachesTheDeviatorDrainage_data();
    void testTypeReachesTheDeviatorDrainage();
    void consolidationSpeedReachesTheDeviator_data();
    void consolidationSpeedReachesTheDeviator();
    void stageSetRules();
    void clickOnATickedStageRemovesIt_data();
    void clickOnATickedStageRemovesIt();
    void clickOnTheTickedConsolidationKeepsItsKind();
    void wizardData();
    void specimenViewersGoWithThePanel();

    void templateWithoutStages();
    void templateOfScheme11();
    void schemes_data();
    void schemes();
    void twoSavesTwoCompleteFiles();
    void unknownSchemes_data();
    void unknownSchemes();
    void unopenableTemplateLoggedOnce();

    void chainInAutomaticMode();
    void stopRequestStopsThePendingStart();
    void emergencyStopCutsEveryLinkAndKeepsTheTest();
    void lastStageWithoutDeviatorEndsTheTest();
    void deviatorEndEndsTheTest();
    void deformationalDeviatorStartSetsTheAnisotropyCriterion_data();
    void deformationalDeviatorStartSetsTheAnisotropyCriterion();

    void resumeMidChain();
    void resumeRefusedAfterATemplateError();
    void resumeKeepsTheCellVolumeBase_data();
    void resumeKeepsTheCellVolumeBase();
    void cellVolumeReadoutsCountFromTheTest();
    void resumeHandsTheCutStageOver_data();
    void resumeHandsTheCutStageOver();
    void resumedConsolidationGetsItsCalculatedStep();
    void resumeBetweenStagesWaitsInManualMode();
    void waitingStageEndsTheTestWithFinish_data();
    void waitingStageEndsTheTestWithFinish();
    void resumeBlockedByTheStageTemplateError();
    void resumeOfAStageNotInTheTest_data();
    void resumeOfAStageNotInTheTest();
    void resumedStageAppendsToItsDataFile_data();
    void resumedStageAppendsToItsDataFile();

private:
    // The directory is deleted with this object, so as a member it lasts through all the tests.
    QTemporaryDir m_dir;
};

void TestTriaxialAutoView::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    // A directory that could not be created leaves the object invalid. Failing here, in
    // initTestCase, keeps Qt Test from running the test functions at all.
    QVERIFY(m_dir.isValid());
    testFolder = m_dir.path();
    // The restore files are named after the instrument: its port must be a
    // bare device name.
    if (!QFileInfo(QStringLiteral("/dev")).isWritable())
        QSKIP("/dev is not writable: the board's port cannot be linked under a device name");
    // A name of this process's own: another run of the suite on the machine
    // links its board under its name.
    qputenv("KORVEN_RIG_PORT_LINK", portLink().toUtf8());
}

void TestTriaxialAutoView::cleanupTestCase()
{
    // The name is worked out again from the process id. Removing a link that is not there merely
    // returns false, which is ignored.
    QFile::remove(QStringLiteral("/dev/") + portLink());
}

void TestTriaxialAutoView::init()
{
    // The tips are switched off after the reset, so that the reset cannot bring them back and add
    // windows of their own to what the tests count.
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setEnableTips(false);
}

void TestTriaxialAutoView::cleanup()
{
    // Counts such as restoreFiles().size() == 2 hold only if nothing is left from the row before.
    // The names are listed before anything is removed, and subfolders, such as the chain folder of
    // the data file test, go in the second loop. The emergency stop test also calls this by hand
    // between its cases.
    for (const QString &name : QDir(testFolder).entryList(QDir::Files))
        QFile::remove(testFolder + QLatin1Char('/') + name);
    for (const QString &name : QDir(testFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(testFolder + QLatin1Char('/') + name).removeRecursively();
}

// ---- layouts

void TestTriaxialAutoView::layouts_data()
{
    QTest::addColumn<int>("instrumentType");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<bool>("controlsShown");
    // The mode the deviator panel reports: 1 on the rock instrument, 0 on the others.
    QTest::addColumn<int>("deviatorMode");
    QTest::addColumn<bool>("typeApplied");

    // Types 7 and 14 show the same controls as the soil instrument but apply no test type. The
    // rock instrument, 12, hides the choice of stages, type and mode altogether and comes up with
    // the deviator alone.
    QTest::newRow("soil instrument") << 0 << QStringList() << true << 0 << true;
    QTest::newRow("type 7: nothing") << 7 << QStringList() << true << 0 << false;
    QTest::newRow("rock instrument") << 12 << QStringList{Deviator} << false << 1 << false;
    QTest::newRow("type 14: nothing") << 14 << QStringList() << true << 0 << false;
}

void TestTriaxialAutoView::layouts()
{
    QFETCH(int, instrumentType);
    QFETCH(QStringList, tabs);
    QFETCH(bool, controlsShown);
    QFETCH(int, deviatorMode);
    QFETCH(bool, typeApplied);

    BoxRecorder boxes;
    // A specimen type the panel would overwrite when it applies the test type.
    AutoPanel q(instrumentType, QString(), 7);
    QCOMPARE(q.tabs(), tabs);
    for (const char *name : {"chkSaturation", "chkConsolidation", "chkConsolidationAlt", "chkTriaxialShear",
                             "cmbExperimentMode", "cmbExperimentType", "label", "lblExperimentType"})
        QVERIFY2(q.shown(name) == controlsShown, name);
    QCOMPARE(q.deviatorView()->experimentMode(), deviatorMode);
    QCOMPARE(q.button("chkTriaxialShear")->isChecked(), instrumentType == 12);
    QCOMPARE(q.child<QComboBox>("cmbExperimentMode")->currentIndex(), 0);
    // The specimen was given type 7, which is no test type of the list. Where the panel applies
    // its first type the 7 becomes 0; elsewhere it stays 7 and the comparison is false, which is
    // what typeApplied holds for those rows.
    QCOMPARE(q.rig.specimen.triaxialType == 0, typeApplied);
    QVERIFY(boxes.requests.isEmpty());
    QCOMPARE(q.view->property("experimentType").toInt(), 0);
    // The rock layout's template holds the deviator section after the panel's element.
    if (instrumentType == 12) {
        const QByteArray file = q.save(QStringLiteral("rock.xml"));
        // indexOf gives -1 for text that is not there, so the comparison fails for a missing
        // deviator section as well as for one in the wrong place.
        QVERIFY(file.indexOf("<DeviatorLoadingSettings") > file.indexOf("<TriaxialSettings"));
        QCOMPARE(file.count("</ExperimentTemplate>"), 1);
        QVERIFY(wellFormed(file));
    }
}

void TestTriaxialAutoView::testTypeReachesSpecimenAndStages()
{
    BoxRecorder boxes;
    AutoPanel p(0, QStringLiteral("КД (Деформационные характеристики)"));
    auto *type = p.child<QComboBox>("cmbExperimentType");
    // The caption in the description picks the list entry, here the fourth, and the choice has to
    // reach the specimen and the panel's own type during construction, with no signal from an
    // operator.
    QCOMPARE(type->currentIndex(), 3);
    QCOMPARE(p.rig.specimen.triaxialType, 3);
    QCOMPARE(p.view->experimentType(), 3);
    // A later choice goes the other way as well: the index reaches the specimen and the view's
    // experimentType property, and the caption is written back into the description, which is what
    // a saved test keeps.
    type->setCurrentIndex(1);
    QCOMPARE(p.rig.specimen.triaxialType, 1);
    QCOMPARE(p.description("TriaxialExperimentType"), QStringLiteral("КН"));
    QCOMPARE(p.view->property("experimentType").toInt(), 1);
}

void TestTriaxialAutoView::testTypeReachesTheDeviatorDrainage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("drainage");
    // The expected drainage comes from the same table the program uses, through its drained flag,
    // so the rows check that the type is carried over and not what the table says.
    for (int type = 0; type <= 3; ++type) {
        const TriaxialTestTypeInfo *info = triaxialTestTypeInfo(type);
        QTest::newRow(info->caption) << type
                                     << int(info->drained ? DrainageSelectOperation::Drained
                                                          : DrainageSelectOperation::Undrained);
    }
}

// The deviator stage's drainage, anisotropy option and test type follow the
// panel's test type however it is set: by the set-up description at the
// construction, by a template and by a resume.
void TestTriaxialAutoView::testTypeReachesTheDeviatorDrainage()
{
    QFETCH(int, type);
    QFETCH(int, drainage);
    BoxRecorder boxes;
    const QString caption = triaxialTestTypeCaption(TriaxialTestType(type));
    // The next type, wrapping from 3 to 0, so the panel starts on a type different from the one it
    // should end with. Had it begun with the same type, the template and resume checks would pass
    // with nothing carried over.
    const QString other = triaxialTestTypeCaption(TriaxialTestType((type + 1) % 4));
    // A failed check inside the lambda leaves the lambda and not the test, so the test goes on to
    // the next way of setting the type; the text in "how" tells in the report which of them
    // failed. The anisotropy box has to be visible for the drained deformation type and hidden for
    // the other three.
    auto check = [&](const AutoPanel &p, const char *how) {
        auto *operation = qobject_cast<DrainageSelectOperation *>(
            p.stage<TriaxialShearExperiment>()->initialOperations().value(TriaxialShearExperiment::Drainage));
        QVERIFY(operation);
        QVERIFY2(operation->type() == drainage, how);
        QVERIFY2(p.deviatorView()->experimentType() == type, how);
        auto *anisotropy = p.deviatorView()->findChild<QCheckBox *>(QStringLiteral("chkAnizotropic"));
        QVERIFY2(anisotropy->isVisibleTo(p.deviatorView()) == (type == int(TriaxialTestType::DrainedDeformation)),
                 how);
    };
    {
        AutoPanel p(0, caption);
        check(p, "set-up description");
        // Its template, opened over a panel of another type, and its
        // companion, resumed by one.
        p.button("chkTriaxialShear")->setChecked(true);
        // Written by the first block and resumed by the third, so the blocks have to stay in this
        // order.
        p.save(QStringLiteral("typed-template.xml"));
    }
    {
        AutoPanel p(0, other);
        // Scheme 8 is the deviator alone, so the type can come from the template's ExperimentType
        // and from no other stage's section.
        p.openScheme(type, 8);
        check(p, "template");
    }
    {
        AutoPanel p(0, other);
        markStarted(p);
        // Stage 3 in state 1 is a deviator cut while preparing, the one stage the companion holds.
        ExperimentManager::Experiment record = cutRecord(QStringLiteral("typed-template.xml"), 3, 1);
        p.view->setRestoredState(&record);
        QVERIFY(p.view->isRestored());
        check(p, "resume");
    }
    QVERIFY(boxes.requests.isEmpty());
}

void TestTriaxialAutoView::consolidationSpeedReachesTheDeviator_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("t50"); // minutes; 0: the consolidation found none
    QTest::addColumn<double>("speed"); // mm/min the deviator starts with
    QTest::addColumn<QString>("logged");
    // A 76 mm specimen: КН loads at 0.1 h / (2.1 t50), КД at 0.1 h / (34 t50).
    QTest::newRow("КН, t50 found") << QStringLiteral("КН") << 2.0 << 0.1 * 76.0 / (2.1 * 2.0)
                                   << QStringLiteral("по результатам консолидации: 1.81 мм/мин");
    // The drained row gives 7.6 / (34 x 0.5) = 7.6 / 17, about 0.447 mm/min. The log text shows
    // three significant digits, while the model's value is compared unrounded.
    QTest::newRow("КД, t50 found") << triaxialTestTypeCaption(TriaxialTestType::DrainedStrength) << 0.5
                                   << 0.1 * 76.0 / (34.0 * 0.5) << QStringLiteral("по результатам консолидации: 0.447 мм/мин");
    QTest::newRow("КН, no t50") << QStringLiteral("КН") << 0.0 << 0.03
                                << QStringLiteral("не получена: остаётся заданная, 0.03 мм/мин");
}

// After the consolidation the deviator loads at the speed the consolidation
// processing worked out for the test type; without a result the operator's
// speed stays. The deviator's log says which.
void TestTriaxialAutoView::consolidationSpeedReachesTheDeviator()
{
    QFETCH(QString, type);
    QFETCH(double, t50);
    QFETCH(double, speed);
    QFETCH(QString, logged);
    BoxRecorder boxes;
    AutoPanel p(0, type);
    // The height enters the speeds, so it is fixed at the 76 mm the data rows were worked out
    // with.
    p.rig.specimen.setHeight(Measurements::Length::fromMillimeters(76.0));
    p.button("chkConsolidation")->setChecked(true);
    p.button("chkTriaxialShear")->setChecked(true);
    p.child<QComboBox>("cmbExperimentMode")->setCurrentIndex(1);
    // The speed update is an option of the deviator panel, and the test needs it on. The
    // operator's 0.03 mm/min goes in next, so that a row without a result has a known value to
    // keep.
    p.deviatorView()->findChild<QCheckBox *>(QStringLiteral("chkDeviatorSpeedUpdate"))->setChecked(true);
    KinematicLoadingModel *kinematic = p.stage<TriaxialShearExperiment>()->kinematicLoadingOperation()->model();
    kinematic->setData(kinematic->index(0, KinematicRowModel::SpeedColumn), 0.03);
    // What the consolidation processing stores with a credible t50.
    if (t50 > 0.0) {
        // Both speeds are stored whatever the test type, so the panel has to pick the right one.
        // With t50 of 2 minutes the undrained speed is about 1.81 mm/min and the drained one about
        // 0.112, so the wrong choice would show.
        p.rig.specimen.setT50(t50);
        p.rig.specimen.setSpeedCD(Measurements::Speed::fromMillimetersPerMinute(0.1 * 76.0 / (34.0 * t50)));
        p.rig.specimen.setSpeedCU(Measurements::Speed::fromMillimetersPerMinute(0.1 * 76.0 / (2.1 * t50)));
    }
    auto *consolidation = p.stage<TriaxialConsolidationExperiment>();
    // The consolidation does not run: its two signals are enough, because the results it would
    // have stored are already in the specimen. In automatic mode its end is what hands over to the
    // deviator.
    emit consolidation->started();
    emit consolidation->finished();
    QVERIFY(qAbs(kinematic->data(kinematic->index(0, KinematicRowModel::SpeedColumn)).toDouble() - speed) < 1e-9);
    const QStringList messages = logMessages(*p.stage<TriaxialShearExperiment>()->logger());
    // Exactly one matching line is wanted, so a message missing and a message logged twice both
    // fail. The whole log is printed on failure.
    QVERIFY2(messages.filter(logged).size() == 1, qPrintable(messages.join('\n')));
    QVERIFY(boxes.requests.isEmpty());
}

void TestTriaxialAutoView::stageSetRules()
{
    BoxRecorder boxes;
    AutoPanel p;
    // The deviator is ticked before the saturation on purpose: the tabs checked below have to
    // follow the order in which the stages run, not the order of the ticks.
    p.button("chkTriaxialShear")->setChecked(true);
    p.button("chkSaturation")->setChecked(true);
    QVERIFY(!p.shown("chkConsolidationAlt"));
    p.button("chkConsolidation")->setChecked(true);
    QCOMPARE(p.tabs(), (QStringList{QStringLiteral("ВФС"), QStringLiteral("Консолидация"), Deviator}));
    // Ticking the consolidation writes the calculated-pressure choice into the description as YES.
    QCOMPARE(p.rig.json.value(QStringLiteral("experiment")).toObject().value(QStringLiteral("consolidation"))
                 .toObject().value(QStringLiteral("calcPressure")).toString(),
             QStringLiteral("YES"));
    // Compaction is not offered while the saturation is ticked. Once it is, ticking it takes the
    // consolidation away and hides the saturation in its turn, which leaves compaction and
    // deviator.
    p.button("chkSaturation")->setChecked(false);
    QVERIFY(p.shown("chkConsolidationAlt"));
    p.button("chkConsolidationAlt")->setChecked(true);
    QCOMPARE(p.tabs(), (QStringList{QStringLiteral("Уплотнение"), Deviator}));
    QVERIFY(!p.shown("chkSaturation"));
    // The consolidation gone, its calculated-pressure choice stays as it was.
    QCOMPARE(p.rig.json.value(QStringLiteral("experiment")).toObject().value(QStringLiteral("consolidation"))
                 .toObject().value(QStringLiteral("calcPressure")).toString(),
             QStringLiteral("YES"));
    QVERIFY(boxes.requests.isEmpty());
    // The template then holds exactly the two sections.
    const QByteArray file = p.save(QStringLiteral("rules.xml"));
    // The scheme is a sum of one number per stage, here 4 for the compaction and 8 for the
    // deviator. It shows that the replaced consolidation, 2, left nothing behind.
    QVERIFY(file.contains("ExperimentStages=\"12\""));
    QCOMPARE(file.count("</ExperimentTemplate>"), 1);
    QVERIFY(wellFormed(file));
}

void TestTriaxialAutoView::clickOnATickedStageRemovesIt_data()
{
    // "others" are clicked first, in the order given, and then the stage under test, so "before"
    // holds all the stages and "after" the others alone.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("Консолидация between") << QStringLiteral("chkConsolidation")
                                          << QStringList{"chkSaturation", "chkTriaxialShear"}
                                          << QStringList{"ВФС", "Консолидация", Deviator}
                                          << QStringList{"ВФС", Deviator};
    QTest::newRow("Консолидация first") << QStringLiteral("chkConsolidation") << QStringList{"chkTriaxialShear"}
                                        << QStringList{"Консолидация", Deviator} << QStringList{Deviator};
    QTest::newRow("Уплотнение") << QStringLiteral("chkConsolidationAlt") << QStringList{"chkTriaxialShear"}
                                << QStringList{"Уплотнение", Deviator} << QStringList{Deviator};
}

// A mouse click on a ticked stage button takes the stage away, once, and
// leaves the other stages, the test type and the mode as they were; a
// second click brings it back.
void TestTriaxialAutoView::clickOnATickedStageRemovesIt()
{
    QFETCH(QString, button);
    QFETCH(QStringList, others);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    BoxRecorder boxes;
    AutoPanel p(0, QStringLiteral("КН"));
    p.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    // The click lands near the left edge, where a check box or radio button has its indicator. The
    // middle of a wide button can lie outside the part that reacts to the mouse, and then the
    // click would do nothing.
    auto click = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); };
    for (const QString &name : others)
        click(p.button(qPrintable(name)));
    QAbstractButton *stage = p.button(qPrintable(button));
    click(stage);
    QVERIFY(stage->isChecked());
    QCOMPARE(p.tabs(), before);
    auto *mode = p.child<QComboBox>("cmbExperimentMode");
    const int modeBefore = mode->currentIndex();

    // The spy starts after the first click, so it counts the second alone. A count of one rules
    // out a handler that unticks the stage and ticks it again, which would leave the right final
    // state for the wrong reason.
    QSignalSpy toggled(stage, &QAbstractButton::toggled);
    click(stage);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QVERIFY(!stage->isChecked());
    QCOMPARE(p.tabs(), after);
    for (const QString &name : others)
        QVERIFY2(p.button(qPrintable(name))->isChecked(), qPrintable(name));
    QCOMPARE(p.child<QComboBox>("cmbExperimentType")->currentIndex(), 1);
    QCOMPARE(mode->currentIndex(), modeBefore);

    click(stage);
    QVERIFY(stage->isChecked());
    QCOMPARE(p.tabs(), before);
    QVERIFY(boxes.requests.isEmpty());
}

// The consolidation of a template is anisotropic, without the calculated
// pressure: a click on its ticked button takes the stage away and changes
// nothing else; a second click gives it back as it was.
void TestTriaxialAutoView::clickOnTheTickedConsolidationKeepsItsKind()
{
    BoxRecorder boxes;
    AutoPanel p(0, QStringLiteral("КН"));
    p.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    auto click = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); };
    click(p.button("chkConsolidation"));
    click(p.button("chkTriaxialShear"));
    emit p.templates()->openTemplateRequested(
        p.writeTemplate("<TriaxialSettings AutoMode=\"0\" ExperimentType=\"1\" ExperimentStages=\"10\"/>"
                        "<ConsolidationSettings ConsolidationType=\"1\" SoilPressure=\"80\"/>"));
    const QStringList stages{QStringLiteral("Анизотропное состояние"), Deviator};
    QCOMPARE(p.tabs(), stages);
    // Opening the template may raise requests of its own, so the count is noted here and the
    // clicks that follow must not add to it.
    const int asked = boxes.requests.size();
    QJsonObject experiment = p.rig.json.value(QStringLiteral("experiment")).toObject();
    QJsonObject consolidation = experiment.value(QStringLiteral("consolidation")).toObject();
    // Set by hand, because ticking the consolidation had put YES there. If a click on the ticked
    // button ran the ticking code again, the NO would be overwritten and the last checks would see
    // it. Each level of the JSON is a copy, so the change is inserted again level by level.
    consolidation.insert(QStringLiteral("calcPressure"), QStringLiteral("NO"));
    experiment.insert(QStringLiteral("consolidation"), consolidation);
    p.rig.json.insert(QStringLiteral("experiment"), experiment);
    auto calculated = [&p] {
        return p.rig.json.value(QStringLiteral("experiment")).toObject().value(QStringLiteral("consolidation"))
            .toObject().value(QStringLiteral("calcPressure")).toString();
    };
    auto *kind = p.child<QComboBox>("cmbConsolidationType");
    QCOMPARE(kind->currentIndex(), 1);

    QAbstractButton *stage = p.button("chkConsolidation");
    // With the stage taken away, its type list must keep index 1. That is what lets the next click
    // bring the tab back under its anisotropic title instead of the plain one.
    click(stage);
    QVERIFY(!stage->isChecked());
    QCOMPARE(p.tabs(), QStringList{Deviator});
    QCOMPARE(kind->currentIndex(), 1);
    QCOMPARE(calculated(), QStringLiteral("NO"));

    click(stage);
    QVERIFY(stage->isChecked());
    QCOMPARE(p.tabs(), stages);
    QCOMPARE(kind->currentIndex(), 1);
    QCOMPARE(calculated(), QStringLiteral("NO"));
    QCOMPARE(boxes.requests.size(), asked);
}

void TestTriaxialAutoView::wizardData()
{
    BoxRecorder boxes;
    SettingsManager::instance().setRestorePath(testFolder);
    OperationRig probe;
    // Builds one row as the wizard stores it. The time is a text with Cyrillic units, so it has to
    // be decoded as UTF-8, whereas the criterion is plain Latin.
    auto row = [](double kpa, const char *criterion, const char *time) {
        return QJsonObject{{QStringLiteral("cellPressure_kPa"), kpa},
                           {QStringLiteral("criterion"), QLatin1String(criterion)},
                           {QStringLiteral("time_short"), QString::fromUtf8(time)}};
    };
    const QString type = QStringLiteral("Статическое нагружение");
    const QJsonObject experiment{
        {QStringLiteral("TriaxialExperimentType"), QStringLiteral("КД (Деформационные характеристики)")},
        {QStringLiteral("autoTransitStage"), 1},
        {QStringLiteral("SigmaXg_kPa"), 120.0},
        {QStringLiteral("SigmaZgDerivative_kPa"), 42.0},
        {QStringLiteral("VFS"), QJsonObject{{QStringLiteral("model"),
                                             QJsonArray{row(40.0, "Stabilisation", "00 ч 10 м 00 с"),
                                                        row(80.0, "Duration", "00 ч 20 м 00 с")}}}},
        {QStringLiteral("VPD"), QJsonObject{{QStringLiteral("model"),
                                             QJsonArray{row(60.0, "Stabilisation", "00 ч 12 м 00 с")}}}},
        {QStringLiteral("consolidationAlt"), QJsonObject()},
        {QStringLiteral("deviator"), QJsonObject{{QStringLiteral("type"), type}}},
        {QStringLiteral("experimentStarted"), 0},
        {QStringLiteral("currentStage"), -1}};
    // A panel without the wizard's data gives the number of steps each table starts with. The
    // expected counts and the indexes of the new steps are worked out from these, so the test does
    // not depend on how many default steps there are.
    TriaxialAutoExperiment plainExperiment(probe.pv.get());
    TriaxialAutoExperimentView plain(&plainExperiment, probe.pv.get(), &probe.json, nullptr);
    auto counts = [](QObject *view) {
        auto *saturation = view->findChild<TriaxialSaturationExperiment *>();
        auto *compaction = view->findChild<TriaxialConsolidationAltExperiment *>();
        return QList<int>{saturation->simpleSaturationOperation()->model()->stepCount(),
                          saturation->advancedSaturationOperation()->model()->stepCount(),
                          compaction->consolidationAltOperation()->model()->stepCount()};
    };
    const QList<int> before = counts(&plain);

    OperationRig rig;
    // The flag and the description go into the JSON before the view is made, because the view
    // takes the wizard's data in its constructor. Here the test builds the experiment and the view
    // itself, since AutoPanel writes a description of its own.
    rig.json.insert(QStringLiteral("masterTemplate"), QStringLiteral("YES"));
    rig.json.insert(QStringLiteral("experiment"), experiment);
    TriaxialAutoExperiment autoExperiment(rig.pv.get());
    TriaxialAutoExperimentView view(&autoExperiment, rig.pv.get(), &rig.json, nullptr);
    // Two saturation steps and one back-pressure step, appended, each with
    // its pressure, its criterion and the time the wizard gave it.
    const QList<int> after = counts(&view);
    // The numbers added are two rows under VFS, one under VPD and one for the compaction. The
    // compaction's object in the description is empty: its step is made from the stress given
    // beside it.
    QCOMPARE(after, (QList<int>{before[0] + 2, before[1] + 1, before[2] + 1}));
    auto *saturation = view.findChild<TriaxialSaturationExperiment *>();
    SteppedPressuriseModel *simple = saturation->simpleSaturationOperation()->model();
    // The old step count is the index of the first appended step, so before[0] and before[0] + 1
    // are the wizard's two rows, in its order.
    const SteppedPressuriseStep first = simple->step(before[0]);
    const SteppedPressuriseStep second = simple->step(before[0] + 1);
    QCOMPARE(first.cellPressure.toKilopascals(), 40.0);
    QCOMPARE(first.criterion, int(StepCells::Stabilisation));
    QCOMPARE(first.stabilisationTime.toMinutes(), 10.0);
    QCOMPARE(second.cellPressure.toKilopascals(), 80.0);
    QCOMPARE(second.criterion, int(StepCells::Duration));
    QCOMPARE(second.duration.toMinutes(), 20.0);
    AdvancedSaturationModel *advanced = saturation->advancedSaturationOperation()->model();
    const AdvancedSaturationStep back = advanced->step(before[1]);
    QCOMPARE(back.cellPressure.toKilopascals(), 60.0);
    QCOMPARE(back.criterion, int(StepCells::Stabilisation));
    QCOMPARE(back.duration.toMinutes(), 12.0);
    QVERIFY(view.findChild<QGroupBox *>(QStringLiteral("grpAdvancedSaturation"))->isChecked());
    // A 5-minute compaction step at the in-situ horizontal stress.
    ConsolidationAltModel *model =
        view.findChild<TriaxialConsolidationAltExperiment *>()->consolidationAltOperation()->model();
    const ConsolidationAltStep step = model->step(model->stepCount() - 1);
    QCOMPARE(step.cellPressure.toKilopascals(), 120.0);
    QCOMPARE(step.criterion, int(StepCells::Duration));
    QCOMPARE(step.duration.toMinutes(), 5.0);
    // The automatic mode comes from autoTransitStage 1, and the type below from the caption in the
    // description.
    QCOMPARE(view.findChild<QComboBox *>(QStringLiteral("cmbExperimentMode"))->currentIndex(), 1);
    QCOMPARE(view.experimentType(), 3);
    // Saturation and compaction both, as the wizard asked, then the deviator.
    auto *tab = view.findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
    QStringList tabs;
    for (int i = 0; i < tab->count(); ++i)
        tabs << tab->tabText(i);
    QCOMPARE(tabs, (QStringList{QStringLiteral("ВФС"), QStringLiteral("Уплотнение"), Deviator}));
    QVERIFY(view.findChild<QAbstractButton *>(QStringLiteral("chkTriaxialShear"))->isChecked());
    // The deviator: its loading type chosen and locked, its finishing
    // operations on, the anisotropy criterion switched on at 0 kPa.
    auto *deviator = view.findChild<TriaxialShearExperimentView *>(QStringLiteral("TriaxialShearExperimentView"));
    auto *shearType = deviator->findChild<QComboBox *>(QStringLiteral("cmbShearType"));
    QCOMPARE(shearType->currentText(), type);
    QVERIFY(!shearType->isEnabled());
    QVERIFY(deviator->findChild<QCheckBox *>(QStringLiteral("chkParkLoad"))->isChecked());
    QVERIFY(deviator->findChild<QCheckBox *>(QStringLiteral("chkPressureReset"))->isChecked());
    auto *anisotropic = deviator->findChild<QCheckBox *>(QStringLiteral("chkAnizotropic"));
    QVERIFY(anisotropic->isChecked());
    QVERIFY(anisotropic->isEnabled());
    QVERIFY(anisotropic->isVisibleTo(deviator));
    auto *shear = view.findChild<TriaxialShearExperiment *>();
    // Each of the three loadings keeps a criterion table of its own, so all three are checked. The
    // value is still 0 here; the test of the deformational deviator start shows it being set when
    // the stage starts.
    for (MaxPressureModel *criterion :
         {shear->kinematicLoadingOperation()->maxPressureModel(), shear->staticLoadingOperation()->maxPressureModel(),
          shear->advancedKinematicDeviatorOperation()->maxPressureModel()})
        QCOMPARE(criterion->data(criterion->index(0, MaxPressureModel::ValueColumn)).toDouble(), 0.0);

    // A row without a readable time keeps the step's default time.
    OperationRig bare;
    bare.json.insert(QStringLiteral("masterTemplate"), QStringLiteral("YES"));
    bare.json.insert(QStringLiteral("experiment"),
                     QJsonObject{{QStringLiteral("VFS"),
                                  QJsonObject{{QStringLiteral("model"),
                                               QJsonArray{QJsonObject{{QStringLiteral("cellPressure_kPa"), 40.0},
                                                                      {QStringLiteral("criterion"),
                                                                       QStringLiteral("Duration")}}}}}}});
    TriaxialAutoExperiment bareExperiment(bare.pv.get());
    TriaxialAutoExperimentView bareView(&bareExperiment, bare.pv.get(), &bare.json, nullptr);
    SteppedPressuriseModel *bareModel =
        bareView.findChild<TriaxialSaturationExperiment *>()->simpleSaturationOperation()->model();
    // The new step is the last of the table, as rows are appended. The 15 minutes are the default
    // of the step and have to change here if that default changes.
    QCOMPARE(bareModel->step(bareModel->stepCount() - 1).duration.toMinutes(), 15.0);
}

void TestTriaxialAutoView::specimenViewersGoWithThePanel()
{
    BoxRecorder boxes;
    auto p = std::make_unique<AutoPanel>();
    auto *button = p->child<QPushButton>("btnSpecimenParams");
    // Two clicks open two windows, not one that is raised again, so the panel has several viewers
    // to take with it.
    button->click();
    button->click();
    // A QPointer turns null when its widget is destroyed. That is what makes it possible to ask
    // about the viewers after the panel is gone; bare pointers would dangle.
    QList<QPointer<QWidget>> viewers;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Параметры образца"))
            viewers << w;
    }
    QCOMPARE(viewers.size(), 2);
    for (const QPointer<QWidget> &viewer : viewers)
        QVERIFY(viewer->testAttribute(Qt::WA_DeleteOnClose));
    p.reset();
    // Deletions put off with deleteLater wait for an event loop, and none is running in this
    // function. Delivering them by hand makes the viewers go now, so the check after it can see
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget> &viewer : viewers)
        QVERIFY(viewer.isNull());
}

// ---- templates

void TestTriaxialAutoView::templateWithoutStages()
{
    BoxRecorder boxes;
    AutoPanel p;
    const QByteArray file = p.save(QStringLiteral("empty.xml"));
    // The whole file is compared, so it holds nothing beyond the head, the panel's element and the
    // closing tag: no stage has added a section, and mode, type and scheme are all 0.
    QCOMPARE(file, RestoreFileWriter::companionHead(37)
                       + "<TriaxialSettings AutoMode=\"0\" ExperimentType=\"0\" ExperimentStages=\"0\"/>"
                         "</ExperimentTemplate>");
}

void TestTriaxialAutoView::templateOfScheme11()
{
    BoxRecorder boxes;
    AutoPanel p;
    p.button("chkSaturation")->setChecked(true);
    p.button("chkConsolidation")->setChecked(true);
    p.button("chkTriaxialShear")->setChecked(true);
    const QByteArray file = p.save(QStringLiteral("scheme11.xml"));
    QVERIFY(wellFormed(file));
    QVERIFY(file.contains("ExperimentStages=\"11\""));
    // The position of the panel's element is taken once, and each section has to come after it. A
    // missing section has position -1 and fails the same check.
    const int settings = file.indexOf("<TriaxialSettings");
    for (const char *section : {"<SaturationSettings", "<ConsolidationSettings", "<DeviatorLoadingSettings"})
        QVERIFY2(file.indexOf(section) > settings, section);
    QVERIFY(!file.contains("<ConsolidationAltSettings"));
    QCOMPARE(file.count("</ExperimentTemplate>"), 1);
    QVERIFY(file.endsWith("</ExperimentTemplate>"));

    // Read back into a fresh panel: the same three stages.
    AutoPanel q;
    emit q.templates()->openTemplateRequested(testFolder + QStringLiteral("/scheme11.xml"));
    QCOMPARE(q.tabs(), (QStringList{QStringLiteral("ВФС"), QStringLiteral("Консолидация"), Deviator}));
}

void TestTriaxialAutoView::schemes_data()
{
    // The scheme adds up one number per stage: 1 saturation, 2 consolidation, 4 compaction, 8
    // deviator. So 11 is 1 + 2 + 8 and 12 is 4 + 8. "line" is the list of stages the panel logs
    // after reading it.
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("line");
    const QString s = QStringLiteral("ВФС");
    const QString c = QStringLiteral("Консолидация");
    const QString a = QStringLiteral("Уплотнение");
    QTest::newRow("1") << 1 << QStringList{s} << QStringLiteral("Saturation");
    QTest::newRow("2") << 2 << QStringList{c} << QStringLiteral("Consolidation");
    QTest::newRow("3") << 3 << QStringList{s, c} << QStringLiteral("Saturation, Consolidation");
    QTest::newRow("4") << 4 << QStringList{a} << QStringLiteral("ConsolidationAlt");
    QTest::newRow("8") << 8 << QStringList{Deviator} << QStringLiteral("Deviator");
    QTest::newRow("9") << 9 << QStringList{s, Deviator} << QStringLiteral("Saturation, Deviator");
    QTest::newRow("10") << 10 << QStringList{c, Deviator} << QStringLiteral("Consolidation, Deviator");
    QTest::newRow("11") << 11 << QStringList{s, c, Deviator} << QStringLiteral("Saturation, Consolidation, Deviator");
    QTest::newRow("12") << 12 << QStringList{a, Deviator} << QStringLiteral("ConsolidationAlt, Deviator");
}

void TestTriaxialAutoView::schemes()
{
    QFETCH(int, scheme);
    QFETCH(QStringList, tabs);
    QFETCH(QString, line);
    BoxRecorder boxes;
    AutoPanel p;
    LogCapture log;
    p.openScheme(1, scheme);
    QVERIFY(log.contains(QStringLiteral("[Triaxial] Stages: ") + line));
    QCOMPARE(p.tabs(), tabs);
    // Each box is compared with its own bit of the scheme. For 10, which is 8 + 2, the
    // consolidation and the deviator are ticked and the other two are not, although openScheme had
    // ticked both of the first pair beforehand.
    QCOMPARE(p.button("chkSaturation")->isChecked(), bool(scheme & 1));
    QCOMPARE(p.button("chkConsolidation")->isChecked(), bool(scheme & 2));
    QCOMPARE(p.button("chkConsolidationAlt")->isChecked(), bool(scheme & 4));
    QCOMPARE(p.button("chkTriaxialShear")->isChecked(), bool(scheme & 8));
    QVERIFY(!p.view->templateError());
    // Saved again: the same scheme, one section per stage and one closing tag
    // after the last of them.
    const QByteArray file = p.save(QStringLiteral("scheme.xml"));
    QVERIFY(wellFormed(file));
    QVERIFY(file.contains(QStringLiteral("ExperimentStages=\"%1\"").arg(scheme).toUtf8()));
    // The total over the four kinds has to equal the number of tabs, so a section written twice
    // and one left by a stage no longer in the test both show.
    int sections = 0;
    for (const char *section :
         {"<SaturationSettings", "<ConsolidationSettings", "<ConsolidationAltSettings", "<DeviatorLoadingSettings"})
        sections += file.count(section);
    QCOMPARE(sections, tabs.size());
    QCOMPARE(file.count("</ExperimentTemplate>"), 1);
    QVERIFY(file.endsWith("</ExperimentTemplate>"));
    QVERIFY(boxes.requests.isEmpty());
}

void TestTriaxialAutoView::twoSavesTwoCompleteFiles()
{
    BoxRecorder boxes;
    AutoPanel p;
    p.button("chkSaturation")->setChecked(true);
    p.button("chkTriaxialShear")->setChecked(true);
    const QByteArray first = p.save(QStringLiteral("first.xml"));
    // The same panel saves twice without a change in between. Anything the first save left behind,
    // such as a document taken as closed, would show as a missing section or a wrong number of
    // closing tags in one of the files.
    const QByteArray second = p.save(QStringLiteral("second.xml"));
    for (const QByteArray &file : {first, second}) {
        QVERIFY(wellFormed(file));
        QCOMPARE(file.count("</ExperimentTemplate>"), 1);
        QVERIFY(file.contains("ExperimentStages=\"9\""));
    }
}

void TestTriaxialAutoView::unknownSchemes_data()
{
    QTest::addColumn<int>("scheme");
    // 5, 6 and 7 put the compaction together with the saturation, the consolidation or both, and
    // 13 is saturation, compaction and deviator. 0 names no stage at all.
    for (int scheme : {5, 6, 7, 0, 13})
        QTest::newRow(qPrintable(QString::number(scheme))) << scheme;
}

void TestTriaxialAutoView::unknownSchemes()
{
    QFETCH(int, scheme);
    BoxRecorder boxes;
    AutoPanel p;
    LogCapture log;
    p.openScheme(2, scheme);
    // A scheme that is not in the list is logged as NaN and leaves the panel without stages. The
    // consolidation and the deviator that openScheme ticked have to be gone too.
    QVERIFY(log.contains(QStringLiteral("[Triaxial] Stages: NaN")));
    QVERIFY(p.tabs().isEmpty());
    for (const char *name : {"chkSaturation", "chkConsolidation", "chkConsolidationAlt", "chkTriaxialShear"})
        QVERIFY2(!p.button(name)->isChecked(), name);
    // The mode and the test type of the same element are still taken over, so an unknown scheme
    // empties the stages without throwing the rest away. The last check shows that it does not
    // count as a template error either.
    QCOMPARE(p.child<QComboBox>("cmbExperimentMode")->currentIndex(), 1);
    QCOMPARE(p.view->experimentType(), 2);
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(!p.view->templateError());
}

void TestTriaxialAutoView::unopenableTemplateLoggedOnce()
{
    BoxRecorder boxes;
    AutoPanel p;
    p.button("chkSaturation")->setChecked(true);
    LogCapture log;
    // The folder does not exist, so the file cannot be created there whatever the rights on the
    // temporary directory.
    const QString path = testFolder + QStringLiteral("/no-such-folder/t.xml");
    const TemplateDraft::Written written = TemplateSave::save(
        path, RestoreFileWriter::companionHead(37), [&p, &path] { emit p.templates()->saveTemplateRequested(path); });
    // The panel and its stage write into the draft; the one write that
    // fails is the draft's, logged once, and nothing of it is on the disk.
    QVERIFY(!written.ok);
    QVERIFY(!QFileInfo::exists(path));
    // Lines are counted by the path they mention, so other messages logged meanwhile do not
    // matter.
    int lines = 0;
    for (const QString &line : LogCapture::lines()) {
        if (line.contains(path))
            ++lines;
    }
    QCOMPARE(lines, 1);
}

// ---- the run of the stages

void TestTriaxialAutoView::chainInAutomaticMode()
{
    BoxRecorder boxes;
    AutoPanel p(0, QStringLiteral("КН"));
    p.button("chkSaturation")->setChecked(true);
    p.button("chkConsolidation")->setChecked(true);
    p.button("chkTriaxialShear")->setChecked(true);
    p.child<QComboBox>("cmbExperimentMode")->setCurrentIndex(1);
    auto *saturation = p.stage<TriaxialSaturationExperiment>();
    auto *consolidation = p.stage<TriaxialConsolidationExperiment>();
    auto *deviator = p.stage<TriaxialShearExperiment>();

    // The signal alone makes the panel behave as if the stage were running: it marks the tab,
    // locks the choice of stages, notes the stage in the description and writes the restore files.
    emit saturation->started();
    QCOMPARE(p.tabs().first(), QStringLiteral("ВФС - ИДЁТ ЭКСПЕРИМЕНТ"));
    QVERIFY(!p.child<QGroupBox>("groupExpButton")->isEnabled());
    QCOMPARE(p.description("currentStage"), QStringLiteral("0"));
    QCOMPARE(p.description("experimentStarted"), QStringLiteral("1"));
    // One of the two is the restore file itself, the other its companion template, whose name ends
    // in "-template.xml".
    QCOMPARE(restoreFiles().size(), 2);

    // The end of a stage puts the next one on a delayed start. The deviator must stay untouched,
    // as it follows the consolidation and not the saturation.
    emit saturation->finished();
    QCOMPARE(p.tabs().first(), QStringLiteral("ВФС - ЗАВЕРШЕНО"));
    QVERIFY(consolidation->isDelayedStartPending());
    QVERIFY(!deviator->isDelayedStartPending());
    // Each group as its stage panel shows it (the tab decides whether the panel shows).
    auto *saturationPanel = p.child<QWidget>("SaturationExperimentView");
    auto *consolidationPanel = p.child<QWidget>("ConsolidationExperimentView");
    QVERIFY(!saturationPanel->findChild<QGroupBox *>(QStringLiteral("groupBox_5"))->isVisibleTo(saturationPanel));
    QVERIFY(consolidationPanel->findChild<QGroupBox *>(QStringLiteral("grpControl"))->isVisibleTo(consolidationPanel));
    // The pending start is cancelled so that the stage does not really begin on the rig while the
    // test goes on; the test emits its signals itself.
    consolidation->stopDelayedStart();
    // A second start of the chain makes no second link.
    emit consolidation->started();
    emit consolidation->started();
    QCOMPARE(p.tabs().at(1), QStringLiteral("Консолидация - ИДЁТ ЭКСПЕРИМЕНТ"));
    // The restore file names the running stage, and its companion holds the three sections.
    const QStringList files = restoreFiles();
    // Still two files after the second stage has started: the test keeps one pair and writes it
    // again instead of adding a pair per stage.
    QCOMPARE(files.size(), 2);
    for (const QString &name : files) {
        QFile file(testFolder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(wellFormed(content));
        if (name.endsWith(QLatin1String("-template.xml"))) {
            QVERIFY(content.contains("ExperimentStages=\"11\""));
            QCOMPARE(content.count("</ExperimentTemplate>"), 1);
        } else {
            QVERIFY(content.contains("ExperimentType=\"37\""));
            QVERIFY(content.contains("ExperimentStage=\"1\""));
        }
    }
    QCOMPARE(p.description("currentStage"), QStringLiteral("1"));
    emit consolidation->finished();
    QVERIFY(deviator->isDelayedStartPending());
    deviator->stopDelayedStart();
    QVERIFY(boxes.requests.isEmpty());
}

void TestTriaxialAutoView::stopRequestStopsThePendingStart()
{
    BoxRecorder boxes;
    AutoPanel p(0, QStringLiteral("КН"));
    for (const char *name : {"chkSaturation", "chkConsolidation", "chkTriaxialShear"})
        p.button(name)->setChecked(true);
    p.child<QComboBox>("cmbExperimentMode")->setCurrentIndex(1);
    auto *saturation = p.stage<TriaxialSaturationExperiment>();
    auto *consolidation = p.stage<TriaxialConsolidationExperiment>();
    auto *deviator = p.stage<TriaxialShearExperiment>();
    // The stage panels name their control bar in two different ways, so the second name is tried
    // when the first is not found. The search begins at the stage's own panel, because the bars of
    // the others have the same names.
    auto bar = [&p](const char *view) {
        auto *panel = p.child<QWidget>(view);
        auto *controls = panel->findChild<ExperimentControlWidget *>(QStringLiteral("wgtControlButtons"));
        return controls ? controls : panel->findChild<ExperimentControlWidget *>(QStringLiteral("wgtExperimentControl"));
    };
    // The operator's mouse on the panel as the program shows it.
    p.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    auto stop = [&bar](const char *view) {
        QTest::mouseClick(bar(view)->findChild<QPushButton *>(QStringLiteral("btnRightStop")), Qt::LeftButton);
    };
    // Started twice (a start refused and made again): still one reaction.
    emit saturation->started();
    emit saturation->started();
    emit saturation->finished();
    // The stage has ended and the next one is counting down. A stop pressed on the ended stage in
    // this gap has to cancel the countdown.
    QVERIFY(consolidation->isDelayedStartPending());
    stop("SaturationExperimentView");
    QVERIFY(!consolidation->isDelayedStartPending());
    QVERIFY(!deviator->isDelayedStartPending());
    // In the order the form gives: the stop first, the stage's end after
    // its finishing operations. Nothing starts then.
    emit saturation->started();
    // The other order: the stop comes while the stage still runs, and its finished signal follows.
    // The panel has to remember the stop until then, or the end of the stage would start the next
    // one.
    stop("SaturationExperimentView");
    emit saturation->finished();
    for (AbstractExperiment *stage : stageExperiments(p))
        QVERIFY(!stage->isDelayedStartPending());
    emit consolidation->started();
    stop("ConsolidationExperimentView");
    emit consolidation->finished();
    QVERIFY(!deviator->isDelayedStartPending());
    // A stop on the deviator stage leaves the mode automatic.
    emit deviator->started();
    // The mode is put to manual first. The 1 found after the stop is therefore the doing of the
    // stop and not a value left from the start of the test.
    p.child<QComboBox>("cmbExperimentMode")->setCurrentIndex(0);
    stop("TriaxialShearExperimentView");
    QCOMPARE(p.child<QComboBox>("cmbExperimentMode")->currentIndex(), 1);
    QVERIFY(boxes.requests.isEmpty());
}

void TestTriaxialAutoView::emergencyStopCutsEveryLinkAndKeepsTheTest()
{
    // Every chain the mode can make: saturation to consolidation, to
    // compaction and to the deviator; consolidation and compaction to it.
    struct Case
    {
        QList<const char *> boxes;
        // The index, in the list of stages below, of the stage that gets the emergency stop; it
        // follows the stage numbers of the record.
        int stopped;
    };
    // The numbers after the boxes name the stopped stage: the first chain is tried three times,
    // stopped in the saturation (0), in the consolidation (1) and in the deviator (3).
    const QList<Case> cases{{{"chkSaturation", "chkConsolidation", "chkTriaxialShear"}, 0},
                            {{"chkSaturation", "chkConsolidation", "chkTriaxialShear"}, 1},
                            {{"chkSaturation", "chkTriaxialShear"}, 0},
                            {{"chkSaturation", "chkConsolidationAlt", "chkTriaxialShear"}, 0},
                            {{"chkConsolidationAlt", "chkTriaxialShear"}, 2},
                            {{"chkConsolidation", "chkTriaxialShear"}, 1},
                            {{"chkSaturation", "chkConsolidation", "chkTriaxialShear"}, 3}};
    for (const Case &c : cases) {
        // Qt Test cleans up between test functions, not between the turns of this loop, so the
        // folder is emptied by hand. The count of two restore files below would otherwise include
        // those of the case before.
        cleanup();
        BoxRecorder boxes;
        AutoPanel p(0, QStringLiteral("КН"));
        for (const char *name : c.boxes)
            p.button(name)->setChecked(true);
        p.child<QComboBox>("cmbExperimentMode")->setCurrentIndex(1);
        QList<AbstractExperiment *> stages{p.stage<TriaxialSaturationExperiment>(),
                                           p.stage<TriaxialConsolidationExperiment>(),
                                           p.stage<TriaxialConsolidationAltExperiment>(),
                                           p.stage<TriaxialShearExperiment>()};
        AbstractExperiment *stopped = stages.at(c.stopped);
        // Watches the container, whose end means the end of the whole test.
        QSignalSpy containerFinished(p.experiment.get(), &ExperimentSequencer::finished);
        emit stopped->started();
        const QStringList before = restoreFiles();
        QCOMPARE(before.size(), 2);
        // The emergency stop is reported before the stage's end, and that order is what the panel
        // works with: the links have to be cut by the time finished arrives.
        emit stopped->emergencyStopEvent();
        emit stopped->finished();
        for (AbstractExperiment *stage : stages)
            QVERIFY(!stage->isDelayedStartPending());
        // An earlier stage finishing afterwards starts nothing either.
        for (AbstractExperiment *stage : stages) {
            // The deviator is left out because its end does not lead to another stage; it ends the
            // test. Stages that are not in the case take part as well, since they exist and could
            // carry a link too.
            if (stage != stopped && stage != stages.last()) {
                emit stage->finished();
                for (AbstractExperiment *other : stages)
                    QVERIFY(!other->isDelayedStartPending());
            }
        }
        // The tab still says that the experiment is running and the restore files are the same as
        // before, so the test counts as unfinished and can be taken up again.
        QVERIFY2(p.tabs().join(QLatin1Char('|')).contains(QStringLiteral("ИДЁТ ЭКСПЕРИМЕНТ")),
                 qPrintable(p.tabs().join(QLatin1Char('|'))));
        QCOMPARE(restoreFiles(), before);
        // The end of the deviator normally finishes the container, as deviatorEndEndsTheTest
        // shows. After an emergency stop the same signal must not.
        if (c.stopped == 3)
            QCOMPARE(containerFinished.count(), 0);
    }
}

void TestTriaxialAutoView::lastStageWithoutDeviatorEndsTheTest()
{
    BoxRecorder boxes;
    AutoPanel p(0, QStringLiteral("КН"));
    // The mode is left at its first entry, the manual one, so the end of the test does not depend
    // on the automatic chain.
    p.button("chkSaturation")->setChecked(true);
    p.button("chkConsolidation")->setChecked(true);
    auto *saturation = p.stage<TriaxialSaturationExperiment>();
    auto *consolidation = p.stage<TriaxialConsolidationExperiment>();
    QSignalSpy finished(p.experiment.get(), &ExperimentSequencer::finished);
    emit saturation->started();
    emit saturation->finished();
    // The saturation is not the last ticked stage, so its end keeps both files and leaves the
    // container unfinished. The consolidation is the last here, and its end removes the files and
    // finishes the container once.
    QCOMPARE(restoreFiles().size(), 2);
    QCOMPARE(finished.count(), 0);
    emit consolidation->started();
    emit consolidation->finished();
    QCOMPARE(restoreFiles(), QStringList());
    QCOMPARE(finished.count(), 1);
}

void TestTriaxialAutoView::deviatorEndEndsTheTest()
{
    BoxRecorder boxes;
    AutoPanel p(0, QStringLiteral("КН"));
    p.button("chkTriaxialShear")->setChecked(true);
    auto *deviator = p.stage<TriaxialShearExperiment>();
    // Counts the container's end, which has to come exactly once with the end of this single
    // stage.
    QSignalSpy finished(p.experiment.get(), &ExperimentSequencer::finished);
    emit deviator->started();
    QCOMPARE(restoreFiles().size(), 2);
    emit deviator->finished();
    QCOMPARE(restoreFiles(), QStringList());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(p.tabs(), QStringList{Deviator + QStringLiteral(" - ЗАВЕРШЕНО")});
}

void TestTriaxialAutoView::deformationalDeviatorStartSetsTheAnisotropyCriterion_data()
{
    QTest::addColumn<QString>("testType");
    QTest::addColumn<double>("criterion"); // kPa, each loading's
    // 300 kPa in the cell, 100 kPa in the pores, K0 0.5: 200 kPa.
    QTest::newRow("КД (Деформационные характеристики)") << QStringLiteral("КД (Деформационные характеристики)")
                                                        << 200.0;
    // For a type other than the deformational one the start leaves the criterion at the 0 kPa it
    // had, though the pressures and K0 are the same.
    QTest::newRow("КН") << QStringLiteral("КН") << 0.0;
}

void TestTriaxialAutoView::deformationalDeviatorStartSetsTheAnisotropyCriterion()
{
    QFETCH(QString, testType);
    QFETCH(double, criterion);
    BoxRecorder boxes;
    AutoPanel p(0, testType);
    p.button("chkTriaxialShear")->setChecked(true);
    // The flag and K0 are added after the panel was built, so its constructor does not set the
    // panel up from the wizard's data. The panel holds a pointer to this JSON and finds both when
    // the stage starts.
    p.rig.json.insert(QStringLiteral("masterTemplate"), QStringLiteral("YES"));
    QJsonObject experiment = p.rig.json.value(QStringLiteral("experiment")).toObject();
    experiment.insert(QStringLiteral("K0"), 0.5);
    p.rig.json.insert(QStringLiteral("experiment"), experiment);
    const InstrumentUnits units = p.rig.units();
    // The rig takes pascals, so these are 300 kPa in the cell and 100 kPa in the pores. They have
    // to be read before the stage starts, because the criterion is worked out at that moment.
    QVERIFY(p.rig.readPressure(units.cellVolumeter, 300000.0));
    QVERIFY(p.rig.readPressure(units.poreVolumeter, 100000.0));
    // The anisotropy switched on, as the wizard does: the criterion waits at 0 kPa.
    p.deviatorView()->setAnisotropyOptions(true, true, true);
    auto *shear = p.stage<TriaxialShearExperiment>();
    emit shear->started();
    for (MaxPressureModel *model :
         {shear->kinematicLoadingOperation()->maxPressureModel(), shear->staticLoadingOperation()->maxPressureModel(),
          shear->advancedKinematicDeviatorOperation()->maxPressureModel()})
        QCOMPARE(model->data(model->index(0, MaxPressureModel::ValueColumn)).toDouble(), criterion);
}

// ---- resume

void TestTriaxialAutoView::resumeMidChain()
{
    BoxRecorder boxes;
    {
        // The panel that saves the companion lives in a scope of its own and is gone before the
        // resuming one is made, as after a restart of the program.
        AutoPanel source(0, QStringLiteral("КН"));
        for (const char *name : {"chkSaturation", "chkConsolidation", "chkTriaxialShear"})
            source.button(name)->setChecked(true);
        source.child<QComboBox>("cmbExperimentMode")->setCurrentIndex(1);
        source.save(QStringLiteral("resume-template.xml"));
    }
    AutoPanel p(0, QStringLiteral("КН"));
    // The description saved with the test says it had started.
    QJsonObject experiment = p.rig.json.value(QStringLiteral("experiment")).toObject();
    experiment.insert(QStringLiteral("experimentStarted"), 1);
    p.rig.json.insert(QStringLiteral("experiment"), experiment);
    ExperimentManager::Experiment record;
    record.unfinished = true;
    record.fileName = QStringLiteral("resume.xml");
    record.templateName = QStringLiteral("resume-template.xml");
    record.type = 37;
    // State 2 of stage 1 is a running consolidation. The saturation before it therefore has to
    // come up as finished, with its controls hidden.
    record.state = 2;
    record.stage = 1;
    p.view->setRestoredState(&record);
    QVERIFY(p.view->isRestored());
    QCOMPARE(p.tabs().value(0), QStringLiteral("ВФС - ЗАВЕРШЕНО"));
    QCOMPARE(p.tabs().size(), 3);
    QCOMPARE(p.child<QComboBox>("cmbExperimentMode")->currentIndex(), 1);
    auto *saturationView = p.child<QWidget>("SaturationExperimentView");
    auto *consolidationView = p.child<QWidget>("ConsolidationExperimentView");
    QVERIFY(!saturationView->findChild<QGroupBox *>(QStringLiteral("groupBox_5"))->isVisibleTo(saturationView));
    QVERIFY(consolidationView->findChild<QGroupBox *>(QStringLiteral("grpControl"))->isVisibleTo(consolidationView));
    // The resumed stage keeps the record's file name once it starts again.
    emit p.stage<TriaxialConsolidationExperiment>()->started();
    QVERIFY(QFile::exists(testFolder + QStringLiteral("/resume.xml")));
    QVERIFY(QFile::exists(testFolder + QStringLiteral("/resume-template.xml")));
    // Looks for files named after the port. There are none, so the resumed test goes on writing
    // under the names in the record and does not begin a second pair.
    QCOMPARE(restoreFiles(), QStringList());
}

void TestTriaxialAutoView::resumeRefusedAfterATemplateError()
{
    BoxRecorder boxes;
    AutoPanel p;
    ExperimentManager::Experiment record;
    record.fileName = QStringLiteral("resume.xml");
    // No such file is on the disk, so the panel cannot learn which stages the test had. It refuses
    // the whole resume and tells the operator, instead of going on with its default settings.
    record.templateName = QStringLiteral("no-such-template.xml");
    record.type = 37;
    record.state = 2;
    record.stage = 0;
    p.view->setRestoredState(&record);
    QVERIFY(!p.view->isRestored());
    QVERIFY(boxes.titles().join(QLatin1Char('|')).contains(QStringLiteral("Некорректная схема эксперимента")));
}

void TestTriaxialAutoView::resumeKeepsTheCellVolumeBase_data()
{
    QTest::addColumn<double>("baseCm3");
    QTest::addColumn<double>("offsetMm3");
    // The record holds cubic centimetres and the check is made in cubic millimetres: 2 cm3 are
    // 2000 mm3.
    QTest::newRow("the record carries the base") << 2.0 << 2000.0;
    // NaN stands for a base the record does not carry. The offset must then be 0 and not NaN,
    // which would spoil every volume counted on it.
    QTest::newRow("an older record without it") << double(NAN) << 0.0;
}

// The volume change of the resumed stage counts from the base it had: the
// board kept the volumeter's position, the record carries the base.
void TestTriaxialAutoView::resumeKeepsTheCellVolumeBase()
{
    QFETCH(double, baseCm3);
    QFETCH(double, offsetMm3);
    BoxRecorder boxes;
    saveCompanion(QStringLiteral("cut-template.xml"), {"chkSaturation", "chkConsolidation", "chkTriaxialShear"});
    AutoPanel p(0, QStringLiteral("КН"));
    markStarted(p);
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("cut-template.xml"), 1, 2);
    record.cellVolumeBase = Measurements::Volume::fromCubicCentimeters(baseCm3);
    p.view->setRestoredState(&record);
    QVERIFY(p.view->isRestored());
    QCOMPARE(p.rig.pv->cellState().offset.toCubicMillimeters(), offsetMm3);
}

// The volumeter's counter stands where an earlier use left it: before any
// test the stage panels show no cell volume change. Resumed, they show at
// once the change counted on the base the record carries, not on the
// counter alone until the volumeter next moves.
void TestTriaxialAutoView::cellVolumeReadoutsCountFromTheTest()
{
    BoxRecorder boxes;
    saveCompanion(QStringLiteral("cut-template.xml"), {"chkSaturation", "chkConsolidation", "chkTriaxialShear"});
    AutoPanel p(0, QStringLiteral("КН"));
    // The panel of the program as it starts: its process variables know of
    // no run yet.
    ProcessVariables fresh(p.rig.instrument.get(), &p.rig.specimen, &p.rig.json);
    // The panel AutoPanel made is replaced by one on the fresh process variables, the view again
    // going before the experiment it was built on.
    p.view.reset();
    p.experiment.reset(new TriaxialAutoExperiment(&fresh));
    p.view.reset(new TriaxialAutoExperimentView(p.experiment.get(), &fresh, &p.rig.json, nullptr));
    const QList<ReadoutLabel *> volumes = p.view->findChildren<ReadoutLabel *>(QStringLiteral("lblDisplayVolumeDeform"));
    // More than one stage panel has this readout, and all of them have to agree.
    QVERIFY(volumes.size() >= 2);

    Stepper *counter = p.rig.units().cellVolumeter->stepper();
    // The rig is told what the board should answer; the request then fetches it. The wait is
    // needed because the position arrives through the event loop.
    p.rig.report(counter->functionIndex(), 20000);
    QVERIFY(counter->requestPosition());
    QTRY_COMPARE_WITH_TIMEOUT(counter->position(), 20000, 10000);
    // The readouts take the reading a turn of the event loop later.
    QCoreApplication::processEvents();
    for (ReadoutLabel *volume : volumes)
        QVERIFY2(volume->text().contains(QStringLiteral("--")), qPrintable(volume->text()));

    markStarted(p);
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("cut-template.xml"), 1, 2);
    record.cellVolumeBase = Measurements::Volume::fromCubicCentimeters(2.0);
    p.view->setRestoredState(&record);
    QVERIFY(p.view->isRestored());
    // The expected text is worked out from the process variables after the resume, at two decimals
    // as the readouts show it, so the check is that the panels show the same volume the program
    // counts with.
    const Measurements::Volume counted = fresh.cellVolume();
    QVERIFY(counted.isValid());
    const QString shown = QString::number(counted.toCubicCentimeters(), 'f', 2);
    for (ReadoutLabel *volume : volumes)
        QVERIFY2(volume->text().contains(shown), qPrintable(volume->text() + QStringLiteral(" / ") + shown));
    // The view and the experiment point to the local process variables, which are destroyed at the
    // end of this function, before the AutoPanel. Both are therefore taken down here, while the
    // variables still exist.
    p.view.reset();
    p.experiment.reset();
}

// A consolidation with the calculated pressure runs the same steps whether it
// starts fresh or is resumed: cut while preparing (its table saved without
// the calculated step) or while running (saved with it).
void TestTriaxialAutoView::resumedConsolidationGetsItsCalculatedStep()
{
    BoxRecorder boxes;
    auto compose = [](AutoPanel &p) {
        p.button("chkConsolidation")->setChecked(true);
        p.button("chkTriaxialShear")->setChecked(true);
    };
    auto table = [](const AutoPanel &p) {
        return p.stage<TriaxialConsolidationExperiment>()->consolidationOperation()->model();
    };
    auto begin = [](const AutoPanel &p) {
        // The start of the consolidation operation is the moment at which the calculated step is
        // put into the table, so emitting its signal is enough and nothing has to run.
        emit p.stage<TriaxialConsolidationExperiment>()->consolidationOperation()->started();
    };
    int freshSteps = 0;
    double calculatedKpa = 0.0;
    {
        AutoPanel p(0, QStringLiteral("КН"));
        compose(p);
        p.child<QCheckBox>("chkConsolidationAutoPressure")->setChecked(true);
        table(p)->addStep(ConsolidationModel::Step());
        // Saved with the single step given by hand, before the calculated one is added.
        p.save(QStringLiteral("preparing-template.xml"));
        begin(p);
        freshSteps = table(p)->stepCount();
        // One step given and one calculated. The second, step(1), supplies the pressure that both
        // resumed tables have to end with.
        QCOMPARE(freshSteps, 2);
        calculatedKpa = table(p)->step(1).cellPressure.toKilopascals();
        p.save(QStringLiteral("running-template.xml"));
    }
    const QList<QPair<QString, int>> resumes{{QStringLiteral("preparing-template.xml"), 1},
                                             {QStringLiteral("running-template.xml"), 2}};
    for (const auto &resume : resumes) {
        AutoPanel p(0, QStringLiteral("КН"));
        markStarted(p);
        ExperimentManager::Experiment record = cutRecord(resume.first, 1, resume.second);
        // Cut while preparing, the record points at the operation with index 1 and at no step; cut
        // while running, at operation 0 and step 0.
        record.operationIndex = resume.second == 1 ? 1 : 0;
        record.step = resume.second == 1 ? -1 : 0;
        p.view->setRestoredState(&record);
        auto *view = p.child<AbstractExperimentView>("ConsolidationExperimentView");
        QVERIFY(view->isRestored());
        QVERIFY(!view->restoreStateError());
        begin(p);
        // Both resumes must come to two steps. The table saved while preparing has one and gains
        // the calculated one; the table saved while running has two already and must not gain a
        // third.
        QVERIFY2(table(p)->stepCount() == freshSteps, qPrintable(resume.first));
        QCOMPARE(table(p)->step(freshSteps - 1).cellPressure.toKilopascals(), calculatedKpa);
    }
    QVERIFY(boxes.requests.isEmpty());
}

void TestTriaxialAutoView::resumeHandsTheCutStageOver_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("operatorStopped");
    // Every stage cut while preparing (1), running (2) or finishing (3) goes
    // to its panel, whatever its step, and starts again; an idle (0) stage,
    // one that failed, is shown as failed and waits for the operator, to
    // start from its beginning in a file of its own; a finished (4) stage
    // that is not the last was cut before the next one began, which starts
    // then. After the operator's stop nothing starts after the stage.
    for (int stage = 0; stage <= 3; ++stage) {
        // Four stages, five states and two values of the stop give 40 rows, so each combination is
        // covered.
        for (int state = 0; state <= 4; ++state) {
            for (bool stopped : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("stage %1, state %2%3")
                                             .arg(stage)
                                             .arg(state)
                                             .arg(stopped ? QStringLiteral(", stopped") : QString())))
                    << stage << state << stopped;
        }
    }
}

void TestTriaxialAutoView::resumeHandsTheCutStageOver()
{
    QFETCH(int, stage);
    QFETCH(int, state);
    QFETCH(bool, operatorStopped);
    const bool inProgress = state >= 1 && state <= 3;
    // Besides the stages in progress, a finished deviator goes to its panel as well, since no
    // later stage could take over. It is not started again, because state 4 is not in progress.
    const bool handedOver = inProgress || (stage == 3 && state != 0);
    const bool betweenStages = state == 4 && stage != 3;
    BoxRecorder boxes;
    // The compaction cannot share a test with the consolidation, so stage 2 needs a companion of
    // its own, with two stages instead of three.
    if (stage == 2)
        saveCompanion(QStringLiteral("cut-template.xml"), {"chkConsolidationAlt", "chkTriaxialShear"});
    else
        saveCompanion(QStringLiteral("cut-template.xml"), {"chkSaturation", "chkConsolidation", "chkTriaxialShear"});
    AutoPanel p(0, QStringLiteral("КН"));
    markStarted(p);
    // No step had begun: the file held none.
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("cut-template.xml"), stage, state);
    record.operatorStopped = operatorStopped;
    QCOMPARE(record.step, -1);
    p.view->setRestoredState(&record);
    QVERIFY(p.view->isRestored());

    auto *view = p.child<AbstractExperimentView>(StageViewNames[stage]);
    AbstractExperiment *experiment = stageExperiments(p).at(stage);
    QCOMPARE(view->isRestored(), handedOver);
    QVERIFY(!view->restoreStateError());
    QVERIFY(!view->templateError());
    // The stage goes on in its own data file.
    QCOMPARE(experiment->fileName(), handedOver ? QStringLiteral("cut-data") : QString());
    // Finishing: nothing before the finishing operations runs again (no new
    // zeroing of the loaded specimen).
    if (state == 3) {
        // Initial and main operations are both switched off, which leaves the finishing ones as
        // the whole of the resumed run.
        for (AbstractOperation *operation : experiment->initialOperations() + experiment->mainOperations())
            QVERIFY2(!operation->isEnabled(), qPrintable(operation->objectName()));
    }
    // A failed saturation run again keeps the deformation zero it took.
    if (state == 0 && stage == 0)
        QVERIFY(!experiment->initialOperations().at(TriaxialSaturationExperiment::DeformZero)->isEnabled());
    QCOMPARE(autoStartsIt(p, experiment), inProgress);
    // After a finished saturation the next stage is the consolidation, 1; after the consolidation
    // or the compaction it is the deviator, 3. There is none after the operator's stop, nor when
    // the stage was cut midway.
    AbstractExperiment *next =
        betweenStages && !operatorStopped ? stageExperiments(p).at(stage == 0 ? 1 : 3) : nullptr;
    for (AbstractExperiment *other : stageExperiments(p)) {
        if (other != experiment)
            QCOMPARE(autoStartsIt(p, other), other == next);
    }
    // Ended by the operator: no stage's end starts another.
    if (operatorStopped) {
        // Every stage is paired with every other, and with itself. disconnect gives false when
        // there was no such link, so all the pairs have to give false.
        for (AbstractExperiment *from : stageExperiments(p)) {
            for (AbstractExperiment *to : stageExperiments(p))
                QVERIFY(!QObject::disconnect(from, &ExperimentSequencer::finished, to, &ExperimentSequencer::delayedStart));
        }
    }
    // The stages before the cut one are over, and so is a finished one; a
    // failed one says so.
    const int cutTab = QList<int>{0, 1, 0, 2}.at(stage);
    const QStringList tabs = p.tabs();
    // Tab positions follow the companion: the compaction is tab 0 of two, the deviator tab 2 of
    // three. A consolidation cut while running leaves tab 0 alone marked as ended; one that had
    // finished marks tabs 0 and 1. A finished deviator gets no mark here, as it counts as handed
    // over.
    for (int i = 0; i < tabs.size(); ++i) {
        QCOMPARE(tabs.at(i).endsWith(QStringLiteral(" - ЗАВЕРШЕНО")), i < cutTab || (betweenStages && i == cutTab));
        QCOMPARE(tabs.at(i).endsWith(QStringLiteral(" - ОШИБКА")), state == 0 && i == cutTab);
    }
    QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    // The record stays unfinished until the last stage, the deviator, ends
    // (a failed one ends only once it has run again).
    emit experiment->finished();
    QCOMPARE(record.unfinished, stage != 3 || state == 0);
}

// Cut after the saturation ended, in the manual mode: nothing starts by
// itself; the consolidation's controls wait for the operator.
void TestTriaxialAutoView::resumeBetweenStagesWaitsInManualMode()
{
    BoxRecorder boxes;
    saveCompanion(QStringLiteral("cut-template.xml"), {"chkSaturation", "chkConsolidation", "chkTriaxialShear"}, 0);
    AutoPanel p(0, QStringLiteral("КН"));
    markStarted(p);
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("cut-template.xml"), 0, 4);
    p.view->setRestoredState(&record);
    QVERIFY(p.view->isRestored());
    QCOMPARE(p.child<QComboBox>("cmbExperimentMode")->currentIndex(), 0);
    // Each stage is asked in turn, the consolidation included: the saturation has ended, but in
    // manual mode the resume must make no link to the next stage.
    for (AbstractExperiment *experiment : stageExperiments(p))
        QVERIFY(!autoStartsIt(p, experiment));
    QCOMPARE(p.tabs(), (QStringList{QStringLiteral("ВФС - ЗАВЕРШЕНО"), QStringLiteral("Консолидация"), Deviator}));
    auto *saturationView = p.child<AbstractExperimentView>(StageViewNames[0]);
    auto *consolidationView = p.child<AbstractExperimentView>(StageViewNames[1]);
    // A finished stage is not handed to its panel for a resume; the panel is just shown as over,
    // with its controls hidden, while those of the next stage are visible.
    QVERIFY(!saturationView->isRestored());
    QVERIFY(!saturationView->findChild<QGroupBox *>(QStringLiteral("groupBox_5"))->isVisibleTo(saturationView));
    QVERIFY(consolidationView->findChild<QGroupBox *>(QStringLiteral("grpControl"))->isVisibleTo(consolidationView));
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(record.unfinished);
}

// The operator had ended the chain with the consolidation before the
// restart: the deviator waits for the operator, and its "Завершить", asked
// and confirmed, ends the test there with the test's end (the deviator's
// finishing list, nothing of its programme). Its restore file goes (no
// unfinished test is found at the next start), the stage is shown ended,
// and it offers no run button. Not confirmed, nothing changes.
void TestTriaxialAutoView::waitingStageEndsTheTestWithFinish_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirmed") << true;
    QTest::newRow("not confirmed") << false;
}

void TestTriaxialAutoView::waitingStageEndsTheTestWithFinish()
{
    QFETCH(bool, confirmed);
    // The recorder gives this answer to each question, so the same test runs through both ways the
    // operator can decide.
    BoxRecorder boxes(confirmed ? Dialogs::Yes : Dialogs::No);
    saveCompanion(QStringLiteral("cut-template.xml"), {"chkSaturation", "chkConsolidation", "chkTriaxialShear"});
    // The record names cut.xml, but no run has written it here. A file is put in its place so that
    // its removal, or its staying, can be seen.
    const QString restoreFile = testFolder + QStringLiteral("/cut.xml");
    {
        QFile file(restoreFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<Experiment/>");
    }
    AutoPanel p(0, QStringLiteral("КН"));
    markStarted(p);
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("cut-template.xml"), 1, 4);
    record.operatorStopped = true;
    p.view->setRestoredState(&record);
    QVERIFY(p.view->isRestored());
    for (AbstractExperiment *experiment : stageExperiments(p))
        QVERIFY(!autoStartsIt(p, experiment));
    p.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
    auto *tabs = p.child<QTabWidget>("experimentAutoTab");
    // The tab is chosen with the mouse, which brings the deviator's panel to the front. The button
    // checks below use isVisible, and that is true only for widgets really on the screen.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
    QCOMPARE(tabs->currentIndex(), 2);
    TriaxialShearExperimentView *deviator = p.deviatorView();
    auto *bar = deviator->findChild<ExperimentControlWidget *>(QStringLiteral("wgtControlButtons"));
    auto *box = deviator->findChild<QGroupBox *>(QStringLiteral("groupBox_7"));
    QVERIFY(bar && box);
    auto button = [bar](const char *name) { return bar->findChild<QPushButton *>(QLatin1String(name)); };
    QVERIFY(button("btnLeftStart")->isVisible() && button("btnLeftStart")->isEnabled());
    QVERIFY(record.unfinished);
    QVERIFY(QFile::exists(restoreFile));

    QTest::mouseClick(button("btnRightStop"), Qt::LeftButton);
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY2(boxes.requests.first().text.contains(QStringLiteral("Этап «Девиаторное нагружение» не начат")),
             qPrintable(boxes.requests.first().text));
    AbstractExperiment *deviatorStage = stageExperiments(p).at(3);
    // A refusal has to leave everything as it was: the record, the file, the idle stage and the
    // buttons, so that the operator can still start the deviator or ask again.
    if (!confirmed) {
        QVERIFY(record.unfinished);
        QVERIFY(QFile::exists(restoreFile));
        QVERIFY(deviatorStage->state() == ExperimentSequencer::State::Idle);
        QVERIFY(button("btnLeftStart")->isVisible() && button("btnLeftStart")->isEnabled());
        QVERIFY(button("btnRightStop")->isEnabled());
        return;
    }
    // The finishing operations really run on the rig, so the end comes some time after the click.
    // The macro keeps the event loop turning while it waits, for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!record.unfinished, 30000);
    QVERIFY(!QFile::exists(restoreFile));
    QVERIFY(p.tabs().at(2).endsWith(QStringLiteral(" - ЗАВЕРШЕНО")));
    for (const char *name : {"btnLeftStart", "btnMiddleNext", "btnRightStop"})
        QVERIFY2(!button(name)->isVisible(), name);
    QVERIFY2(box->title().endsWith(QStringLiteral("ЭКСПЕРИМЕНТ ЗАВЕРШЁН")), qPrintable(box->title()));
    // Its end ran, none of its programme: no data file of its own.
    QVERIFY(deviatorStage->state() == ExperimentSequencer::State::Finished);
    // The log tells the two parts apart: the line for the start of a test must be missing and the
    // line for its end must be there, so the finishing list ran without the programme.
    const QStringList told = logMessages(*deviatorStage->logger());
    QVERIFY2(!told.filter(QStringLiteral("Испытание завершено оператором до начала этапа «Девиаторное нагружение»"))
                  .isEmpty(),
             qPrintable(told.join('\n')));
    QVERIFY2(told.filter(QStringLiteral("Испытание начато.")).isEmpty(), qPrintable(told.join('\n')));
    QVERIFY2(!told.filter(QStringLiteral("Испытание завершено.")).isEmpty(), qPrintable(told.join('\n')));
    // Still the one question asked at the click: the finishing itself asked nothing and reported
    // no error.
    QCOMPARE(boxes.requests.size(), 1);
}

void TestTriaxialAutoView::resumeBlockedByTheStageTemplateError()
{
    BoxRecorder boxes;
    // The companion breaks off after the panel's own element: the panel reads
    // its scheme, the consolidation panel cannot read its section.
    {
        QFile file(testFolder + QStringLiteral("/broken-template.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The scheme, 10, is readable and gives two tabs. The consolidation's element is cut off
        // in the middle of its tag, and the file has no closing tag.
        file.write(RestoreFileWriter::companionHead(37)
                   + "<TriaxialSettings AutoMode=\"1\" ExperimentType=\"1\" ExperimentStages=\"10\"/>"
                     "<ConsolidationSettings");
    }
    AutoPanel p(0, QStringLiteral("КН"));
    markStarted(p);
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("broken-template.xml"), 1, 2);
    LogCapture log;
    p.view->setRestoredState(&record);
    QVERIFY(!p.view->templateError());
    QCOMPARE(p.tabs().size(), 2);
    auto *consolidationView = p.child<AbstractExperimentView>("ConsolidationExperimentView");
    // The error belongs to the stage's panel and not to the whole one, so both flags have to be
    // looked at. A stage whose settings could not be read must not run by itself on default ones.
    QVERIFY(consolidationView->templateError());
    QVERIFY(!consolidationView->isRestored());
    // The resume does not start the stage by itself.
    for (AbstractExperiment *experiment : stageExperiments(p))
        QVERIFY(!autoStartsIt(p, experiment));
    QVERIFY(log.contains(QStringLiteral("cannot be resumed")));
    QVERIFY(!boxes.requests.isEmpty());
}

void TestTriaxialAutoView::resumeOfAStageNotInTheTest_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("no such stage") << 5;
    // The compaction does exist as an object under the view, but the companion holds scheme 11,
    // which leaves it out. The number alone therefore does not show that a stage belongs to the
    // test.
    QTest::newRow("compaction, not in the template") << 2;
}

void TestTriaxialAutoView::resumeOfAStageNotInTheTest()
{
    QFETCH(int, stage);
    BoxRecorder boxes;
    saveCompanion(QStringLiteral("cut-template.xml"), {"chkSaturation", "chkConsolidation", "chkTriaxialShear"});
    AutoPanel p(0, QStringLiteral("КН"));
    markStarted(p);
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("cut-template.xml"), stage, 2);
    p.view->setRestoredState(&record);
    // The settings are read; no stage is resumed, none starts by itself.
    QCOMPARE(p.tabs(), (QStringList{QStringLiteral("ВФС"), QStringLiteral("Консолидация"), Deviator}));
    const QList<AbstractExperiment *> experiments = stageExperiments(p);
    // All four stages are asked, the compaction included, since a wrong number in the record could
    // lead to any of them.
    for (int i = 0; i < experiments.size(); ++i) {
        QVERIFY(!p.child<AbstractExperimentView>(StageViewNames[i])->isRestored());
        QVERIFY(!autoStartsIt(p, experiments.at(i)));
    }
    QVERIFY(record.unfinished);
}

void TestTriaxialAutoView::resumedStageAppendsToItsDataFile_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("chained");
    // The container resumes with a description of its own; a test the wizard
    // set up had its stages write into the folder of its chain.
    for (int stage = 0; stage <= 3; ++stage) {
        QTest::newRow(qPrintable(QStringLiteral("stage %1").arg(stage))) << stage << false;
        QTest::newRow(qPrintable(QStringLiteral("stage %1, chained description").arg(stage))) << stage << true;
    }
}

void TestTriaxialAutoView::resumedStageAppendsToItsDataFile()
{
    QFETCH(int, stage);
    QFETCH(bool, chained);
    BoxRecorder boxes;
    if (stage == 2)
        saveCompanion(QStringLiteral("cut-template.xml"), {"chkConsolidationAlt", "chkTriaxialShear"});
    else
        saveCompanion(QStringLiteral("cut-template.xml"), {"chkSaturation", "chkConsolidation", "chkTriaxialShear"});
    // The rows the first run wrote, in the folder of its chain.
    QVERIFY(QDir(testFolder).mkpath(QStringLiteral("chain-2026-01-01-10-00")));
    // The path is the folder of the chain, the record's protocol name and the ending .csv. The
    // record gives the name with the folder and without the ending, so the stage has to find this
    // very file.
    const QString dataFile = testFolder + QStringLiteral("/chain-2026-01-01-10-00/cut-data.csv");
    const QByteArray firstRun("time\tmode\tstep\n0\tprobe\t0\n");
    {
        QFile file(dataFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(firstRun);
    }
    AutoPanel p(0, QStringLiteral("КН"));
    markStarted(p);
    // The flag is added after the panel was built, so it bears on where the stage writes and not
    // on how the panel was set up.
    if (chained)
        p.rig.json.insert(QStringLiteral("masterTemplate"), QStringLiteral("YES"));
    // Cut while finishing, with nothing left to run.
    ExperimentManager::Experiment record = cutRecord(QStringLiteral("cut-template.xml"), stage, 3);
    record.protocolName = QStringLiteral("chain-2026-01-01-10-00/cut-data");
    AbstractExperiment *experiment = stageExperiments(p).at(stage);
    // Cut while finishing, the stage has its earlier operations switched off by the resume. With
    // the finishing ones off as well, it starts, opens its data file and ends without any work on
    // the rig.
    for (AbstractOperation *operation : experiment->finishingOperations())
        operation->setEnabled(false);
    p.view->setRestoredState(&record);
    QSignalSpy finished(experiment, &ExperimentSequencer::finished);
    // The signal the program sends to start a resumed stage. The link to the stage is left whole
    // here, unlike in the tests that ask autoStartsIt, so the stage really starts.
    emit p.view->autoStartRequsted();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    // Closing the log puts the rows still held in memory on the disk before the file is read.
    experiment->logger()->close();
    // One data file, the first run's rows kept at its head.
    QStringList files;
    // Subfolders are searched too, so a second data file shows up wherever it was made, beside the
    // chain's folder or in a new one.
    QDirIterator it(testFolder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QVERIFY2(files == QStringList{dataFile}, qPrintable(files.join(QLatin1Char(' '))));
    QFile file(dataFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first run's rows must be the first bytes of the file, unchanged. A file that was started
    // anew, or a heading written before them, would fail here.
    QVERIFY(file.readAll().startsWith(firstRun));
}

// Makes the QApplication that widgets need and runs the slots of the class. The class is declared
// in this source file, so the moc output has to be included after it.
QTEST_MAIN(TestTriaxialAutoView)
#include "tst_triaxialautoview.moc"
