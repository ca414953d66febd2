// Renders the compression panel of each test type, with a programme, the
// consolidation and compaction stage panels idle, running and finished, the
// deviator stage panel in its soil and rock layouts and the rock triaxial
// panel, to PNG files for a visual check (not a test case). Run it under a display, for
// example:
//   xvfb-run -a -s "-screen 0 1280x900x24" build/tests/views/views_shots <output folder>

#include "AbstractCompressionExperiment.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationExperimentAltView.h"
#include "ConsolidationExperimentView.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "ExperimentControlWidget.h"
#include "ProcessVariables.h"
#include "SteppedModelEditor.h"
#include "TriaxialExperiments.h"
#include "TriaxialRockyShearExperimentView.h"
#include "TriaxialShearExperimentView.h"
#include "CompressionExperimentView.h"
#include "ExperimentData.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "OperationRig.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "Resources.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "WidgetShot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QTabWidget>

using namespace Measurements;

namespace {

// A curve rising over ten minutes, so the plots show something.
void fillCurves(Logger *logger, const QStringList &names)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
    logger->setStartTime(start);
    for (int i = 0; i <= 60; ++i) {
        for (const QString &name : names) {
            if (logger->curve(name))
                logger->addPoint(name, 0.001 * i * i / 36.0, start.addSecs(i * 10));
        }
    }
}

// About the room the panel gets in the maximised main window on a 1280 by
// 900 screen.
bool shoot(QWidget *view, const QString &path, int tab = 0)
{
    view->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
    view->resize(1256, 760);
    return TestSupport::saveWidgetShot(view, path, 300);
}

// A stage panel idle, then running its second step with readouts and log
// lines, then finished, each shot to <name>-<state>.png.
template <typename View>
bool shootStage(View *view, AbstractExperiment *experiment, ProcessVariables *pv, const QString &base, int tab)
{
    bool ok = shoot(view, base + "-idle.png", tab);
    emit experiment->started();
    auto *control = view->template findChild<ExperimentControlWidget *>(QStringLiteral("wgtExperimentControl"));
    view->template findChild<SteppedModelEditor *>(QStringLiteral("wgtModelEditor"))->setStepHighlighted(1);
    emit pv->cellPressureChanged(Pressure::fromKilopascals(100.0));
    emit pv->porePressureChanged(Pressure::fromKilopascals(12.0));
    emit pv->verticalPressureChanged(Pressure::fromKilopascals(101.0));
    emit pv->volumeChanged(Volume::fromCubicCentimeters(-1.37));
    Logger *logger = experiment->logger();
    logger->info(QStringLiteral("Ступень всестороннего давления 2 ..."));
    logger->info(QStringLiteral("Установка всестороннего давления 100 кПа ..."));
    ok &= shoot(view, base + "-running.png", tab);
    emit experiment->finished();
    control->setFinishedMode();
    ok &= shoot(view, base + "-finished.png", tab);
    return ok;
}

// The readouts of a deviator loading under way.
void showDeviatorValues(ProcessVariables *pv, Logger *logger)
{
    emit pv->verticalPressureChanged(Pressure::fromKilopascals(412.0));
    emit pv->cellPressureChanged(Pressure::fromKilopascals(300.0));
    emit pv->porePressureChanged(Pressure::fromKilopascals(96.0));
    emit pv->porePressureAuxChanged(Pressure::fromKilopascals(4.0));
    emit pv->verticalDeformChanged(Length::fromMillimeters(1.274));
    emit pv->volumeChanged(Volume::fromCubicCentimeters(-2.41));
    logger->info(QStringLiteral("Девиаторное нагружение 2.00 мм/мин ..."));
}

const QStringList DeviatorCurves{"VerticalDeformRelative", "VerticalPressure", "VerticalDeformRelativeSummary",
                                 "VerticalPressureSummary", "PorePressure", "CellVolume"};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Resources::init();
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    app.setStyleSheet(Resources::styleSheet());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(out);
    bool ok = true;
    const QStringList curves{"VerticalDeformRelative", "VerticalPressure", "Epsilon3"};

    {
        OperationRig rig([](InstrumentConfig *config) { config->chamber.triaxialChamberType = 2; });
        CompressionStaticExperiment experiment(rig.pv.get());
        CompressionExperimentView view(&experiment, &rig.json, nullptr);
        SteppedLoadingModel *model = experiment.staticCompressionOperation()->model();
        for (double kpa : {12.5, 25.0, 50.0, 100.0}) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(kpa);
            step.criterion = kpa < 50 ? StepCells::Duration : StepCells::Stabilisation;
            model->addStep(step);
        }
        view.findChild<QCheckBox *>(QStringLiteral("chkAdjust"))->setChecked(true);
        fillCurves(experiment.logger(), curves);
        ok &= shoot(&view, out + "/compression-static.png");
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
        CompressionStaticExperiment experiment(rig.pv.get());
        CompressionExperimentView view(&experiment, &rig.json, nullptr);
        view.show();
        if (QMessageBox *box = view.findChild<QMessageBox *>())
            ok &= TestSupport::saveWidgetShot(box, out + "/compression-chamber-warning.png", 300);
        else
            ok = false;
    }
    {
        OperationRig rig;
        TriaxialConsolidationExperiment experiment(rig.pv.get());
        ConsolidationExperimentView view(&experiment, &rig.json, nullptr);
        view.setStageEnabled(true);
        ConsolidationModel *model = experiment.consolidationOperation()->model();
        for (double kpa : {50.0, 100.0, 200.0}) {
            ConsolidationModel::Step step;
            step.cellPressure = Pressure::fromKilopascals(kpa);
            model->addStep(step);
        }
        fillCurves(experiment.logger(), {"CellVolumeRelative", "CellPressure"});
        ok &= shootStage(&view, &experiment, rig.pv.get(), out + "/consolidation", 0);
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
            step.cellPressure = Pressure::fromKilopascals(50.0 * (criterion + 1));
            step.criterion = criterion;
            step.duration = TimeInterval::fromHoursMinutesSeconds(26, 0, 0);
            model->addStep(step);
        }
        fillCurves(experiment.logger(), {"CellVolumeRelative", "CellPressure"});
        ok &= shootStage(&view, &experiment, rig.pv.get(), out + "/compaction", 1);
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
        view.findChild<QComboBox *>(QStringLiteral("cmbShearType"))->setCurrentIndex(2);
        SteppedLoadingModel *model = experiment.staticLoadingOperation()->model();
        for (double kpa : {100.0, 200.0, 400.0}) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(kpa);
            step.criterion = kpa < 400 ? StepCells::Duration : StepCells::Stabilisation;
            model->addStep(step);
        }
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
    return ok ? 0 : 1;
}
