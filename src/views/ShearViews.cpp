/*
 * Gives the experiment registry one builder for each of four direct-shear test types. A builder is
 * a lambda that creates nothing until it runs; it then makes the experiment first, because the
 * view's constructor takes it, and returns the two as a pair. Both objects receive the container
 * as their last constructor argument.
 */
#include "ShearViews.h"

#include "AbstractShearExperiment.h"
#include "ExperimentContainer.h"
#include "ExperimentRegistry.h"
#include "ExperimentType.h"
#include "PanelBox.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"

namespace {

template <typename Experiment>
void addFirst(ExperimentType type)
{
    ExperimentRegistry::add(type, [](const ExperimentRegistry::Parts &parts) {
        auto *experiment = new Experiment(parts.processVariables, parts.container);
        return ExperimentRegistry::Built{experiment,
                                         new ShearExperimentView(experiment, parts.description, parts.container)};
    });
}

template <typename Experiment>
void addSecond(ExperimentType type)
{
    // These experiments are constructed from the instrument and the specimen, where those of
    // addFirst take the process variables.
    ExperimentRegistry::add(type, [](const ExperimentRegistry::Parts &parts) {
        auto *experiment = new Experiment(parts.instrument, parts.specimen, parts.container);
        return ExperimentRegistry::Built{experiment,
                                         new ShearExperimentViewM1(experiment, parts.description, parts.container)};
    });
}

} // namespace

void registerShearViews()
{
    PanelBox::registerPanelDuty();
    addFirst<StaticShearExperiment>(ExperimentType::ShearStatic);
    addFirst<KinematicShearExperiment>(ExperimentType::ShearKinematic);
    addSecond<StaticShearExperimentM1>(ExperimentType::ShearStaticM1);
    addSecond<KinematicShearExperimentM1>(ExperimentType::ShearKinematicM1);
}
