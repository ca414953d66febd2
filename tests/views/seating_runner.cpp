// A panel whose preparation seats the loading frame on its specimen, as a
// program of its own, for the test that kills it once the frame touches the
// specimen and resumes it: on the simulated board at <port>, data files in
// <data folder>, restore files in <restore folder>, a test of the type code
// (17 static compression, 20 double compression, its first frame, 65 and 66
// the shear tests, 67 and 68 their second variant on the instrument of model 4) whose vertical loading begins with a 10-minute step of
// 25 kPa. The operator ticks the frame's adjustment where the panel offers
// it and presses the start button.
//
// With --resume it finds its restore file as the program does: the store of
// unfinished experiments scans the folder, and a tab of the instrument
// resumes the record with its automatic start. It writes "adjustment" when
// the frame's adjustment starts, "loading" when the vertical loading starts,
// and after a resume "resumed <type> at <state>/<operation>" first.
//   seating_runner <port> <data folder> <restore folder> <type> [--resume]

#include "AbstractCompressionExperiment.h"
#include "AbstractDoubleExperiment.h"
#include "AbstractShearExperiment.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "CompressionExperimentView.h"
#include "CompressionViews.h"
#include "ExperimentContainer.h"
#include "ExperimentManager.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "LoadAdjustOperation.h"
#include "MaxDeformModel.h"
#include "ProcessVariables.h"
#include "RunnerArguments.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"
#include "ShearPanel.h"
#include "ShearViews.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Measurements;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

SteppedLoadingModel::Step step(double kpa, int minutes, int seconds)
{
    SteppedLoadingModel::Step s;
    s.pressure = Pressure::fromKilopascals(kpa);
    s.criterion = StepCells::Duration;
    s.duration = TimeLongInterval::fromHoursMinutesSeconds(0, minutes, seconds);
    return s;
}

// The vertical programme: 25 kPa for 10 minutes, then 50 kPa.
void fillVertical(AbstractOperation *operation)
{
    if (auto *vertical = qobject_cast<StaticLoadingOperation *>(operation)) {
        vertical->model()->addStep(step(25, 10, 0));
        vertical->model()->addStep(step(50, 0, 10));
    }
}

// Reports the frame's adjustment and the vertical loading of a run.
void follow(const QList<AbstractOperation *> &initial, AbstractOperation *loading)
{
    for (AbstractOperation *operation : initial) {
        if (qobject_cast<LoadFrameAdjustOperation *>(operation) || qobject_cast<LoadFrameSecondAdjustOperation *>(operation))
            QObject::connect(operation, &AbstractOperation::started, [] { say(QStringLiteral("adjustment")); });
    }
    if (loading)
        QObject::connect(loading, &AbstractOperation::started, [] { say(QStringLiteral("loading")); });
}

void followExperiment(QObject *experiment)
{
    if (auto *single = qobject_cast<ExperimentSequencer *>(experiment)) {
        follow(single->initialOperations(), single->mainOperations().value(0));
        QObject::connect(single, &ExperimentSequencer::failed, [] { say(QStringLiteral("failed")); });
    }
    else if (auto *twin = qobject_cast<AbstractDoubleExperiment *>(experiment))
        follow(twin->initialOperations(), twin->mainOperations().value(0));
}

void tick(QWidget *panel, const char *box)
{
    auto *check = panel->findChild<QCheckBox *>(QLatin1String(box));
    if (check && !check->isChecked())
        check->click();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const int type = args.at(4).toInt();
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SimulatedInstrument simulated(args.at(1));
    takeRunnerArguments(simulated, args);
    if (type == 20)
        simulated.instrument->setType(5);
    else if (type == 67 || type == 68)
        simulated.instrument->setType(4);
    registerCompressionViews();
    registerShearViews();
    Instrument *instrument = simulated.instrument.get();

    if (args.contains(QStringLiteral("--resume"))) {
        ExperimentManager *store = ExperimentManager::instance();
        store->setInstrumentLookup(
            [instrument](const QString &name) { return name == instrument->name() ? instrument : nullptr; });
        store->scan();
        ExperimentManager::Experiment found = store->checkForUnfinished(instrument->name());
        if (!found.unfinished)
            return 3;
        auto *container = new ExperimentContainer(instrument, nullptr);
        container->setAutoStart(true);
        say(QStringLiteral("resumed %1 at %2/%3").arg(found.type).arg(found.state).arg(found.operationIndex));
        container->autoResumeRequested(&found);
        if (!container->experimentObject())
            return 4;
        followExperiment(container->experimentObject());
        const int result = app.exec();
        delete container;
        return result;
    }

    Specimen specimen;
    Specimen second;
    SimulatedInstrument::setCompressionSize(&specimen);
    SimulatedInstrument::setCompressionSize(&second);
    QJsonObject json;
    ProcessVariables pv(instrument, &specimen, &json);
    std::unique_ptr<QObject> experiment;
    std::unique_ptr<QWidget> view;
    QWidget *startButtons = nullptr;
    switch (type) {
    case 17: {
        auto *e = new CompressionStaticExperiment(&pv);
        experiment.reset(e);
        view.reset(new CompressionExperimentView(e, &json, nullptr));
        tick(view.get(), "chkAdjust");
        fillVertical(e->mainOperations().value(0));
        break;
    }
    case 20: {
        auto *e = new CompressionDoubleExperiment(instrument, &specimen, &second, &json);
        e->setExperimentType(20);
        e->setExperimentTypeFirst(20);
        e->setExperimentTypeSecond(20);
        experiment.reset(e);
        view.reset(new CompressionDoubleExperimentView(e, 1, &json, nullptr));
        tick(view.get(), "chkAdjustFirst");
        fillVertical(e->firstLoadingOperation());
        startButtons = view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"));
        break;
    }
    default: {
        ShearPanel *panel = nullptr;
        if (type == 65) {
            auto *e = new StaticShearExperiment(&pv);
            experiment.reset(e);
            view.reset(panel = new ShearExperimentView(e, &json, nullptr));
        } else if (type == 66) {
            auto *e = new KinematicShearExperiment(&pv);
            experiment.reset(e);
            view.reset(panel = new ShearExperimentView(e, &json, nullptr));
        } else if (type == 67) {
            auto *e = new StaticShearExperimentM1(instrument, &specimen);
            experiment.reset(e);
            view.reset(panel = new ShearExperimentViewM1(e, &json, nullptr));
        } else {
            auto *e = new KinematicShearExperimentM1(instrument, &specimen);
            experiment.reset(e);
            view.reset(panel = new ShearExperimentViewM1(e, &json, nullptr));
        }
        ExperimentSequencer *e = panel->experiment();
        fillVertical(e->mainOperations().value(0));
        AbstractOperation *shear = e->mainOperations().value(panel->shearIndex());
        if (auto *stepped = qobject_cast<StaticLoadingOperation *>(shear)) {
            stepped->model()->addStep(step(10, 0, 10));
            stepped->maxDeformModel()->setData(stepped->maxDeformModel()->index(0, 1), StepCells::weighted(0, 0.3),
                                               Qt::EditRole);
        } else if (auto *kinematic = qobject_cast<KinematicLoadingOperation *>(shear)) {
            kinematic->model()->setData(kinematic->model()->index(0, 0), 2.0, Qt::EditRole);
            kinematic->model()->setData(kinematic->model()->index(0, 1), StepCells::weighted(0, 0.3), Qt::EditRole);
        }
        break;
    }
    }
    followExperiment(experiment.get());
    QPushButton *start = (startButtons ? startButtons : view.get())->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    if (!start)
        return 5;
    QTimer::singleShot(0, start, &QPushButton::click);
    const int result = app.exec();
    view.reset();
    experiment.reset();
    return result;
}
