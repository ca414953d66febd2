// Renders the compression panel of each test type, with a programme, the
// double compression panel's two frames and its one-frame form, the
// direct-shear panels of both variants in the middle of a run, the
// consolidation and compaction stage panels idle, running and finished, the
// saturation stage panel running, the deviator stage panel in its soil and
// rock layouts and the rock triaxial panel, and the "Консолидация" tab of
// each panel that has one, to PNG files for a visual check (not a test
// case). Run it under a display, for example:
//   xvfb-run -a -s "-screen 0 1280x900x24" build/tests/views/views_shots <output folder>

#include "AbstractCompressionExperiment.h"
#include "AbstractShearExperiment.h"
#include "AdvancedSaturationModel.h"
#include "AdvancedSaturationOperation.h"
#include "CommonOnlineWidget.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "CompressionExperimentView.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationExperimentAltView.h"
#include "ConsolidationExperimentView.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "ExperimentControlWidget.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "OperationRig.h"
#include "ProcessVariables.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "Resources.h"
#include "SaturationExperimentView.h"
#include "SettingsManager.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"
#include "SimpleSaturationOperation.h"
#include "SimulatedInstrument.h"
#include "StaticCompressionOperation.h"
#include "StaticShearOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "SteppedPressuriseModel.h"
#include "TriaxialExperiments.h"
#include "TriaxialRockyShearExperimentView.h"
#include "TriaxialAutoExperimentView.h"
#include "TriaxialShearExperimentView.h"
#include "WidgetShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>

using namespace Measurements;

namespace {

// A curve rising over ten minutes, so the plots show something.
void fillCurves(Logger *logger, const QStringList &names)
{
    // The time axis starts 600 seconds back, and the loop below adds 61 points 10 seconds apart,
    // so the last one (i = 60) falls at the present moment and no point lies in the future.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
    // The start time is given to the logger before any point, with the same value that the points'
    // own times are counted from, so elapsed times run from 0 to 600 seconds.
    logger->setStartTime(start);
    for (int i = 0; i <= 60; ++i) {
        for (const QString &name : names) {
            // A name the logger has no curve for is skipped, which lets one list serve several
            // experiments. The value grows with the square of the index: i = 30 gives 0.025 and i
            // = 60 gives 0.1.
            if (logger->curve(name))
                logger->addPoint(name, 0.001 * i * i / 36.0, start.addSecs(i * 10));
        }
    }
}

// About the room the panel gets in the maximised main window on a 1280 by
// 900 screen.
bool shoot(QWidget *view, const QString &path, int tab = 0)
{
    // The view must hold a QTabWidget with the object name "tabWidget", since the pointer is used
    // without a check. The page is switched before the resize and the shot, so the picture shows
    // the page asked for.
    view->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
    view->resize(1256, 760);
    return TestSupport::saveWidgetShot(view, path, 300);
}

// The panel with its "Консолидация" tab in front (and the tabs that hold it),
// at the room the panel has in the main window on a 1280 by 900 screen under
// a window manager's frame, title and task bars.
bool shootConsolidationTab(QWidget *view, const QString &path)
{
    // A view without this widget makes the function return false, which the caller folds into the
    // exit code, so a panel that loses the tab fails the run and does not quietly drop a picture.
    auto *common = view->findChild<CommonOnlineWidget *>();
    if (!common)
        return false;
    // Pairs of a tab widget and the page of it that leads to the wanted widget, kept outermost
    // first.
    QList<QPair<QTabWidget *, QWidget *>> pages;
    // Climbs from the widget to the view's top. QTabWidget keeps its pages inside an internal
    // QStackedWidget, so a page is recognised by a stack as its parent and a tab widget as its
    // grandparent; a stack that stands alone gives a null pointer and is passed over. Prepending
    // turns the inside-out climb into outside-in order.
    for (QWidget *page = common; page && page->parentWidget(); page = page->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
        if (auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr)
            pages.prepend({tabs, page});
    }
    // Tabs may be nested, so bringing the page to the front takes a switch at each level found
    // above. The tab widgets stay on these pages afterwards, which matters to a caller that takes
    // more shots of the same view.
    for (const auto &page : pages)
        page.first->setCurrentWidget(page.second);
    view->resize(1244, 708);
    return TestSupport::saveWidgetShot(view, path, 300);
}

// A stage panel idle, then running its second step with readouts and log
// lines, then finished, each shot to <name>-<state>.png.
template <typename View>
bool shootStage(View *view, AbstractExperiment *experiment, ProcessVariables *pv, const QString &base, int tab)
{
    // The idle shot has to come first, because the signals emitted below change the panel for
    // good; the three states are taken from one view in sequence.
    bool ok = shoot(view, base + "-idle.png", tab);
    // Emitting the signal by hand only runs the slots connected to it. The panel goes through its
    // reaction to a start while this function itself starts no operation.
    emit experiment->started();
    // View is a template parameter, so the compiler needs the word "template" before findChild to
    // read the angle bracket as the start of a type argument.
    auto *control = view->template findChild<ExperimentControlWidget *>(QStringLiteral("wgtExperimentControl"));
    // Rows count from 0, so index 1 is the second step, the one the log lines below announce with
    // 100 kPa.
    view->template findChild<SteppedModelEditor *>(QStringLiteral("wgtModelEditor"))->setStepHighlighted(1);
    // The readouts are fed through the signals of the process variables, so pv must be the object
    // that the view was built to listen to.
    emit pv->cellPressureChanged(Pressure::fromKilopascals(100.0));
    emit pv->porePressureChanged(Pressure::fromKilopascals(12.0));
    emit pv->verticalPressureChanged(Pressure::fromKilopascals(101.0));
    emit pv->volumeChanged(Volume::fromCubicCentimeters(-1.37));
    Logger *logger = experiment->logger();
    logger->info(QStringLiteral("Ступень всестороннего давления 2 ..."));
    logger->info(QStringLiteral("Установка всестороннего давления 100 кПа ..."));
    // The &= operator does not short-circuit: the call is made even when an earlier shot failed,
    // so one bad picture does not suppress the rest.
    ok &= shoot(view, base + "-running.png", tab);
    // The end is shown in two parts: the signal for whatever is connected to it, then the control
    // widget's finished mode, set directly here. Both come before the last shot.
    emit experiment->finished();
    control->setFinishedMode();
    ok &= shoot(view, base + "-finished.png", tab);
    return ok;
}

// A direct-shear panel with a programme, shearing at its second step: the
// readouts, the highlighted rows and the run's messages.
bool shootShear(ShearPanel *view, ExperimentSequencer *experiment, ProcessVariables *pv, const QString &path, int tab)
{
    // The restore file the started run writes.
    static QTemporaryDir restore;
    // The folder is static, so it is created at the first call, shared by the later ones and
    // removed only at program exit. The path must be set before started is emitted, as that is
    // when the restore file is written.
    SettingsManager::instance().setRestorePath(restore.path());
    // Main operation 0 has to be the static vertical load, as the cast's result is used without a
    // check.
    auto *vertical = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(0));
    for (double kpa : {25.0, 50.0, 100.0}) {
        SteppedLoadingModel::Step step;
        step.pressure = Pressure::fromKilopascals(kpa);
        step.criterion = StepCells::Duration;
        step.duration = TimeLongInterval::fromMinutes(30);
        vertical->model()->addStep(step);
    }
    // The cast tells the two kinds of shear apart: for the kinematic test it gives null, so no
    // steps are added and its panel is not searched for the static shear editor.
    if (auto *shear = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(view->shearIndex()))) {
        for (double kpa : {10.0, 20.0, 30.0, 40.0}) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(kpa);
            step.criterion = StepCells::Stabilisation;
            shear->model()->addStep(step);
        }
        // Index 1 is the 20 kPa row, in line with the 19.6 kPa readout and the last log message
        // below.
        view->findChild<SteppedModelEditor *>(QStringLiteral("wgtStaticEditor"))->setStepHighlighted(1);
    }
    // Index 2 is the last of the three vertical steps, 100 kPa: during the shear the vertical load
    // stands at its final pressure, and the readout below says the same.
    view->findChild<SteppedModelEditor *>(QStringLiteral("wgtStaticEditorLoad"))->setStepHighlighted(2);
    fillCurves(experiment->logger(), {"VerticalDeform", "VerticalDeformRelative", "ShearDeform",
                                      "ShearDeformRelative", "ShearPressure"});
    // By now the programme and curves are in place, so the slots connected to the signal find a
    // complete test, including those that write the restore file.
    emit experiment->started();
    view->disableExperimentUI();
    // Readings are sent after the start, so that they are the last thing to reach the panel before
    // the picture.
    emit pv->verticalPressureChanged(Pressure::fromKilopascals(100.0));
    emit pv->verticalDeformChanged(Length::fromMillimeters(0.412));
    emit pv->shearPressureChanged(Pressure::fromKilopascals(19.6));
    emit pv->shearDeformChanged(Length::fromMillimeters(1.275));
    Logger *logger = experiment->logger();
    logger->info(QStringLiteral("Установка ступени давления 100 кПа..."));
    logger->info(QStringLiteral("Установка ступени давления 20 кПа..."));
    return shoot(view, path, tab);
}

// The readouts of a deviator loading under way.
void showDeviatorValues(ProcessVariables *pv, Logger *logger)
{
    // Sends one consistent set of readings through the signals alone. A view shows them only if it
    // was built on this same pv, and the log line reaches only the logger passed in, so both must
    // belong to the experiment being shot.
    emit pv->verticalPressureChanged(Pressure::fromKilopascals(412.0));
    emit pv->cellPressureChanged(Pressure::fromKilopascals(300.0));
    emit pv->porePressureChanged(Pressure::fromKilopascals(96.0));
    emit pv->porePressureAuxChanged(Pressure::fromKilopascals(4.0));
    emit pv->verticalDeformChanged(Length::fromMillimeters(1.274));
    emit pv->volumeChanged(Volume::fromCubicCentimeters(-2.41));
    logger->info(QStringLiteral("Девиаторное нагружение 2.00 мм/мин ..."));
}

// One list for the soil and rock deviator panels alike; fillCurves leaves out the names a given
// logger does not have.
const QStringList DeviatorCurves{"VerticalDeformRelative", "VerticalPressure", "VerticalDeformRelativeSummary",
                                 "VerticalPressureSummary", "PorePressure", "CellVolume"};

} // namespace

// Each picture or group of pictures has a block of its own, which declares the rig, then the
// experiment, then the view. Destruction runs in reverse, so the view goes before the experiment
// it points to, and the experiment before the rig's instrument and process variables. Keep that
// order in new blocks. Results gather in ok, so a failed shot does not stop the later ones.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Resources are initialised before the style sheet is fetched from them, and the sheet is
    // applied before the first widget exists, so it covers all the panels.
    Resources::init();
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    app.setStyleSheet(Resources::styleSheet());
    // Without an argument the pictures go to "shots" under the current directory. mkpath also
    // creates missing parent folders and accepts a folder that is already there.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(out);
    bool ok = true;
    // Shared by the three compression blocks that follow.
    const QStringList curves{"VerticalDeformRelative", "VerticalPressure", "Epsilon3"};

    {
        // The callback adjusts the instrument's configuration for this rig. The chamber type
        // matters to the picture: with type 0, set in a later block, the panel puts a warning box
        // over itself.
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        CompressionStaticExperiment experiment(rig.pv.get());
        CompressionExperimentView view(&experiment, &rig.json, nullptr);
        SteppedLoadingModel *model = experiment.staticCompressionOperation()->model();
        for (double kpa : {12.5, 25.0, 50.0, 100.0}) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(kpa);
            // Splits the programme so that both criteria appear in the table: 12.5 and 25 kPa end
            // by duration, 50 and 100 kPa by stabilisation.
            step.criterion = kpa < 50 ? StepCells::Duration : StepCells::Stabilisation;
            model->addStep(step);
        }
        // setChecked emits toggled when the state changes, but not clicked, so only slots on
        // toggled react to this.
        view.findChild<QCheckBox *>(QStringLiteral("chkAdjust"))->setChecked(true);
        fillCurves(experiment.logger(), curves);
        ok &= shoot(&view, out + "/compression-static.png");
        // Taken second because it switches the tabs and shrinks the view that the shot above uses.
        ok &= shootConsolidationTab(&view, out + "/compression-static-consolidation.png");
    }
    {
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        CompressionKinematicExperiment experiment(rig.pv.get());
        CompressionExperimentView view(&experiment, &rig.json, nullptr);
        fillCurves(experiment.logger(), curves);
        ok &= shoot(&view, out + "/compression-kinematic.png", 1);
    }
    {
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        CompressionRelaxationExperiment experiment(rig.pv.get());
        CompressionExperimentView view(&experiment, &rig.json, nullptr);
        RelaxationCompressionOperation *operation = experiment.relaxationCompressionOperation();
        operation->maxPressureModel()->setValue(600);
        operation->subsidencePressureModel()->setValue(300);
        for (double mm : {0.02, 0.02, 0.05}) {
            RelaxationLoadingModel::Step step;
            step.deformation = Length::fromMillimeters(mm);
            step.criterion = StepCells::Duration;
            // 26 hours runs past a full day, so the picture also shows how the table writes such a
            // duration.
            step.duration = TimeInterval::fromHoursMinutesSeconds(26, 0, 0);
            operation->model()->addStep(step);
        }
        view.findChild<QCheckBox *>(QStringLiteral("chkSubsidence"))->setChecked(true);
        fillCurves(experiment.logger(), curves);
        ok &= shoot(&view, out + "/compression-relaxation.png", 1);
    }
    {
        // A triaxial chamber configured: the non-modal warning over the panel.
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 0; });
        // The experiment and view are built as in the ordinary static block; the chamber type
        // alone brings up the box.
        CompressionStaticExperiment experiment(rig.pv.get());
        CompressionExperimentView view(&experiment, &rig.json, nullptr);
        // The view is shown first and the box looked for afterwards. Since the box is not modal,
        // control comes back here, and findChild finds it as a descendant of the view. If no box
        // turns up, the run counts as failed.
        view.show();
        if (QMessageBox *box = view.findChild<QMessageBox *>())
            ok &= TestSupport::saveWidgetShot(box, out + "/compression-chamber-warning.png", 300);
        else
            ok = false;
    }
    {
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        StaticShearExperiment experiment(rig.pv.get());
        ShearExperimentView view(&experiment, &rig.json, nullptr);
        ok &= shootShear(&view, &experiment, rig.pv.get(), out + "/shear-static.png", 0);
        ok &= shootConsolidationTab(&view, out + "/shear-static-consolidation.png");
        // shootShear leaves the experiment in its started state, so it is stopped once the last
        // shot is done, while the view is still alive.
        experiment.stop();
    }
    {
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        KinematicShearExperimentM1 experiment(rig.instrument.get(), &rig.specimen);
        ShearExperimentViewM1 view(&experiment, &rig.json, nullptr);
        // This experiment is built from the instrument and specimen and is not handed rig.pv. The
        // readings must therefore go through the process variables it supplies itself, or they
        // would not reach its panel.
        ok &= shootShear(&view, &experiment, experiment.processVariables(), out + "/shear-kinematic-m1.png", 2);
        experiment.stop();
    }
    {
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        StaticShearExperimentM1 experiment(rig.instrument.get(), &rig.specimen);
        ShearExperimentViewM1 view(&experiment, &rig.json, nullptr);
        ok &= shootShear(&view, &experiment, experiment.processVariables(), out + "/shear-static-m1.png", 3);
        experiment.stop();
    }
    {
        OperationRig rig;
        TriaxialConsolidationExperiment experiment(rig.pv.get());
        ConsolidationExperimentView view(&experiment, &rig.json, nullptr);
        view.setStageEnabled(true);
        ConsolidationModel *model = experiment.consolidationOperation()->model();
        // Only the cell pressure is set; the other fields of a step keep their defaults.
        for (double kpa : {50.0, 100.0, 200.0}) {
            ConsolidationModel::Step step;
            step.cellPressure = Pressure::fromKilopascals(kpa);
            model->addStep(step);
        }
        fillCurves(experiment.logger(), {"CellVolumeRelative", "CellPressure"});
        ok &= shootStage(&view, &experiment, rig.pv.get(), out + "/consolidation", 0);
        // shootStage has already taken the panel to its finished state, so that is the state this
        // tab is shown in.
        ok &= shootConsolidationTab(&view, out + "/consolidation-tab.png");
    }
    {
        // The anisotropic type with its four rows.
        OperationRig rig;
        TriaxialConsolidationExperiment experiment(rig.pv.get());
        ConsolidationExperimentView view(&experiment, &rig.json, nullptr);
        view.setConsolidationType(1);
        ok &= shoot(&view, out + "/consolidation-anisotropic.png");
    }
    {
        OperationRig rig;
        TriaxialConsolidationAltExperiment experiment(rig.pv.get());
        ConsolidationExperimentAltView view(&experiment, &rig.json, nullptr);
        view.setStageEnabled(true);
        ConsolidationAltModel *model = experiment.consolidationAltOperation()->model();
        for (int criterion : {StepCells::Manual, StepCells::Duration, StepCells::Stabilisation}) {
            ConsolidationAltModel::Step step;
            // The pressure is computed from the criterion's integer value and not from its place
            // in the loop: a constant equal to 1 gives 100 kPa. Renumbering the constants would
            // change the pressures in the picture.
            step.cellPressure = Pressure::fromKilopascals(50.0 * (criterion + 1));
            step.criterion = criterion;
            // The duration is set whatever the criterion, including on steps that do not end by
            // time.
            step.duration = TimeInterval::fromHoursMinutesSeconds(26, 0, 0);
            model->addStep(step);
        }
        fillCurves(experiment.logger(), {"CellVolumeRelative", "CellPressure"});
        ok &= shootStage(&view, &experiment, rig.pv.get(), out + "/compaction", 1);
    }
    {
        // The double compression frame (model 5): both frames idle, running
        // and finished, then the one-frame panel of any other model.
        OperationRig rig([](InstrumentConfig *config) {
            SimulatedInstrument::putSecondUnitOnSecondAxis(config);
            config->chamber.triaxialChamberType = 2;
        });
        // The model is set before the experiment and view are built, because the panel picks its
        // two-frame or one-frame form from it.
        rig.instrument->setType(5);
        // The experiment gets pointers to both specimens, so they are declared before it and
        // outlive it.
        Specimen first;
        Specimen second;
        CompressionDoubleExperiment experiment(rig.instrument.get(), &first, &second, &rig.json);
        // The type of the whole test and those of the two frames are set separately, and before
        // the view is built on the experiment.
        experiment.setExperimentType(20);
        experiment.setExperimentTypeFirst(20);
        experiment.setExperimentTypeSecond(20);
        CompressionDoubleExperimentView view(&experiment, 1, &rig.json, nullptr);
        // Both frames get the same four steps, so differences between their pages come from the
        // readings and ticks and not from the programme.
        for (StaticLoadingOperation *operation : {experiment.firstLoadingOperation(), experiment.secondLoadingOperation()}) {
            for (double kpa : {25.0, 50.0, 100.0, 200.0}) {
                SteppedLoadingModel::Step step;
                step.pressure = Pressure::fromKilopascals(kpa);
                step.criterion = StepCells::Stabilisation;
                step.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
                operation->model()->addStep(step);
            }
        }
        view.findChild<QCheckBox *>(QStringLiteral("chkSubsidenceFirst"))->setChecked(true);
        auto *tabs = view.findChild<QTabWidget *>(QStringLiteral("tabCompression"));
        // Takes one shot for each page of the outer tabs, numbered from 1, so the idle state gives
        // double-idle-1.png, double-idle-2.png and so on. It sets the page and size itself each
        // time and does not rely on what the previous shot left.
        auto shootDouble = [&](const QString &name) {
            bool shot = true;
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                view.resize(1256, 760);
                shot &= TestSupport::saveWidgetShot(&view, out + QStringLiteral("/double-%1-%2.png").arg(name).arg(tab + 1), 300);
            }
            return shot;
        };
        ok &= shootDouble(QStringLiteral("idle"));
        // The state is changed before the signal goes out, so a slot that asks for the state
        // during started already gets Running. The second frame has its own state and signal and
        // is taken through the same pair of steps.
        experiment.setState(ExperimentChain::State::Running);
        emit experiment.started();
        experiment.setStateSecond(ExperimentChain::State::Running);
        emit experiment.startedSecond();
        fillCurves(experiment.logger(), {"VerticalDeformRelative", "VerticalPressureSummary", "VerticalDeformRelativeSummary"});
        fillCurves(experiment.loggerSecond(), {"VerticalDeformRelative", "VerticalPressureSummary", "VerticalDeformRelativeSummary"});
        emit experiment.processVariables()->verticalPressureChanged(Pressure::fromKilopascals(50.0));
        emit experiment.processVariables()->verticalDeformChanged(Length::fromMillimeters(0.412));
        // The second frame's load and deformation travel on the shear signals of its own process
        // variables, while the first frame uses the vertical ones. Swapping them would leave the
        // second frame's readouts unfed.
        emit experiment.processVariablesSecond()->shearPressureChanged(Pressure::fromKilopascals(100.0));
        emit experiment.processVariablesSecond()->shearDeformChanged(Length::fromMillimeters(0.735));
        experiment.logger()->info(QStringLiteral("Ступень нагружения 2..."));
        experiment.loggerSecond()->info(QStringLiteral("Ступень нагружения 3..."));
        ok &= shootDouble(QStringLiteral("running"));
        // This leaves the tab widgets around that page switched to it. shootDouble restores the
        // size and the "tabCompression" page, but not tabs nested deeper.
        ok &= shootConsolidationTab(&view, out + "/double-running-consolidation.png");
        experiment.setState(ExperimentChain::State::Finished);
        emit experiment.finished();
        experiment.setStateSecond(ExperimentChain::State::Finished);
        emit experiment.finishedSecond();
        ok &= shootDouble(QStringLiteral("finished"));
    }
    {
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        Specimen first;
        Specimen second;
        // No model is set on this rig's instrument, unlike in the block above, which is what gives
        // the one-frame form.
        CompressionDoubleExperiment experiment(rig.instrument.get(), &first, &second, &rig.json);
        experiment.setExperimentType(21);
        experiment.setExperimentTypeFirst(21);
        experiment.setExperimentTypeSecond(21);
        CompressionDoubleExperimentView view(&experiment, 1, &rig.json, nullptr);
        view.resize(1256, 760);
        ok &= TestSupport::saveWidgetShot(&view, out + "/double-one-frame.png", 300);
    }
    {
        // The saturation stage in its second cell-pressure step, B fitted
        // over three summary points, the back pressure set up as well.
        OperationRig rig;
        TriaxialSaturationExperiment experiment(rig.pv.get());
        SaturationExperimentView view(&experiment, &rig.json, nullptr);
        view.setStageEnabled(true);
        SteppedPressuriseModel *simple = experiment.simpleSaturationOperation()->model();
        for (double kpa : {50.0, 100.0, 150.0}) {
            SteppedPressuriseModel::Step step;
            step.cellPressure = Pressure::fromKilopascals(kpa);
            // The first two steps, 50 and 100 kPa, end by duration and the 150 kPa one by
            // stabilisation.
            step.criterion = kpa < 150 ? StepCells::Duration : StepCells::Stabilisation;
            simple->addStep(step);
        }
        view.setAdvancedSaturation(true);
        AdvancedSaturationModel *advanced = experiment.advancedSaturationOperation()->model();
        // These steps carry two pressures: the cell pressure and a difference of 20 kPa, the same
        // at both levels.
        for (double kpa : {300.0, 400.0}) {
            AdvancedSaturationModel::Step step;
            step.cellPressure = Pressure::fromKilopascals(kpa);
            step.diffPressure = Pressure::fromKilopascals(20.0);
            advanced->addStep(step);
        }
        view.findChild<QCheckBox *>(QStringLiteral("chkEnableCustomBigB"))->setChecked(true);
        Logger *logger = experiment.logger();
        // 37 points 5 seconds apart cover exactly the 180 seconds up to now.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-180);
        logger->setStartTime(start);
        // Three minutes of steps of 50 and 100 kPa, the pore pressure following.
        for (int i = 0; i <= 36; ++i) {
            // Two ramps of four samples (20 seconds), each followed by a hold. i = 2 gives 25 kPa
            // and i = 4 to 18 gives 50; the second ramp passes 75 at i = 20 and holds 100 from i =
            // 22. std::min caps each ramp at its step's pressure.
            const double cell = i < 18 ? 50.0 * std::min(1.0, i / 4.0) : 50.0 + 50.0 * std::min(1.0, (i - 18) / 4.0);
            logger->addPoint(QStringLiteral("CellPressure"), cell, start.addSecs(i * 5));
            // The pore pressure follows a line of slope 0.97 with an offset of 1.5 kPa, so a cell
            // pressure of 50 gives 50.0 and one of 100 gives 98.5. The summary points, the
            // readouts and the B value below are taken from this line; change them together.
            logger->addPoint(QStringLiteral("PorePressure"), 0.97 * cell + 1.5, start.addSecs(i * 5));
        }
        // The pairs lie exactly on that line. Cell and pore values go to two curves in the same
        // order, so points of equal index belong together; their shared time carries no meaning.
        for (const auto &point : {qMakePair(0.0, 1.5), qMakePair(50.0, 50.0), qMakePair(100.0, 98.5)}) {
            logger->addPoint(QStringLiteral("CellPressureSummary"), point.first, start);
            logger->addPoint(QStringLiteral("PorePressureSummary"), point.second, start);
        }
        // The two ends of the fitted line: at 0.1 kPa it gives 0.097 + 1.5, rounded to 1.6, and at
        // 100 kPa it gives 98.5.
        for (const auto &point : {qMakePair(0.1, 1.6), qMakePair(100.0, 98.5)}) {
            logger->addPoint(QStringLiteral("BetaCoordinatesX"), point.first, start);
            logger->addPoint(QStringLiteral("BetaCoordinatesY"), point.second, start);
        }
        emit experiment.started();
        view.findChild<SteppedModelEditor *>(QStringLiteral("wgtStepEditor"))->setStepHighlighted(1);
        emit rig.pv->cellPressureChanged(Pressure::fromKilopascals(100.0));
        emit rig.pv->porePressureChanged(Pressure::fromKilopascals(98.5));
        emit rig.pv->verticalPressureChanged(Pressure::fromKilopascals(0.4));
        emit rig.pv->volumeChanged(Volume::fromCubicCentimeters(-0.42));
        // The operation does not run here, so its result signal is emitted by hand with the slope
        // used for the points above.
        emit experiment.simpleSaturationOperation()->betaRecalculated(0.97);
        logger->info(QStringLiteral("Ступень всестороннего давления 2 ..."));
        logger->info(QStringLiteral("Установка всестороннего давления 100 кПа ..."));
        logger->info(QStringLiteral("Установка ступени всестороннего давления 2 выполнена"));
        ok &= shoot(&view, out + "/saturation-running.png", 2);
        // The same state on another page; nothing changes between the two shots but the tab.
        ok &= shoot(&view, out + "/saturation-running-pore.png", 1);
    }
    {
        // The deviator stage in the soil layout, kinematic, under way.
        OperationRig rig;
        TriaxialShearExperiment experiment(rig.pv.get());
        TriaxialShearExperimentView view(&experiment, &rig.json, nullptr);
        view.setStageEnabled(true);
        view.onDrainageTypeChanged(3);
        view.findChild<QCheckBox *>(QStringLiteral("chkAdjust"))->setChecked(true);
        fillCurves(experiment.logger(), DeviatorCurves);
        emit experiment.started();
        showDeviatorValues(rig.pv.get(), experiment.logger());
        ok &= shoot(&view, out + "/deviator-soil-kinematic.png");
    }
    {
        // The static loading with its steps and the additional step.
        OperationRig rig;
        TriaxialShearExperiment experiment(rig.pv.get());
        TriaxialShearExperimentView view(&experiment, &rig.json, nullptr);
        // The combo box entry is picked by position, so reordering its entries would change which
        // loading the picture shows.
        view.findChild<QComboBox *>(QStringLiteral("cmbShearType"))->setCurrentIndex(2);
        SteppedLoadingModel *model = experiment.staticLoadingOperation()->model();
        for (double kpa : {100.0, 200.0, 400.0}) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(kpa);
            step.criterion = kpa < 400 ? StepCells::Duration : StepCells::Stabilisation;
            model->addStep(step);
        }
        // No started signal follows, so the panel is shown as it is while the programme is being
        // set up.
        fillCurves(experiment.logger(), DeviatorCurves);
        ok &= shoot(&view, out + "/deviator-soil-static.png");
    }
    {
        // The rock layout of the stage.
        OperationRig rig;
        TriaxialShearExperiment experiment(rig.pv.get());
        TriaxialShearExperimentView view(&experiment, &rig.json, nullptr);
        view.setExperimentMode(1);
        view.findChild<QCheckBox *>(QStringLiteral("chkCustomCellPressure"))->setChecked(true);
        fillCurves(experiment.logger(), DeviatorCurves);
        // The readings are sent without a start, so the layout appears with values but not in its
        // running state.
        showDeviatorValues(rig.pv.get(), experiment.logger());
        ok &= shoot(&view, out + "/deviator-rock-layout.png");
    }
    {
        // The rock panel with its unloading row ticked.
        OperationRig rig;
        TriaxialRockyShearExperiment experiment(rig.pv.get());
        TriaxialRockyShearExperimentView view(&experiment, &rig.json, nullptr);
        view.findChild<QCheckBox *>(QStringLiteral("chkUnloading"))->setChecked(true);
        fillCurves(experiment.logger(), DeviatorCurves);
        showDeviatorValues(rig.pv.get(), experiment.logger());
        ok &= shoot(&view, out + "/rock.png");
    }
    {
        // The automatic triaxial panel mid-chain: saturation done, consolidation running.
        OperationRig rig;
        // As with the double compression panel, the instrument's type is set before the panel is
        // built; the rock block below uses another type to get the deviator stage alone.
        rig.instrument->setType(0);
        TriaxialAutoExperiment experiment(rig.pv.get());
        TriaxialAutoExperimentView view(&experiment, rig.pv.get(), &rig.json, nullptr);
        // The lookup uses the common base class QAbstractButton, so it works whichever kind of
        // button the panel uses for these stages.
        for (const char *name : {"chkSaturation", "chkConsolidation", "chkTriaxialShear"})
            view.findChild<QAbstractButton *>(QLatin1String(name))->setChecked(true);
        view.findChild<QComboBox *>(QStringLiteral("cmbExperimentMode"))->setCurrentIndex(1);
        // The stage experiments are not created here; they are found among the view's descendants,
        // so the signals below come from the very objects the panel holds.
        auto *saturation = view.findChild<TriaxialSaturationExperiment *>();
        auto *consolidation = view.findChild<TriaxialConsolidationExperiment *>();
        // The pair takes the panel through a whole saturation stage at once, and it has to come
        // before the consolidation stage is shown as started.
        emit saturation->started();
        emit saturation->finished();
        // The delayed start is called off before started is emitted by hand, so that the stage is
        // only shown as running and does not begin by itself while the shots are taken.
        consolidation->stopDelayedStart();
        emit consolidation->started();
        ok &= shoot(&view, out + "/triaxial-auto-mid-chain.png");
        ok &= shootConsolidationTab(&view, out + "/triaxial-auto-consolidation.png");
    }
    {
        // The automatic triaxial panel on a rock instrument: the deviator stage alone.
        OperationRig rig;
        rig.instrument->setType(12);
        TriaxialAutoExperiment experiment(rig.pv.get());
        TriaxialAutoExperimentView view(&experiment, rig.pv.get(), &rig.json, nullptr);
        ok &= shoot(&view, out + "/triaxial-auto-rock.png");
    }
    // Exit code 1 means that at least one picture failed or a widget it needed was not found; the
    // other pictures are still attempted.
    return ok ? 0 : 1;
}
