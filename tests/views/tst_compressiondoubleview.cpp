// The double compression panel on the scripted board: its frames by model,
// the wizard's step table, where "next step" goes, the titles and the restore
// file's name through a run of both frames, an emergency stop and the reset
// that follows, the thawing and subsidence steps, swelling, the frame
// templates (names, bytes, damaged files) and the restore file of both frames
// with the resume from it.

#include "TemplateSave.h"
#include "BoxRecorder.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "ControllerProtocol.h"
#include "DeformModel.h"
#include "DeformOperation.h"
#include "Dialogs.h"
#include "ExperimentControlWidget.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LogMessages.h"
#include "Logger.h"
#include "OperationRig.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "SettingsManager.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatedInstrument.h"
#include "SpecimenResetDialog.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "TestSupport.h"
#include "WizardRig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Measurements;
using State = ExperimentChain::State;

namespace {

// The tests compare these strings with the group box titles as a whole, so any change of wording,
// case or dash in the panel must be repeated here.
const QString ReadyTitle = QStringLiteral("Управление испытанием");
const QString RunningTitle = QStringLiteral("Управление испытанием - ИДЁТ ЭКСПЕРИМЕНТ");
const QString FinishedTitle = QStringLiteral("Управление испытанием - ЭКСПЕРИМЕНТ ЗАВЕРШЁН");

// The restore and data folder of every panel.
QString testFolder;

// The program log's lines while a recorder lives.
QStringList traceLines;
// The message type and context are dropped and the text is not passed on to the earlier handler,
// so nothing logged while a recorder lives reaches the console.
void recordTrace(QtMsgType, const QMessageLogContext &, const QString &message)
{
    traceLines << message;
}
// Swaps Qt's message handler for its own lifetime, which makes the traces of called methods
// countable. The lines sit in one shared list, so a second recorder built while the first lives
// empties it, and the first must be read before that. Nested recorders unwind in reverse order,
// each putting back the handler it found.
struct TraceRecorder
{
    TraceRecorder()
    {
        // Cleared before the handler goes in, so a recorder counts nothing that was logged before
        // it was built.
        traceLines.clear();
        previous = qInstallMessageHandler(recordTrace);
    }
    ~TraceRecorder() { qInstallMessageHandler(previous); }
    int count(const QString &text) const
    {
        // Counts lines, not occurrences: a line that holds the text twice adds one. The match is
        // by substring, so a method name without its arguments also finds a trace that prints
        // them.
        int n = 0;
        for (const QString &line : qAsConst(traceLines))
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QtMessageHandler previous;
};

// Frame widget names: the first frame's, the second frame's.
const char *name(int frame, const char *first, const char *second)
{
    return frame == 0 ? first : second;
}

// A panel of a type on an instrument of a model, on the scripted board.
struct Panel
{
    // Builds the panel in the order its parts depend on each other: the rig with its
    // configuration, the paths, the instrument's model, the specimens, the experiment, then the
    // view. The description is copied into the panel, because experiment and view both get the
    // address of that copy.
    explicit Panel(int type = 20, int model = 5, const QJsonObject &description = {}, int chamberType = 2)
        : rig([chamberType](InstrumentConfig *config) {
            SimulatedInstrument::putSecondUnitOnSecondAxis(config);
            config->chamber.triaxialChamberType = chamberType;
        })
        , json(description)
    {
        // The rig starts from fresh settings.
        SettingsManager::instance().setRestorePath(testFolder);
        // Set here again although init() sets the same folders, because constructing the rig has
        // just put the settings back to fresh ones.
        SettingsManager::instance().setTestDataPath(testFolder);
        // The model goes in before the experiment and the view exist, as a freshly built panel is
        // expected to show the right frames already: two tabs for model 5, one for model 2.
        rig.instrument->setType(model);
        first.setHeight(Length::fromMillimeters(20.0));
        second.setHeight(Length::fromMillimeters(20.0));
        // The experiment gets plain addresses of the rig's instrument, of both specimens and of
        // the description, so all of them have to outlive it.
        experiment.reset(new CompressionDoubleExperiment(rig.instrument.get(), &first, &second, &json));
        // The type is set on the experiment as a whole and on each frame before the view is built.
        // Tests of a frozen set-up pass 21 and expect the frozen step to be in the table as soon
        // as the constructor returns.
        experiment->setExperimentType(type);
        experiment->setExperimentTypeFirst(type);
        experiment->setExperimentTypeSecond(type);
        view.reset(new CompressionDoubleExperimentView(experiment.get(), 1, &json, nullptr));
        // Several tests wait for the view's delayed work with the QTRY macros, which give up after
        // five seconds by default, so the delays have to stay well below that.
        view->setDelayScale(0.01);
    }
    ~Panel()
    {
        // The view goes first because it was given a plain pointer to the experiment, and the
        // experiment goes before the rig whose instrument it uses.
        view.reset();
        experiment.reset();
    }
    template <typename T>
    T *child(const char *objectName) const
    {
        // The lookup needs both the type and the object name to match and gives null otherwise.
        // Most callers use the result directly, so an object name renamed in the form must be
        // renamed in these tests too.
        return view->findChild<T *>(QLatin1String(objectName));
    }
    QCheckBox *box(const char *objectName) const { return child<QCheckBox>(objectName); }
    QTabWidget *tabs() const { return child<QTabWidget>("tabCompression"); }
    ExperimentControlWidget *buttons(int frame) const
    {
        return child<ExperimentControlWidget>(name(frame, "wgtFirstControlButtons", "wgtSecondControlButtons"));
    }
    QString title(int frame) const
    {
        return child<QGroupBox>(name(frame, "grpControlFirst", "grpControlSecond"))->title();
    }
    StaticLoadingOperation *loading(int frame) const
    {
        // The static operation of the frame, whichever compression kind its selector shows; the
        // kinematic one is reached through kinematicModel().
        return frame == 0 ? experiment->firstLoadingOperation() : experiment->secondLoadingOperation();
    }
    SteppedLoadingModel *staticModel(int frame) const { return loading(frame)->model(); }
    KinematicLoadingModel *kinematicModel(int frame) const
    {
        return frame == 0 ? experiment->firstKinematicCompressionOperation()->model()
                          : experiment->secondKinematicCompressionOperation()->model();
    }
    DeformModel *deformModel(int frame) const
    {
        return frame == 0 ? experiment->firstDeformOperation()->model() : experiment->secondDeformOperation()->model();
    }
    QList<AbstractOperation *> initial(int frame) const
    {
        // In these list helpers the experiment's functions without "Second" in their names belong
        // to the first frame. The entries are addressed by the positions
        // CompressionDoubleExperiment names, such as Swelling or Parking.
        return frame == 0 ? experiment->initialOperations() : experiment->initialSecondOperations();
    }
    QList<AbstractOperation *> main(int frame) const
    {
        return frame == 0 ? experiment->mainOperations() : experiment->mainSecondOperations();
    }
    QList<AbstractOperation *> finishing(int frame) const
    {
        return frame == 0 ? experiment->finishingOperations() : experiment->finishingSecondOperations();
    }
    Logger *logger(int frame) const { return frame == 0 ? experiment->logger() : experiment->loggerSecond(); }
    // As the chain reports its start and its normal end, in the state it has then.
    void started(int frame)
    {
        // The state is set before the signal goes out, so that a slot asking for it sees the new
        // one. No operation is started here: the view is told of a start, and the test then drives
        // the rest by hand.
        if (frame == 0) {
            experiment->setState(State::Preparing);
            emit experiment->started();
        } else {
            experiment->setStateSecond(State::Preparing);
            emit experiment->startedSecond();
        }
    }
    void finished(int frame)
    {
        if (frame == 0) {
            experiment->setState(State::Finished);
            emit experiment->finished();
        } else {
            experiment->setStateSecond(State::Finished);
            emit experiment->finishedSecond();
        }
    }
    // Changes the state without any signal, for tests that need the frame in a state while the
    // view is not told of a start or an end.
    void setState(int frame, State state)
    {
        if (frame == 0)
            experiment->setState(state);
        else
            experiment->setStateSecond(state);
    }

    // Members are destroyed in reverse order of declaration, so the rig, declared first, goes
    // last. The description and the specimens stand before the experiment for the same reason: it
    // holds their addresses.
    OperationRig rig;
    QJsonObject json;
    Specimen first;
    Specimen second;
    std::unique_ptr<CompressionDoubleExperiment> experiment;
    std::unique_ptr<CompressionDoubleExperimentView> view;
};

// Only the pressure and the criterion are set; duration and stabilisation values keep the defaults
// of the step, and a test that depends on them fills them in itself.
SteppedLoadingModel::Step staticStep(double kpa, int criterion)
{
    SteppedLoadingModel::Step s;
    s.pressure = Pressure::fromKilopascals(kpa);
    s.criterion = criterion;
    return s;
}

// The rows of the tests that run once for each frame. The number is what the Panel helpers take: 0
// for the first frame, 1 for the second, and 1 - frame for the other one.
void eachFrame()
{
    QTest::addColumn<int>("frame");
    QTest::newRow("first frame") << 0;
    QTest::newRow("second frame") << 1;
}

// Replaces whatever the file held, since opening for writing alone truncates it. A short write
// counts as a failure, so a test does not go on with half a template.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that is missing or cannot be opened gives the same empty array as an empty file, so
// callers compare the result with bytes they know to be there.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The set-up of a double compression of a type as the operator makes it:
// the specimen editor's "Автоматический расчёт параметров испытания...",
// the wizard's pages taken as they come, a first-step pressure typed on the
// compression page when one is given; the hours that page proposed go to
// *hours.
QJsonObject setUpByTheWizard(int type, const QString &firstStep, double *hours)
{
    QJsonObject json;
    // The editor works on the address of json and is declared after it, so it is destroyed first.
    // What the wizard writes is read from json once the click below has returned.
    SimpleSpecimenEditor editor(&json, nullptr);
    editor.setExperimentType(type);
    editor.findChild<QLineEdit *>(QStringLiteral("lineId"))->setText(QStringLiteral("G1-A"));
    // The responder has to be in place before the click that opens the wizard, because the pages
    // are handled while that click is still being processed. It captures the locals by reference
    // and is withdrawn at the end of the function.
    Dialogs::ScopedResponder operatorRuns({}, WizardRig::responder([&](QWizard *wizard) {
        // Runs through the pages until the wizard closes or will not go forward. The limit of ten
        // passes keeps a page that never finishes from hanging the test.
        for (int guard = 0; guard < 10 && wizard->isVisible(); ++guard) {
            // Looked up anew on each pass, since the current page changes with every step forward.
            // Pages without the field give null and are passed over.
            auto *pressure = wizard->currentPage()->findChild<QDoubleSpinBox *>(QStringLiteral("firstStepPressure"));
            if (pressure && !firstStep.isEmpty()) {
                // Typed as an operator would: select all so that the digits replace the proposed
                // value instead of joining it, then Tab to leave the field, which completes the
                // entry.
                pressure->setFocus();
                QTest::keyClick(pressure, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(pressure, firstStep);
                QTest::keyClick(pressure, Qt::Key_Tab);
            }
            // Read after the pressure has been typed, so that a time the page derives from the
            // pressure is already the final one. If no page has this field, *hours keeps the
            // caller's value.
            if (auto *time = wizard->currentPage()->findChild<QDoubleSpinBox *>(QStringLiteral("stabilisationTime")))
                *hours = time->value();
            if (!WizardRig::forward(wizard))
                return;
        }
    }));
    // The whole run of the wizard happens inside this click, so json is complete when it returns.
    QTest::mouseClick(editor.findChild<QPushButton *>(QStringLiteral("btnHugeReady_2")), Qt::LeftButton);
    return json;
}

} // namespace

class TestCompressionDoubleView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void framesByModel_data();
    void framesByModel();
    void wizardPreset_data();
    void wizardPreset();
    void presetFromTheWizardsPages_data();
    void presetFromTheWizardsPages();
    void nextStepRouting_data();
    void nextStepRouting();
    void titlesAndRestoreFileName();
    void emergencyStopInPreparing_data();
    void emergencyStopInPreparing();
    void resetAfterEmergencyStop();
    void emergencyButtonResetsTheBoard_data();
    void emergencyButtonResetsTheBoard();
    void thawingProgrammeAndRun_data();
    void thawingProgrammeAndRun();
    void subsidenceAtTheLastStep_data();
    void subsidenceAtTheLastStep();
    void swellingSwitchesOperations_data();
    void swellingSwitchesOperations();
    void reconnectionRestartsTheRestoreTimer();

    void templateNames_data();
    void templateNames();
    void refusedRenameIsReported();
    void templateRoundTripOnTheSecondTab();
    void thawingTemplateKeepsItsProgramme();
    void clearGivesTheDefaults();
    void damagedTemplates_data();
    void damagedTemplates();
    void restoreDocument();
    void frameStepOutsideTheTable();
    void restoreRoundTrip_data();
    void restoreRoundTrip();
    void resumeShortensAndTargets();
    void resumeWithoutSecondFrame();
    void resumeSwellingKeepsItsTarget();
    void resumeAfterTheFirstFrameFinished();

private:
    // The folder and all that is left in it are deleted with the test object. Tests share it,
    // which is why those that write under a name used again remove their files.
    QTemporaryDir m_dir;
};

void TestCompressionDoubleView::initTestCase()
{
    // Qt Test calls this once before the first test, so the types are known before any panel puts
    // them into a signal or a model cell.
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    // Panel is a plain struct outside the test class and cannot see m_dir, so the path is handed
    // over through this variable.
    testFolder = m_dir.path();
}

void TestCompressionDoubleView::init()
{
    // Qt Test calls init() before each data row, so no row sees the settings another one left.
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setRestorePath(m_dir.path());
    SettingsManager::instance().setTestDataPath(m_dir.path());
    SettingsManager::instance().setEnableTips(false);
}

void TestCompressionDoubleView::framesByModel_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("secondState");
    // With both frames present the panel opens on the second tab. With one frame the only index is
    // 0, and the absent frame counts as finished from the start, so nothing waits for it.
    QTest::newRow("model 5") << 5 << 2 << 1 << int(State::Idle);
    QTest::newRow("model 2") << 2 << 1 << 0 << int(State::Finished);
}

void TestCompressionDoubleView::framesByModel()
{
    QFETCH(int, model);
    QFETCH(int, tabs);
    QFETCH(int, current);
    QFETCH(int, secondState);
    Panel p(20, model);
    QCOMPARE(p.tabs()->count(), tabs);
    QCOMPARE(p.tabs()->currentIndex(), current);
    // The tab bar hides itself only where there is a single frame, since a bar with one tab offers
    // no choice.
    QCOMPARE(p.tabs()->tabBarAutoHide(), tabs == 1);
    QCOMPARE(int(p.experiment->stateSecond()), secondState);
    QCOMPARE(p.view->secondFrameAbsent(), tabs == 1);
    QCOMPARE(p.tabs()->tabText(0), QStringLiteral("Первый компрессионный эксперимент"));
    // Each present frame shows its two curves (and the processor's widget).
    QVERIFY(p.child<QTabWidget>("tabWidgetFirst")->count() >= 2);
    // The second frame's plots are filled only if the frame is there; this compares the two
    // conditions, so plots built for an absent frame fail the test too.
    QCOMPARE(p.child<QTabWidget>("tabWidgetSecond")->count() >= 2, tabs == 2);
}

void TestCompressionDoubleView::wizardPreset_data()
{
    QTest::addColumn<QJsonObject>("description");
    QTest::addColumn<QList<double>>("pressures");
    QTest::addColumn<qint64>("stabilisationSeconds");

    // Builds the description as the wizard leaves it. A maximum of 0 means that the key is left
    // out altogether, not that a maximum of zero is written.
    auto wizard = [](double first, double maximum, double hours) {
        QJsonObject json{{"masterTemplate", "YES"}, {"pressureFirstStep_kPa", first},
                         {"timeStabilizationHours_hours", hours}};
        if (maximum > 0)
            json.insert("maxPressure_kPa", maximum);
        return json;
    };
    // The pressure doubles from the first step until it reaches the maximum or passes it: 25, 50,
    // 100, 200, 400 is still below 600, so 800 is added and is the last. The 1.5 hours become 5400
    // seconds.
    QTest::newRow("25 to 600") << wizard(25, 600, 1.5) << QList<double>{25, 50, 100, 200, 400, 800} << qint64(5400);
    // Here 1600 is below 3000, so the table ends at 3200. The 0.01 hours are 36 seconds, yet the
    // expected stabilisation time is 0.
    QTest::newRow("25 to 3000") << wizard(25, 3000, 0.01) << QList<double>{25, 50, 100, 200, 400, 800, 1600, 3200}
                                << qint64(0);
    // Another first pressure, to show that the series starts from it: 400 is below 500, so 800
    // closes the table.
    QTest::newRow("50 to 500") << wizard(50, 500, 30) << QList<double>{50, 100, 200, 400, 800}
                               << qint64(30 * 3600);
    // Without a maximum the doubling ends at 400, which gives five steps from 25.
    QTest::newRow("no maximum") << wizard(25, 0, 1) << QList<double>{25, 50, 100, 200, 400} << qint64(3600);
    // Where the wizard's triaxial page writes the maximum.
    QJsonObject inSection = wizard(25, 0, 1);
    // The helper was called with 0, so the key at the top level is absent and the nested one is
    // the only source of the 600.
    inSection.insert("experiment", QJsonObject{{"VFS", QJsonObject{{"maxPressure_kPa", 600}}}});
    QTest::newRow("maximum in the triaxial section") << inSection << QList<double>{25, 50, 100, 200, 400, 800}
                                                     << qint64(3600);
    // The maximum alone gives no programme: there is no pressure to start the doubling from, and
    // the table stays empty.
    QTest::newRow("no first pressure") << QJsonObject{{"masterTemplate", "YES"}, {"maxPressure_kPa", 600.0}}
                                       << QList<double>{} << qint64(0);
    QJsonObject lower = wizard(25, 600, 1);
    // Everything but the flag is valid here, so the empty table shows that "YES" is compared with
    // its case.
    lower.insert("masterTemplate", "yes");
    QTest::newRow("yes in lower case") << lower << QList<double>{} << qint64(0);
}

void TestCompressionDoubleView::wizardPreset()
{
    QFETCH(QJsonObject, description);
    QFETCH(QList<double>, pressures);
    QFETCH(qint64, stabilisationSeconds);
    Panel p(20, 5, description);
    QList<double> got;
    // For the rows with an empty programme this loop does not run, and they rest on the comparison
    // of the whole list below it.
    for (int i = 0; i < p.staticModel(0)->stepCount(); ++i) {
        const SteppedLoadingModel::Step s = p.staticModel(0)->step(i);
        got << s.pressure.toKilopascals();
        QCOMPARE(s.criterion, int(StepCells::Stabilisation));
        QCOMPARE(s.stabilisationType, int(SteppedLoadingModel::RelativeStabilisation));
        QCOMPARE(s.stabilisationRelative, 0.0005);
        // The time is held as a floating-point number, so it is rounded to whole seconds before it
        // is compared as an integer.
        QCOMPARE(qint64(std::llround(s.stabilisationTime.value())), stabilisationSeconds);
    }
    QCOMPARE(got, pressures);
    // The second frame's table is the operator's.
    QCOMPARE(p.staticModel(1)->stepCount(), 0);
    // The panel opens on the calculated programme; without one, on the
    // second frame as the form has it.
    QCOMPARE(p.tabs()->currentIndex(), pressures.isEmpty() ? 1 : 0);
}

void TestCompressionDoubleView::presetFromTheWizardsPages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("firstStep"); // typed on the compression page
    QTest::addColumn<bool>("thawing");      // "Оттаивание" ticked on the first frame
    QTest::addColumn<QList<double>>("pressures");
    QTest::addColumn<QList<int>>("criteria");
    const int stable = StepCells::Stabilisation;
    // The typed 25 starts the doubling, and with no maximum entered it ends at 400, as in the row
    // without a maximum of the preset test above.
    QTest::newRow("thawed soil, 25 kPa typed") << 20 << "25" << false << QList<double>{25, 50, 100, 200, 400}
                                               << QList<int>{stable, stable, stable, stable, stable};
    // No page writes a first pressure for frozen soil: its frame keeps the
    // frozen step alone, and thawing keeps that load throughout.
    QTest::newRow("frozen soil") << 21 << QString() << false << QList<double>{50} << QList<int>{stable};
    // The middle step is the thawing itself and waits for the operator, hence the manual criterion
    // between two stabilisation steps.
    QTest::newRow("frozen soil, thawing") << 21 << QString() << true << QList<double>{50, 50, 50}
                                          << QList<int>{stable, int(StepCells::Manual), stable};
}

// The first frame's programme from a set-up the wizard's own pages wrote.
void TestCompressionDoubleView::presetFromTheWizardsPages()
{
    QFETCH(int, type);
    QFETCH(QString, firstStep);
    QFETCH(bool, thawing);
    QFETCH(QList<double>, pressures);
    QFETCH(QList<int>, criteria);
    // A value no page can propose. If the field were not found, the expected time for thawed soil
    // would come out as -60 minutes, or -3600 seconds, and the comparison would fail.
    double hours = -1.0;
    const QJsonObject description = setUpByTheWizard(type, firstStep, &hours);
    // Checks first that the wizard went through to its end; otherwise a wrong table below would
    // point to the panel and not to the set-up.
    QCOMPARE(description.value("masterTemplate").toString(), QStringLiteral("YES"));
    Panel p(type, 5, description);
    if (thawing) {
        // The box is clicked, not set by code, so the window has to be on screen first.
        p.view->show();
        QCheckBox *box = p.box("chkThawingFirst");
        QVERIFY(QTest::qWaitForWindowExposed(p.view.get()));
        // A check box takes clicks only on its mark and its label. The default click goes to the
        // middle of the widget, which may lie beyond a short label, so the click goes to the left
        // edge.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(box->isChecked());
    }
    SteppedLoadingModel *model = p.staticModel(0);
    QList<double> got;
    QList<int> gotCriteria;
    for (int i = 0; i < model->stepCount(); ++i) {
        got << model->step(i).pressure.toKilopascals();
        gotCriteria << model->step(i).criterion;
    }
    QCOMPARE(got, pressures);
    QCOMPARE(gotCriteria, criteria);
    // The calculated steps hold the stabilisation time the page proposed;
    // the frozen step its five minutes.
    const double seconds = type == 20 ? std::round(hours * 60.0) * 60.0 : 300.0;
    // The proposed hours are rounded to whole minutes before they are turned into seconds, for
    // example 1.5 hours to 90 minutes and 5400 seconds.
    QCOMPARE(model->step(0).stabilisationTime.value(), seconds);
    // The second frame keeps what its type gives it: the frozen step alone.
    QCOMPARE(p.staticModel(1)->stepCount(), type == 21 ? 1 : 0);
}

void TestCompressionDoubleView::nextStepRouting_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("reached");
    // The position in this list is the number nextStepTarget() gives: 0 the swelling step, 1 the
    // adjustment, 2 the static loading, 3 the stop of the kinematic loading. nextStepRouting()
    // keeps the same order in its own list.
    const QStringList targets{"DeformOperation::nextStep", "LoadAdjustOperation::finishAdjustOperation",
                              "StaticLoadingOperation::nextStep", "AbstractOperation::stop"};
    // Four targets on two frames give eight rows, so a link made for one frame only shows up under
    // the other's name.
    for (int frame = 0; frame < 2; ++frame) {
        for (int target = 0; target < 4; ++target)
            QTest::addRow("frame %d target %d", frame + 1, target) << frame << target << targets.at(target);
    }
}

void TestCompressionDoubleView::nextStepRouting()
{
    QFETCH(int, frame);
    QFETCH(int, target);
    QFETCH(QString, reached);
    Panel p;
    // Target 3 needs the kinematic entry of the selector; for target 2 a fresh panel is enough, as
    // the static entry is the one it opens with.
    if (target == 3)
        p.child<QComboBox>(name(frame, "cmb_firstCompressionType", "cmb_secondCompressionType"))->setCurrentIndex(1);
    // Ticking swelling sends the next step to the deformation operation at once, which is target
    // 0. Target 1 starts from the same point and then moves on by one operation.
    if (target <= 1)
        p.box(name(frame, "chkSwellingFirst", "chkSwellingSecond"))->setChecked(true);
    // Called by name through the meta-object, so renaming the slot makes this fail at run time and
    // not at compile time.
    if (target == 1)
        QVERIFY(QMetaObject::invokeMethod(p.view.get(), frame == 0 ? "nextOperation" : "nextOperationSecond"));
    QCOMPARE(p.view->nextStepTarget(frame), target);
    // Before the recorder is built, so that traces of the start itself are not taken for the
    // effect of the button.
    p.started(frame);
    TraceRecorder trace;
    emit p.buttons(frame)->nextStepRequested();
    // Ending the adjustment stops its operation too.
    const QStringList all{"DeformOperation::nextStep", "LoadAdjustOperation::finishAdjustOperation",
                          "StaticLoadingOperation::nextStep", "AbstractOperation::stop"};
    for (int i = 0; i < all.size(); ++i) {
        // Each of the four methods is checked, the ones that must stay silent as well. For target
        // 1 two of them appear: finishAdjustOperation, and the stop it leads to.
        const bool expected = i == target || (target == 1 && i == 3);
        QVERIFY2((trace.count(all.at(i)) > 0) == expected, qPrintable(all.at(i)));
    }
    // The other frame's button is not wired: its frame does not run.
    TraceRecorder other;
    // The new recorder has emptied the shared list, so only traces caused by this click are
    // counted.
    emit p.buttons(1 - frame)->nextStepRequested();
    for (const QString &method : all)
        QCOMPARE(other.count(method), 0);
}

void TestCompressionDoubleView::titlesAndRestoreFileName()
{
    Panel p;
    // Both frames are ready at the start, so the checks below can show that each title changes
    // with its own frame only.
    QCOMPARE(p.title(0), ReadyTitle);
    QCOMPARE(p.title(1), ReadyTitle);
    p.started(0);
    QCOMPARE(p.title(0), RunningTitle);
    QCOMPARE(p.title(1), ReadyTitle);
    QVERIFY(p.view->isRunning(0));
    QVERIFY(p.view->isRestoreTimerActive());
    const QString file = p.view->restoreFileName();
    QVERIFY2(file.endsWith(QStringLiteral("-CD.xml")), qPrintable(file));
    // The options of the running frame are locked, while those of the second, which has not
    // started, stay open to the operator.
    QVERIFY(!p.child<QGroupBox>("grpAutomation")->isEnabled());
    QVERIFY(!p.child<QGroupBox>("grpModeOptions")->isEnabled());
    QVERIFY(p.child<QGroupBox>("grpAutomationSecond")->isEnabled());

    // A second frame started while the first runs keeps the file's name.
    QTest::qWait(1100);
    // More than a second has passed by now. The name carries the time down to the second, as in
    // 10-00-00, so a name built anew for the second start would differ from the first.
    p.setState(0, State::Running);
    p.started(1);
    QCOMPARE(p.title(1), RunningTitle);
    QCOMPARE(p.view->restoreFileName(), file);

    p.finished(0);
    QCOMPARE(p.title(0), FinishedTitle);
    QVERIFY(!p.child<QGroupBox>("grpEditorFirst")->isEnabled());
    // One timer serves both frames: it goes on while the second runs and stops only when that one
    // has finished too.
    QVERIFY(p.view->isRestoreTimerActive());
    QVERIFY(!p.view->isRunning(0));
    p.finished(1);
    QCOMPARE(p.title(1), FinishedTitle);
    QVERIFY(!p.view->isRestoreTimerActive());
}

void TestCompressionDoubleView::emergencyStopInPreparing_data()
{
    eachFrame();
}

void TestCompressionDoubleView::emergencyStopInPreparing()
{
    QFETCH(int, frame);
    Panel p;
    // Parking is ticked on both frames because it is off by default. On the stopped frame this
    // gives the emergency stop something to switch off, and on the other it lets the check of the
    // untouched list find an enabled entry.
    p.box(name(frame, "chkParkLoadFirst", "chkParkLoadSecond"))->setChecked(true);
    p.box(name(1 - frame, "chkParkLoadFirst", "chkParkLoadSecond"))->setChecked(true);
    p.started(frame);
    emit p.experiment->emergencyStopEvent();
    // The main and finishing operations are all switched off, so nothing is left to run after the
    // stop; the initial ones are not examined.
    for (AbstractOperation *operation : p.main(frame) + p.finishing(frame))
        QVERIFY2(!operation->isEnabled(), operation->metaObject()->className());
    // The other frame, not running, keeps its lists.
    QVERIFY(p.loading(1 - frame)->isEnabled());
    QVERIFY(p.finishing(1 - frame).value(0)->isEnabled());
    // Only one frame was running, so after its stop no frame is left to be saved at intervals.
    QVERIFY(!p.view->isRestoreTimerActive());
}

// After an emergency stop in Preparing the reset makes the frame ready again:
// the selector, the automation boxes and the one set of run links decide.
void TestCompressionDoubleView::resetAfterEmergencyStop()
{
    Panel p;
    p.started(0);
    emit p.experiment->emergencyStopEvent();
    // No chain runs in this test, so the state the frame reaches after the stop is set by hand.
    p.setState(0, State::Finished);
    const QStringList series{"VerticalDeformRelative", "VerticalPressureSummary", "VerticalDeformRelativeSummary"};
    // Each curve gets a point first; without it the sizes of 0 checked after the reset would hold
    // even if nothing were cleared.
    for (const QString &name : series)
        p.logger(0)->curve(name)->addPoint(0.1, QDateTime::currentDateTime());
    p.logger(0)->info(QStringLiteral("до сброса"));
    // The guarded pointer turns null when the widget is deleted. That tells a plot built anew from
    // an old one merely emptied, which the number of tabs could not show.
    QPointer<QWidget> oldPlot = p.child<QTabWidget>("tabWidgetFirst")->widget(0);

    BoxRecorder boxes;
    emit p.buttons(0)->nullRequested();
    // The request opens the dialog without blocking, so the test can find it among the view's
    // children and answer it by emitting its signal.
    auto *dialog = p.view->findChild<SpecimenResetDialog *>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Эксперимент №1: новый образец"));
    QVERIFY(dialog->isVisible());
    auto *specimen = new Specimen;
    specimen->setHeight(Length::fromMillimeters(20.0));
    emit dialog->specimenSelected(specimen);
    // The addresses are compared: the experiment works with the very object the dialog handed
    // over, and the test has created it and deletes it at the end.
    QCOMPARE(p.experiment->specimen(), specimen);
    for (const QString &name : series)
        QCOMPARE(p.logger(0)->curve(name)->size(), 0);
    // The frame becomes ready some time after the choice of the specimen, so this waits; the
    // checks below it depend on the reset being complete.
    QTRY_COMPARE(p.title(0), ReadyTitle);
    // The plots are built anew, the log view is empty.
    QVERIFY(oldPlot.isNull());
    QVERIFY(p.child<QTabWidget>("tabWidgetFirst")->count() >= 2);
    auto *logTable = p.child<QWidget>("viewLog")->findChild<QAbstractItemView *>();
    // Any of three answers will do: no table, a table without a model, or a model with no rows.
    QVERIFY(!logTable || !logTable->model() || logTable->model()->rowCount() == 0);
    QCOMPARE(p.child<QComboBox>("cmb_firstCompressionType")->currentIndex(), 0);
    // The loading runs again; the finishing list follows the boxes.
    QVERIFY(p.loading(0)->isEnabled());
    // The selector is back at its first entry, so the second main operation, which belongs to the
    // other entry, has to stay off.
    QVERIFY(!p.main(0).value(1)->isEnabled());
    QVERIFY(!p.finishing(0).value(CompressionDoubleExperiment::Parking)->isEnabled());
    QVERIFY(p.finishing(0).value(CompressionDoubleExperiment::ForceReset)->isEnabled());
    QVERIFY(p.initial(0).value(CompressionDoubleExperiment::Adjustment)->isEnabled());
    QVERIFY(!p.initial(0).value(CompressionDoubleExperiment::Swelling)->isEnabled());

    // One next step advances once, however many starts the frame has seen.
    p.started(0);
    TraceRecorder trace;
    emit p.buttons(0)->nextStepRequested();
    // This is the second start of the same frame, so links made again at each start would call the
    // method twice. The text runs on to "step" so that it matches one particular line of the
    // trace.
    QCOMPARE(trace.count(QStringLiteral("StaticLoadingOperation::nextStep() step")), 1);
    delete specimen;
}

void TestCompressionDoubleView::emergencyButtonResetsTheBoard_data()
{
    eachFrame();
}

void TestCompressionDoubleView::emergencyButtonResetsTheBoard()
{
    QFETCH(int, frame);
    Panel p;
    // Takes away the commands sent while the panel was being built, so that a reset found below
    // can only come from the click.
    p.rig.takeCommands();
    // The confirmation is answered with "yes" in advance; no operator is there to close the box.
    BoxRecorder boxes(Dialogs::Yes);
    QTest::mouseClick(p.buttons(frame)->findChild<QPushButton *>(QStringLiteral("btnTouchRedReset")), Qt::LeftButton);
    bool reset = false;
    // The reset may come with other commands around it, so its presence is checked and not its
    // place.
    for (const SentCommand &command : p.rig.takeCommands())
        reset = reset || command.code() == ControllerCommand::HardReset;
    QVERIFY(reset);
}

void TestCompressionDoubleView::thawingProgrammeAndRun_data()
{
    eachFrame();
}

void TestCompressionDoubleView::thawingProgrammeAndRun()
{
    QFETCH(int, frame);
    Panel p(21);
    auto *compression = qobject_cast<StaticCompressionOperation *>(p.loading(frame));
    // A frozen frame loads statically and records frozen soil.
    QCOMPARE(compression->compressionKind(), int(CompressionKind::Frozen));
    QVERIFY(p.box(name(frame, "chkSubsidenceFirst", "chkSubsidenceSecond"))->isHidden());
    // A frozen frame starts with its one frozen step. The table is emptied from the top, row 0
    // each time as the rest move up, to show that thawing builds its three steps from nothing as
    // well.
    while (p.staticModel(frame)->stepCount() > 0)
        p.staticModel(frame)->removeStep(p.staticModel(frame)->index(0, 0));

    p.box(name(frame, "chkThawingFirst", "chkThawingSecond"))->setChecked(true);
    SteppedLoadingModel *model = p.staticModel(frame);
    QCOMPARE(model->stepCount(), 3);
    const QList<int> criteria{StepCells::Stabilisation, StepCells::Manual, StepCells::Stabilisation};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(model->step(i).pressure.toKilopascals(), 50.0);
        QCOMPARE(model->step(i).criterion, criteria.at(i));
    }
    QCOMPARE(model->step(0).stabilisationTime.value(), 300.0);
    QCOMPARE(model->step(2).stabilisationTime.value(), 300.0);

    BoxRecorder boxes;
    // The pause arrives as the loading sends it, with the first, frozen step as the current one;
    // this is the point where thawing begins.
    p.loading(frame)->setCurrentStep(0);
    emit p.loading(frame)->pauseEvent();
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(boxes.titles().first().endsWith(QStringLiteral(" Проведение оттаивания")));
    QVERIFY(boxes.texts().first().endsWith(frame == 0 ? QStringLiteral(" на первой силовой раме.")
                                                      : QStringLiteral(" на второй силовой раме.")));
    // The kind changes from frozen to thawed only after a delay, so this waits, and the checks
    // below it look at the thawing already under way.
    QTRY_COMPARE(compression->compressionKind(), int(CompressionKind::Thawed));
    QVERIFY(p.view->specialStepInProgress(frame));
    const QString message = frame == 0 ? QStringLiteral("Оттаивание грунта в ходе первого эксперимента...")
                                       : QStringLiteral("Оттаивание грунта в ходе второго эксперимента...");
    QVERIFY(logMessages(*p.logger(frame)).join('\n').contains(message));
}

void TestCompressionDoubleView::subsidenceAtTheLastStep_data()
{
    eachFrame();
}

void TestCompressionDoubleView::subsidenceAtTheLastStep()
{
    QFETCH(int, frame);
    Panel p(20);
    SteppedLoadingModel *model = p.staticModel(frame);
    // Two steps are enough to tell the last one from one before it: the pause at step 0 must pass
    // without a prompt, and the pause at step 1 must bring it.
    model->addStep(staticStep(100, StepCells::Duration));
    model->addStep(staticStep(200, StepCells::Stabilisation));
    p.box(name(frame, "chkSubsidenceFirst", "chkSubsidenceSecond"))->setChecked(true);
    BoxRecorder boxes;
    // Before the last step: no prompt.
    p.loading(frame)->setCurrentStep(0);
    emit p.loading(frame)->pauseEvent();
    QCOMPARE(boxes.requests.size(), 0);
    // The editor's current row elsewhere: the rows still go after the last.
    p.child<SteppedModelEditor>(name(frame, "wgtFirstStaticEditor", "wgtSecondStaticEditor"))->setStepHighlighted(0);
    // Now the current step is the last of the table, and the same event that was silent before
    // asks for the subsidence.
    p.loading(frame)->setCurrentStep(1);
    emit p.loading(frame)->pauseEvent();
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(boxes.titles().first().endsWith(QStringLiteral("Выполнение просадки")));
    // Two rows have been added to 100 and 200: a manual one that holds the last load of 200 while
    // the soil is soaked, and a stabilisation step after it.
    QCOMPARE(model->stepCount(), 4);
    QCOMPARE(model->step(0).pressure.toKilopascals(), 100.0);
    QCOMPARE(model->step(1).pressure.toKilopascals(), 200.0);
    QCOMPARE(model->step(2).pressure.toKilopascals(), 200.0);
    QCOMPARE(model->step(2).criterion, int(StepCells::Manual));
    QCOMPARE(model->step(3).criterion, int(StepCells::Stabilisation));
    auto *compression = qobject_cast<StaticCompressionOperation *>(p.loading(frame));
    // Only the kind shows that later points are recorded as soaked soil. It changes after a delay,
    // like the kind in the thawing test.
    QTRY_COMPARE(compression->compressionKind(), int(CompressionKind::Soaked));
    QVERIFY(p.view->specialStepInProgress(frame));
}

void TestCompressionDoubleView::swellingSwitchesOperations_data()
{
    eachFrame();
}

void TestCompressionDoubleView::swellingSwitchesOperations()
{
    QFETCH(int, frame);
    Panel p(20);
    QVERIFY(!p.initial(frame).value(CompressionDoubleExperiment::Swelling)->isEnabled());
    p.box(name(frame, "chkSwellingFirst", "chkSwellingSecond"))->setChecked(true);
    QVERIFY(p.initial(frame).value(CompressionDoubleExperiment::Swelling)->isEnabled());
    // With swelling on, both zeroing operations go off and the swelling operation takes their
    // place.
    QVERIFY(!p.initial(frame).value(CompressionDoubleExperiment::DeformZeroAfterAdjustment)->isEnabled());
    QVERIFY(!p.initial(frame).value(CompressionDoubleExperiment::DeformZeroBeforeLoading)->isEnabled());
    // Swelling comes before the loading, so the next step of this frame goes to it, while the
    // other frame still sends its own to the static loading.
    QCOMPARE(p.view->nextStepTarget(frame), 0);
    // The other frame is untouched.
    QVERIFY(!p.initial(1 - frame).value(CompressionDoubleExperiment::Swelling)->isEnabled());
    QCOMPARE(p.view->nextStepTarget(1 - frame), 2);
}

void TestCompressionDoubleView::reconnectionRestartsTheRestoreTimer()
{
    Panel p;
    p.started(0);
    QVERIFY(p.view->isRestoreTimerActive());
    // As the instrument's error reaches the panel.
    p.view->saveCurrentData();
    // Saving after an error stops the timer, so no later save replaces what was stored at the
    // break; the reconnection is what starts it again.
    QVERIFY(!p.view->isRestoreTimerActive());
    emit p.experiment->reconnectionEvent(1);
    QVERIFY(p.view->isRestoreTimerActive());
    // An emergency-stopped frame keeps what it saved.
    emit p.experiment->emergencyStopEvent();
    p.setState(0, State::Finished);
    // The same event as before, but with the only started frame stopped and finished there is
    // nothing to save, and the timer has to stay off.
    emit p.experiment->reconnectionEvent(1);
    QVERIFY(!p.view->isRestoreTimerActive());
}

// ---- templates

void TestCompressionDoubleView::templateNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QByteArray>("mode");
    // The name's prefix depends on both the type and the kind: CS for static on thawed soil, CF
    // for static on frozen soil, CK for kinematic on either. The trailing attribute follows the
    // same division, with Thawing only where the prefix is CF.
    QTest::newRow("thawed static") << 20 << 0 << "t" << "CS-a-2024-01-01.xml" << QByteArray("CompressionStatic")
                                   << QByteArray("CompressionType=\"17\" LoadframeAdjust=\"1\" Subsidence=");
    QTest::newRow("thawed kinematic") << 20 << 1 << "t" << "CK-a-2024-01-01.xml"
                                      << QByteArray("CompressionKinematic")
                                      << QByteArray("CompressionType=\"18\" LoadframeAdjust=\"1\" Subsidence=");
    QTest::newRow("frozen static") << 21 << 0 << "t" << "CF-a-2024-01-01.xml" << QByteArray("CompressionStatic")
                                   << QByteArray("CompressionType=\"17\" LoadframeAdjust=\"1\" Thawing=");
    QTest::newRow("frozen kinematic") << 21 << 1 << "t" << "CK-a-2024-01-01.xml"
                                      << QByteArray("CompressionKinematic")
                                      << QByteArray("CompressionType=\"18\" LoadframeAdjust=\"1\" Subsidence=");
    // The folder's name begins with the prefix that gets replaced in the file's name; a
    // replacement over the whole path would send the file to another folder.
    QTest::newRow("folder CD-x") << 20 << 0 << "CD-x" << "CS-a-2024-01-01.xml" << QByteArray("CompressionStatic")
                                 << QByteArray("Subsidence=");
}

void TestCompressionDoubleView::templateNames()
{
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(QString, folder);
    QFETCH(QString, written);
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, mode);
    Panel p(type);
    // Saving and loading work on the frame whose tab is in front, so the tab is chosen before
    // anything is written.
    p.tabs()->setCurrentIndex(0);
    p.child<QComboBox>("cmb_firstCompressionType")->setCurrentIndex(kind);
    const QString dir = QDir(m_dir.path()).filePath(folder);
    QVERIFY(QDir().mkpath(dir));
    const QString given = QDir(dir).filePath(QStringLiteral("CD-a-2024-01-01.xml"));
    // The template row's head, which the frame's file replaces.
    BoxRecorder boxes;
    // The save starts with a head for the double test, and the view then writes the frame's own
    // document under the given name and renames the file. Comparing all the bytes below shows that
    // nothing of this head is left.
    QVERIFY(TemplateSave::save(given,
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ExperimentTemplate "
                               "experimentType=\"CompressionDouble\">",
                               [&] { p.view->getExperimentSettings(given); })
                .ok);
    QCOMPARE(boxes.requests.size(), 0);
    QVERIFY(!QFile::exists(given));
    const QString path = QDir(dir).filePath(written);
    const QByteArray bytes = readText(path);
    QCOMPARE(bytes, p.view->frameTemplate(0));
    QVERIFY(bytes.contains("experimentType=\"" + root + "\""));
    QVERIFY(bytes.contains(mode));
    QVERIFY(bytes.endsWith("</ExperimentTemplate>"));
    QVERIFY(QDir(m_dir.path()).exists(folder));
    // Two rows write the same CK name into the same folder. A file left behind would make the
    // later rename be refused.
    QFile::remove(path);
}

// A "CD-" name whose renamed form is taken keeps its name, and the operator
// learns why; an ordinary save (no "CD-") reports nothing.
void TestCompressionDoubleView::refusedRenameIsReported()
{
    Panel p(20);
    p.tabs()->setCurrentIndex(0);
    const QString given = QDir(m_dir.path()).filePath(QStringLiteral("CD-taken-2024-01-01.xml"));
    const QString taken = QDir(m_dir.path()).filePath(QStringLiteral("CS-taken-2024-01-01.xml"));
    // Occupies the name the template would be renamed to, with content that shows whether it was
    // overwritten.
    QVERIFY(writeText(taken, "other"));
    BoxRecorder boxes;
    QVERIFY(TemplateSave::save(given, "<?xml version=\"1.0\"?>", [&] { p.view->getExperimentSettings(given); }).ok);
    // The save itself succeeds; only the rename is refused. The frame's template therefore stands
    // complete under the given name, and the other file is untouched.
    QCOMPARE(boxes.requests.size(), 1);
    QVERIFY(boxes.texts().first().contains(QStringLiteral("CS-taken-2024-01-01.xml")));
    QCOMPARE(readText(given), p.view->frameTemplate(0));
    QCOMPARE(readText(taken), QByteArray("other"));
    // The same file is then saved on purpose under its own name. No rename is involved, so it is
    // overwritten and the count of messages stays at one.
    QVERIFY(TemplateSave::save(taken, "<?xml version=\"1.0\"?>", [&] { p.view->getExperimentSettings(taken); }).ok);
    QCOMPARE(boxes.requests.size(), 1);
    QCOMPARE(readText(taken), p.view->frameTemplate(0));
    QFile::remove(given);
    QFile::remove(taken);
}

void TestCompressionDoubleView::templateRoundTripOnTheSecondTab()
{
    Panel p(20);
    // The first frame's programme stays as it is.
    p.staticModel(0)->addStep(staticStep(77, StepCells::Manual));
    // Kept to show at the end that saving, clearing and loading with the second tab in front left
    // the first frame alone.
    const QByteArray firstBefore = p.view->frameTemplate(0);

    p.tabs()->setCurrentIndex(1);
    SteppedLoadingModel::Step timed = staticStep(100, StepCells::Duration);
    // Days, hours and minutes are all in use, so a part lost when the duration is written or read
    // changes the bytes compared below.
    timed.duration = TimeLongInterval::fromDaysHoursMinutesSeconds(1, 2, 30, 0);
    p.staticModel(1)->addStep(timed);
    SteppedLoadingModel::Step stable = staticStep(200, StepCells::Stabilisation);
    stable.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
    p.staticModel(1)->addStep(stable);
    p.box("chkSwellingSecond")->setChecked(true);
    DeformModel::Step swell;
    swell.criterion = StepCells::Stabilisation;
    swell.stabilisationType = DeformModel::PressureStabilisation;
    swell.stabilisationPressure = Pressure::fromKilopascals(7);
    p.deformModel(1)->addStep(swell);
    DeformModel::Step timedSwell;
    timedSwell.criterion = StepCells::Duration;
    p.deformModel(1)->addStep(timedSwell);
    p.box("chkParkLoadSecond")->setChecked(true);
    p.box("chkSubsidenceSecond")->setChecked(true);
    const QByteArray saved = p.view->frameTemplate(1);
    // The swelling step comes out as numbers: the criterion as 2, the pressure type as 2 and its 7
    // kPa as the parameter. The plain text is checked because older files are read by these very
    // names.
    QVERIFY(saved.contains("<DeformEditor><Step Num=\"0\" Criterion=\"2\" StabilisationType=\"2\" "
                           "StabilisationParameter=\"7\""));
    QVERIFY(saved.contains("Subsidence=\"1\" ParkLoadframe=\"1\" Deformation=\"1\">"));

    // A longer file of that name leaves no bytes behind.
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("CS-round.xml"));
    QVERIFY(writeText(path, QByteArray(4000, ' ')));
    QVERIFY(TemplateSave::save(path, "<?xml version=\"1.0\"?>", [&] { p.view->getExperimentSettings(path); }).ok);
    QCOMPARE(readText(path), saved);

    p.view->clearExperimentSettings();
    // Without this the comparison after loading could pass on values that had been in the table
    // all along.
    QCOMPARE(p.staticModel(1)->stepCount(), 0);
    BoxRecorder boxes;
    p.view->setExperimentSettings(path);
    QCOMPARE(boxes.requests.size(), 0);
    // The template is written out once more and compared as bytes, which covers every setting the
    // file holds without naming each.
    QCOMPARE(p.view->frameTemplate(1), saved);
    QVERIFY(!p.view->templateErrorSecond());
    QCOMPARE(p.view->frameTemplate(0), firstBefore);
    QCOMPARE(p.tabs()->currentIndex(), 1);
}

// A frozen frame's file with "Оттаивание" ticked reads back as it was
// written: the thawing set-up does not turn the operator's timed frozen and
// last steps back into 5-min stabilisation steps (a resume reads its
// programme so).
void TestCompressionDoubleView::thawingTemplateKeepsItsProgramme()
{
    Panel p(21);
    p.tabs()->setCurrentIndex(0);
    p.box("chkThawingFirst")->setChecked(true);
    QCOMPARE(p.staticModel(0)->stepCount(), 3);
    // The first and the last step get different times, 20 and 22 seconds, so that exchanged rows
    // would be noticed. The manual step between them stays as the thawing set it up.
    for (int row : {0, 2}) {
        SteppedLoadingModel::Step timed = p.staticModel(0)->step(row);
        timed.criterion = StepCells::Duration;
        timed.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 20 + row);
        p.staticModel(0)->setStep(row, timed);
    }
    const QByteArray saved = p.view->frameTemplate(0);
    QVERIFY(saved.contains("Thawing=\"1\""));
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("CF-thawing.xml"));
    QVERIFY(writeText(path, saved));
    p.view->clearExperimentSettings();
    BoxRecorder boxes;
    // Loading both ticks the box, which on its own builds the three standard steps, and fills the
    // table. The steps from the file have to be the ones that remain.
    p.view->setExperimentSettings(path);
    QCOMPARE(boxes.requests.size(), 0);
    QVERIFY(p.box("chkThawingFirst")->isChecked());
    QCOMPARE(p.view->frameTemplate(0), saved);
    QCOMPARE(p.staticModel(0)->step(0).criterion, int(StepCells::Duration));
    QCOMPARE(p.staticModel(0)->step(0).duration.toSeconds(), 20.0);
    QCOMPARE(p.staticModel(0)->step(1).criterion, int(StepCells::Manual));
}

void TestCompressionDoubleView::clearGivesTheDefaults()
{
    Panel p(20);
    p.tabs()->setCurrentIndex(0);
    // Each setting is first moved away from its default; otherwise the checks after the clearing
    // would prove nothing.
    p.staticModel(0)->addStep(staticStep(10, StepCells::Manual));
    p.box("chkAdjustFirst")->setChecked(false);
    p.box("chkParkLoadFirst")->setChecked(true);
    p.box("chkSwellingFirst")->setChecked(true);
    p.deformModel(0)->addStep(DeformModel::Step());
    // The error of an earlier file is raised by hand, as clearing has to withdraw it along with
    // the settings.
    p.view->setTemplateError(true);
    p.view->clearExperimentSettings();
    QVERIFY(p.box("chkAdjustFirst")->isChecked());
    QVERIFY(!p.box("chkParkLoadFirst")->isChecked());
    QVERIFY(!p.box("chkSwellingFirst")->isChecked());
    QCOMPARE(p.staticModel(0)->stepCount(), 0);
    QCOMPARE(p.deformModel(0)->stepCount(), 0);
    WeightedValue target;
    // The cell of the kinematic target holds a pair, the choice of unit and the number, so both
    // halves are read and compared: entry 1 with 15.
    QVERIFY(StepCells::readWeighted(p.kinematicModel(0)->data(p.kinematicModel(0)->index(0, 1)), &target));
    QCOMPARE(target.first, 1);
    QVERIFY(qFuzzyCompare(target.second, 15.0));
    QVERIFY(!p.view->templateError());
    QCOMPARE(p.view->nextStepTarget(0), 2);
}

void TestCompressionDoubleView::damagedTemplates_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("swelling");
    QTest::addColumn<bool>("park");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ExperimentTemplate experimentType=\"CompressionStatic\">"
                            "<description>Compression Static experiment settings</description>";
    const QByteArray steps = "<CompressionEditor><Step Num=\"0\" Pressure=\"25\" Criterion=\"0\"/></CompressionEditor>";
    // A section with three attributes lacks ParkLoadframe and is refused, although its step is
    // sound: no step is taken over from it.
    QTest::newRow("three attributes") << head + "<CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"1\" "
                                                "Subsidence=\"0\">" + steps + "</CompressionSettings></ExperimentTemplate>"
                                      << true << 0 << false << false;
    // Four attributes are enough. Deformation is missing here and counts as no swelling, so the
    // file is read with its one step and with parking on.
    QTest::newRow("single panel section") << head + "<CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"1\" "
                                                    "Subsidence=\"0\" ParkLoadframe=\"1\">" + steps
                                                 + "</CompressionSettings></ExperimentTemplate>"
                                          << false << 1 << false << true;
    // LoadframeAdjust is a switch and 2 is neither of its values. The file has parking on, yet the
    // expected result has it off: one bad value discards the whole section.
    QTest::newRow("adjust out of range") << head + "<CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"2\" "
                                                   "Subsidence=\"0\" ParkLoadframe=\"1\" Deformation=\"0\">" + steps
                                                + "</CompressionSettings></ExperimentTemplate>"
                                         << true << 0 << false << false;
    // Line breaks and indents between the elements must not matter, and the swelling step must not
    // be counted with the loading steps.
    QTest::newRow("indented") << head + "\n  <CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"1\" "
                                        "Subsidence=\"0\" ParkLoadframe=\"0\" Deformation=\"1\">\n    <DeformEditor>\n"
                                        "      <Step Num=\"0\" Criterion=\"0\"/>\n    </DeformEditor>\n    "
                                        "<CompressionEditor>\n      <Step Num=\"0\" Pressure=\"25\" Criterion=\"0\"/>\n"
                                        "    </CompressionEditor>\n  </CompressionSettings>\n</ExperimentTemplate>\n"
                              << false << 1 << true << false;
    // Criterion 1 ends a step by its duration, which is not given. The file is refused and the
    // step is not entered with a time of zero.
    QTest::newRow("step without its time") << head + "<CompressionSettings CompressionType=\"17\" LoadframeAdjust=\"1\" "
                                                     "Subsidence=\"0\" ParkLoadframe=\"0\" Deformation=\"0\">"
                                                     "<CompressionEditor><Step Num=\"0\" Pressure=\"25\" Criterion=\"1\"/>"
                                                     "</CompressionEditor></CompressionSettings></ExperimentTemplate>"
                                           << true << 0 << false << false;
    // The text breaks off inside a tag, so the parser itself fails before any attribute can be
    // judged.
    QTest::newRow("malformed") << head + "<CompressionSettings" << true << 0 << false << false;
}

void TestCompressionDoubleView::damagedTemplates()
{
    QFETCH(QByteArray, section);
    QFETCH(bool, error);
    QFETCH(int, steps);
    QFETCH(bool, swelling);
    QFETCH(bool, park);
    Panel p(20);
    p.tabs()->setCurrentIndex(0);
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("CS-damaged.xml"));
    QVERIFY(writeText(path, section));
    BoxRecorder boxes;
    p.view->setExperimentSettings(path);
    // A refused file brings one message and no more, and an accepted one none.
    QCOMPARE(boxes.requests.size(), error ? 1 : 0);
    QCOMPARE(p.view->templateError(), error);
    QCOMPARE(p.staticModel(0)->stepCount(), steps);
    QCOMPARE(p.box("chkSwellingFirst")->isChecked(), swelling);
    QCOMPARE(p.box("chkParkLoadFirst")->isChecked(), park);
    // After an error the panel stands at its defaults, and load adjustment is on by default.
    if (error)
        QVERIFY(p.box("chkAdjustFirst")->isChecked());
    QVERIFY(!p.view->templateErrorSecond());
}

// ---- restore file

void TestCompressionDoubleView::restoreDocument()
{
    Panel p(20);
    p.staticModel(0)->addStep(staticStep(100, StepCells::Manual));
    p.box("chkSubsidenceFirst")->setChecked(true);
    p.child<QComboBox>("cmb_secondCompressionType")->setCurrentIndex(1);
    ExperimentManager::Experiment first = p.view->frameStatus(0, QDateTime::currentDateTime());
    // State, phase and file name are filled in by hand, as no frame is running here to supply
    // them.
    first.state = 2;
    first.phaseInProgress = true;
    first.fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CD.xml");
    ExperimentManager::Experiment second = p.view->frameStatus(1, QDateTime::currentDateTime());
    const QByteArray document = RestoreFileWriter::doubleDocument(first, second);
    QVERIFY(document.contains("SubsidenceInProgress=\"1\" TimeReal="));
    // The companion's name is the main one with the -CD ending replaced. The selector's entry
    // gives CS or CK, and the flag chooses between -template and -secondTemplate, so the two
    // frames cannot share a file.
    QCOMPARE(RestoreFileNames::doubleCompanion(first.fileName, 0, false, 20),
             QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CS-template.xml"));
    QCOMPARE(RestoreFileNames::doubleCompanion(first.fileName, 1, true, 20),
             QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CK-secondTemplate.xml"));
    // Each frame's name follows its own selector.
    QVERIFY(first.templateName.isEmpty() || first.templateName.endsWith(QStringLiteral("-template.xml")));
    // The stages are the numbers the templates carry as CompressionType, 17 for static and 18 for
    // kinematic, each taken from the frame's own selector.
    QCOMPARE(first.stage, 17);
    QCOMPARE(second.stage, 18);
    QCOMPARE(second.state, int(State::Idle));
    QCOMPARE(RestoreFileNames::doubleCompanion(first.fileName, 0, false, 21),
             QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CF-template.xml"));
}

// The programme stays editable while the frame runs: a step that is no
// longer in it is recorded by its number alone, not as the last step.
void TestCompressionDoubleView::frameStepOutsideTheTable()
{
    Panel p(20);
    p.staticModel(0)->addStep(staticStep(100, StepCells::Duration));
    p.staticModel(0)->addStep(staticStep(200, StepCells::Stabilisation));
    // Step 1 is the second of two rows and so still in the table; its criterion serves as the
    // contrast for the step past the end.
    p.loading(0)->setCurrentStep(1);
    const ExperimentManager::Experiment last = p.view->frameStatus(0, QDateTime::currentDateTime());
    QCOMPARE(last.criterion, int(StepCells::Stabilisation));
    p.loading(0)->setCurrentStep(2);
    const ExperimentManager::Experiment gone = p.view->frameStatus(0, QDateTime::currentDateTime());
    // With two rows the index 2 lies just past the end. The number is kept, and -1 in the other
    // fields marks them as not known.
    QCOMPARE(gone.step, 2);
    QCOMPARE(gone.criterion, -1);
    QCOMPARE(gone.stabilisationType, -1);
    QCOMPARE(gone.durationTime, -1.0);
}

void TestCompressionDoubleView::restoreRoundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("thawed") << 20;
    QTest::newRow("frozen") << 21;
}

// Both frames written, read back by the store's reader and resumed into a
// new panel: each frame gets its own programme, step and state back.
void TestCompressionDoubleView::restoreRoundTrip()
{
    QFETCH(int, type);
    const QString folder = m_dir.path();
    const QString fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CD.xml");
    QByteArray firstTemplate;
    QByteArray secondTemplate;
    QString firstCompanion;
    QString secondCompanion;
    {
        // The source panel lives in its own block and is gone before the files are read, so
        // whatever the new panel shows has come through them.
        Panel p(type);
        if (type == 20)
            p.box("chkSubsidenceFirst")->setChecked(true);
        p.staticModel(0)->addStep(staticStep(100, StepCells::Manual));
        p.staticModel(0)->addStep(staticStep(200, StepCells::Manual));
        p.child<QComboBox>("cmb_secondCompressionType")->setCurrentIndex(1);
        // The second step is made current, since a first step at 0 would look the same as a step
        // that was not restored.
        p.loading(0)->setCurrentStep(1);
        ExperimentManager::Experiment first = p.view->frameStatus(0, QDateTime::currentDateTime());
        ExperimentManager::Experiment second = p.view->frameStatus(1, QDateTime::currentDateTime());
        first.state = 2;
        first.phaseInProgress = type == 20;
        second.state = 1;
        // The second frame is recorded in its initial phase, part of the way through the list,
        // while the first is in its loading; the resume has to treat the two states separately.
        second.operationIndex = 4;
        firstCompanion = RestoreFileNames::doubleCompanion(fileName, 0, false, type);
        secondCompanion = RestoreFileNames::doubleCompanion(fileName, 1, true, type);
        first.templateName = firstCompanion;
        second.templateName = secondCompanion;
        first.instrumentName = second.instrumentName = QStringLiteral("INSTR1@ttyUSB0");
        firstTemplate = p.view->frameTemplate(0);
        secondTemplate = p.view->frameTemplate(1);
        // The main document and both templates are written together, because the main one refers
        // to the templates by name.
        QVERIFY(RestoreFileWriter::write(folder, fileName, RestoreFileWriter::doubleDocument(first, second),
                                         {{firstCompanion, firstTemplate}, {secondCompanion, secondTemplate}}));
    }
    bool opened = false;
    std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(folder).read(fileName, &opened));
    QVERIFY(record);
    QVERIFY(record->secondExperiment);
    // The outer record does not delete the second one, so it gets an owner of its own here.
    std::unique_ptr<ExperimentManager::Experiment> secondRecord(record->secondExperiment);

    Panel p(type);
    // The resume loads a template into each frame, and this tab has to be in front again
    // afterwards.
    p.tabs()->setCurrentIndex(1);
    BoxRecorder boxes;
    p.view->setRestoredState(record.get());
    QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join('|')));
    QCOMPARE(p.tabs()->currentIndex(), 1);
    QCOMPARE(p.view->frameTemplate(0), firstTemplate);
    QCOMPARE(p.view->frameTemplate(1), secondTemplate);
    // The recorded step was 1, and the loading is expected to stand one before it when the resume
    // has prepared it.
    QCOMPARE(p.loading(0)->currentStep(), 0);
    QCOMPARE(p.view->nextStepTarget(0), 2);
    // The first initial operation is switched off on both frames, since each had already passed it
    // when the record was made.
    QVERIFY(!p.initial(0).value(0)->isEnabled());
    QVERIFY(!p.initial(1).value(0)->isEnabled());
    QVERIFY(p.view->isRestored());
    QCOMPARE(p.view->restoreFileName(), QDir(folder).filePath(fileName));
    if (type == 20) {
        // The subsidence step goes on a second after the resume.
        QVERIFY(!p.view->specialStepInProgress(0));
        QTRY_VERIFY(p.view->specialStepInProgress(0));
        QVERIFY(p.loading(0)->isConditionalStop());
    }
    // The records do not free the specimens the reader created for them, so the test does.
    delete record->specimen;
    delete secondRecord->specimen;
    for (const QString &name : {fileName, firstCompanion, secondCompanion})
        QFile::remove(QDir(folder).filePath(name));
}

void TestCompressionDoubleView::resumeShortensAndTargets()
{
    Panel p(20);
    const QString companion = QStringLiteral("shorten-template.xml");
    {
        Panel source(20);
        SteppedLoadingModel::Step timed = staticStep(100, StepCells::Duration);
        // Ten minutes for the step; the record below puts far more than that between the step's
        // start and the time of the break.
        timed.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 10, 0);
        source.staticModel(0)->addStep(timed);
        source.child<QComboBox>("cmb_secondCompressionType")->setCurrentIndex(1);
        KinematicLoadingModel *kinematic = source.kinematicModel(1);
        // The target is 1.0 with unit entry 0, millimetres, and the record says that 1.5
        // millimetres had been reached.
        kinematic->setData(kinematic->index(0, 1), StepCells::weighted(0, 1.0));
        QVERIFY(writeText(QDir(m_dir.path()).filePath(companion), source.view->frameTemplate(0)));
        QVERIFY(writeText(QDir(m_dir.path()).filePath(QStringLiteral("second-") + companion),
                          source.view->frameTemplate(1)));
    }
    // Both records live on the stack and the first only points to the second, so the second must
    // stay alive for as long as the first is used.
    ExperimentManager::Experiment second;
    second.templateName = QStringLiteral("second-") + companion;
    second.state = 2;
    second.stabilisationType = 0;
    second.stabilisationParameter = 1.0;
    second.verticalDeform = Length::fromMillimeters(1.5);
    ExperimentManager::Experiment first;
    first.fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CD.xml");
    first.templateName = companion;
    first.state = 2;
    first.step = 0;
    first.stepBeginTime = 0.0;
    // The step began at 0 and the break came at 25, which is past the ten minutes of the step.
    // What is left must come out as 0 and not as a negative time.
    first.timeReal = 25.0;
    first.secondExperiment = &second;
    BoxRecorder boxes;
    p.view->setRestoredState(&first);
    // Overrun: the step has nothing left to run.
    QCOMPARE(p.staticModel(0)->step(0).duration.value(), 0.0);
    // Beyond the target: a last hundredth of a millimetre.
    WeightedValue target;
    QVERIFY(StepCells::readWeighted(p.kinematicModel(1)->data(p.kinematicModel(1)->index(0, 1)), &target));
    QCOMPARE(target.first, 0);
    // The target less the deformation reached is 1.0 - 1.5 = -0.5. A negative target would be
    // useless, so the smallest remainder of 0.01 is put in its place.
    QVERIFY(qFuzzyCompare(target.second, 0.01));
    QCOMPARE(p.view->nextStepTarget(1), 3);

    // A step the table does not hold is a restore error.
    Panel outside(20);
    // The template holds a single step, so index 5 lies outside it, and the resume reports an
    // error instead of going on with some other step.
    first.step = 5;
    first.secondExperiment = nullptr;
    outside.view->setRestoredState(&first);
    QVERIFY(outside.view->restoreStateError());
}

void TestCompressionDoubleView::resumeWithoutSecondFrame()
{
    Panel source(20);
    const QString companion = QStringLiteral("absent-template.xml");
    QVERIFY(writeText(QDir(m_dir.path()).filePath(companion), source.view->frameTemplate(0)));
    ExperimentManager::Experiment second;
    // There is no such file on disk. The instrument has no second frame, so its absence must not
    // count as an error.
    second.templateName = QStringLiteral("missing-secondTemplate.xml");
    second.state = 2;
    ExperimentManager::Experiment first;
    first.fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CD.xml");
    first.templateName = companion;
    first.state = 1;
    first.operationIndex = 0;
    first.secondExperiment = &second;
    Panel p(20, 2);
    BoxRecorder boxes;
    p.view->setRestoredState(&first);
    QVERIFY(!p.view->restoreStateError());
    QVERIFY(!p.view->templateErrorSecond());
    // The record says that the second frame was loading, but a frame that does not exist stays
    // finished whatever the record holds.
    QCOMPARE(int(p.experiment->stateSecond()), int(State::Finished));
    // The companion of the absent frame is its own, never the first's.
    QVERIFY(p.view->companionName(1).endsWith(QStringLiteral("-secondTemplate.xml")));
}

void TestCompressionDoubleView::resumeSwellingKeepsItsTarget()
{
    Panel source(20);
    source.box("chkSwellingFirst")->setChecked(true);
    source.deformModel(0)->addStep(DeformModel::Step());
    source.deformModel(0)->addStep(DeformModel::Step());
    const QString companion = QStringLiteral("swelling-template.xml");
    QVERIFY(writeText(QDir(m_dir.path()).filePath(companion), source.view->frameTemplate(0)));
    // The two values are the break before any swelling step, recorded as -1, and the break in the
    // second step, recorded as 1. A new panel is built for each, so the first resume cannot help
    // the second.
    for (int written : {0, 2}) {
        ExperimentManager::Experiment first;
        first.fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CD.xml");
        first.templateName = companion;
        first.state = 1;
        first.operationIndex = CompressionDoubleExperiment::Swelling;
        first.initialStep = written - 1;
        Panel p(20);
        BoxRecorder boxes;
        p.view->setRestoredState(&first);
        QCOMPARE(p.view->nextStepTarget(0), 0);
        // The swelling operation takes over the recorded step as it is: -1 stays -1 and 1 stays 1.
        // The loading step in restoreRoundTrip() is handled differently and comes back one lower.
        QCOMPARE(p.experiment->firstDeformOperation()->currentStep(), written == 0 ? -1 : 1);
    }
}

// The first frame had finished (its companion gone) while the second ran:
// the second resumes, and no message complains about the first.
void TestCompressionDoubleView::resumeAfterTheFirstFrameFinished()
{
    Panel source(20);
    source.child<QComboBox>("cmb_secondCompressionType")->setCurrentIndex(1);
    const QString companion = QStringLiteral("running-secondTemplate.xml");
    QVERIFY(writeText(QDir(m_dir.path()).filePath(companion), source.view->frameTemplate(1)));
    ExperimentManager::Experiment second;
    second.templateName = companion;
    second.state = 1;
    second.operationIndex = 0;
    ExperimentManager::Experiment first;
    first.fileName = QStringLiteral("INSTR1@ttyUSB0-2026-12-01-10-00-00-CD.xml");
    // No file of this name exists. For a frame still running that would be an error, but the state
    // set below marks the first frame as finished.
    first.templateName = QStringLiteral("gone-template.xml");
    first.state = 4;
    first.secondExperiment = &second;
    Panel p(20);
    BoxRecorder boxes;
    p.view->setRestoredState(&first);
    // Searches the view's own children as well, so a message box opened without waiting for an
    // answer would be found too.
    QVERIFY(p.view->findChildren<QMessageBox *>().isEmpty());
    QVERIFY(!p.view->templateError());
    QCOMPARE(p.view->compressionType(1), 1);
    // The source panel is still alive, so its template can be compared directly with that of the
    // resumed frame.
    QCOMPARE(p.view->frameTemplate(1), source.view->frameTemplate(1));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestCompressionDoubleView)
#include "tst_compressiondoubleview.moc"
