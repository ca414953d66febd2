// The compression panel as a program of its own, for the test that kills it
// mid-step and starts it again: a relaxation test of two 0.02 mm steps on the
// simulated board at <port>, data files in <data folder>, restore files in
// <restore folder>. With --restore it resumes the restore file it finds there
// instead. It starts the test as the operator does, writes "step N" at every
// step change and ends 2.5 s after the test, once the restore file is gone.
//   compression_runner <port> <data folder> <restore folder> [--restore]

#include "AbstractCompressionExperiment.h"
#include "CompressionExperimentView.h"
#include "Dialogs.h"
#include "InstrumentConfig.h"
#include "MaxPressureModel.h"
#include "ProcessVariables.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"
#include "StepCells.h"

#include <QApplication>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Measurements;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SimulatedInstrument simulated(args.at(1));
    SettingsManager &settings = SettingsManager::instance();
    settings.setTestDataPath(args.at(2));
    settings.setRestorePath(args.at(3));
    settings.instrumentConfig(simulated.instrument->name())->chamber.triaxialChamberType = 2;
    Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Ok; });

    Specimen specimen;
    SimulatedInstrument::setCompressionSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(simulated.instrument.get(), &specimen, &json);
    auto *experiment = new CompressionRelaxationExperiment(&pv);
    auto *view = new CompressionExperimentView(experiment, &json, nullptr);
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();

    std::unique_ptr<ExperimentManager::Experiment> record;
    if (args.contains(QStringLiteral("--restore"))) {
        const QStringList files = RestoreFileNames::listRestoreFiles(args.at(3));
        if (files.isEmpty())
            return 3;
        bool opened = false;
        record.reset(RestoreFileReader(args.at(3)).read(files.first(), &opened));
        if (!record)
            return 4;
        view->setRestoredState(record.get());
    } else {
        for (int i = 0; i < 2; ++i) {
            RelaxationLoadingModel::Step step;
            step.deformation = Length::fromMillimeters(0.02);
            step.criterion = StepCells::Duration;
            step.duration = TimeInterval::fromHoursMinutesSeconds(0, 0, 12);
            operation->model()->addStep(step);
        }
        operation->maxPressureModel()->setValue(5000.0);
    }
    QObject::connect(operation, &RelaxationCompressionOperation::currentStepChanged, [](int step) {
        std::printf("step %d\n", step);
        std::fflush(stdout);
    });
    QObject::connect(experiment, &ExperimentSequencer::finished, &app, [&app] {
        std::printf("finished\n");
        std::fflush(stdout);
        QTimer::singleShot(2500, &app, &QCoreApplication::quit);
    });
    view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"))->click();
    const int result = app.exec();
    delete view;
    delete experiment;
    if (record)
        delete record->specimen;
    return result;
}
