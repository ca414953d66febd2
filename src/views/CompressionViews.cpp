/*
 * Gives the experiment registry one builder for each of five compression test types. Registering
 * passes only a callable; the experiment and its view are made when that callable runs with a set
 * of parts. Each builder makes the experiment first, because the view's constructor takes it, and
 * returns both together.
 */
#include "CompressionViews.h"

#include "AbstractCompressionExperiment.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "CompressionExperimentView.h"
#include "ExperimentContainer.h"
#include "ExperimentRegistry.h"
#include "ExperimentType.h"
#include "PanelBox.h"

namespace {

// The concrete pointer type selects the view's constructor overload, so a base-class pointer would
// not do. `type` is just the registry key and never reaches the view.
template <typename Experiment>
void add(ExperimentType type)
{
    ExperimentRegistry::add(type, [](const ExperimentRegistry::Parts &parts) {
        auto *experiment = new Experiment(parts.processVariables, parts.container);
        return ExperimentRegistry::Built{experiment,
                                         new CompressionExperimentView(experiment, parts.description, parts.container)};
    });
}

// The double test of thawed (20) or frozen (21) soils: both chains run the one type.
void addDouble(ExperimentType type)
{
    // Captured by value, since the parameter is gone once addDouble returns.
    ExperimentRegistry::add(type, [type](const ExperimentRegistry::Parts &parts) {
        auto *experiment = new CompressionDoubleExperiment(parts.instrument, parts.specimen, parts.secondSpecimen,
                                                           parts.description, parts.container);
        // Set before the view is built, so its constructor can already read them; for DoubleThawed
        // all three get 20.
        experiment->setExperimentType(int(type));
        experiment->setExperimentTypeFirst(int(type));
        experiment->setExperimentTypeSecond(int(type));
        return ExperimentRegistry::Built{
            experiment, new CompressionDoubleExperimentView(experiment, 1, parts.description, parts.container)};
    });
}

} // namespace

void registerCompressionViews()
{
    PanelBox::registerPanelDuty();
    // The template argument cannot be deduced from the key, so each pair must be matched by hand.
    add<CompressionStaticExperiment>(ExperimentType::CompressionStatic);
    add<CompressionKinematicExperiment>(ExperimentType::CompressionKinematic);
    add<CompressionRelaxationExperiment>(ExperimentType::Relaxation);
    addDouble(ExperimentType::DoubleThawed);
    addDouble(ExperimentType::DoubleFrozen);
}
