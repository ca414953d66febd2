// A shear panel on the simulated board, as its tab builds it: the instrument
// of model 3 (type 65) or 4 (type 67), its shear device on the given channels,
// the experiment and its panel, with one vertical and one shear step of 25 kPa
// held for the given time and a deformation end of 0.3 mm. newTest() puts a
// new test on the same instrument, as a new tab does, with the steps given.

#pragma once

#include "AbstractShearExperiment.h"
#include "ExperimentSequencer.h"
#include "InstrumentConfig.h"
#include "MaxDeformModel.h"
#include "ProcessVariables.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <memory>

struct ShearPanelRig
{
    ShearPanelRig(const QString &port, int type, const QStringList &channels,
                  const Measurements::TimeLongInterval &stepDuration)
        : simulated(port,
                    [type, channels](InstrumentConfig *config) {
                        config->instrumentType = type == 65 ? 3 : 4;
                        config->chamber.triaxialChamberType = 2;
                        config->unitConfig(QStringLiteral("shearDevice"))->channels =
                            UnitChannels(channels.at(0), channels.at(1), channels.at(2), channels.at(3));
                    })
        , type(type)
    {
        newTest(25.0, stepDuration, 25.0, stepDuration);
    }

    // The panel of the test before goes, and a new one comes on a new
    // specimen: its vertical and shear steps of the given kPa held so long.
    void newTest(double verticalKpa, const Measurements::TimeLongInterval &verticalDuration, double shearKpa,
                 const Measurements::TimeLongInterval &shearDuration)
    {
        view.reset();
        experiment.reset();
        pv.reset();
        specimen.reset(new Specimen);
        json = QJsonObject();
        SimulatedInstrument::setCompressionSize(specimen.get());
        pv.reset(new ProcessVariables(simulated.instrument.get(), specimen.get(), &json));
        if (type == 65) {
            auto *e = new StaticShearExperiment(pv.get());
            experiment.reset(e);
            view.reset(new ShearExperimentView(e, &json, nullptr));
        } else {
            auto *e = new StaticShearExperimentM1(simulated.instrument.get(), specimen.get());
            experiment.reset(e);
            view.reset(new ShearExperimentViewM1(e, &json, nullptr));
        }
        qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(0))
            ->model()
            ->addStep(step(verticalKpa, verticalDuration));
        auto *shear = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().last());
        shear->model()->addStep(step(shearKpa, shearDuration));
        shear->maxDeformModel()->setData(shear->maxDeformModel()->index(0, 1), StepCells::weighted(0, 0.3),
                                         Qt::EditRole);
    }

    static SteppedLoadingModel::Step step(double kilopascals, const Measurements::TimeLongInterval &duration)
    {
        SteppedLoadingModel::Step step;
        step.pressure = Measurements::Pressure::fromKilopascals(kilopascals);
        step.criterion = StepCells::Duration;
        step.duration = duration;
        return step;
    }

    SimulatedInstrument simulated;
    int type;
    std::unique_ptr<Specimen> specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
    std::unique_ptr<ExperimentSequencer> experiment;
    std::unique_ptr<QWidget> view;
};
