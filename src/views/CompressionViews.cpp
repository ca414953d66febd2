#include "CompressionViews.h"

#include "AbstractCompressionExperiment.h"
#include "CompressionExperimentView.h"
#include "ExperimentContainer.h"
#include "ExperimentRegistry.h"
#include "ExperimentType.h"

namespace {

template <typename Experiment>
void add(ExperimentType type)
{
    ExperimentRegistry::add(type, [](const ExperimentRegistry::Parts &parts) {
        auto *experiment = new Experiment(parts.processVariables, parts.container);
        return ExperimentRegistry::Built{experiment,
                                         new CompressionExperimentView(experiment, parts.description, parts.container)};
    });
}

} // namespace

void registerCompressionViews()
{
    add<CompressionStaticExperiment>(ExperimentType::CompressionStatic);
    add<CompressionKinematicExperiment>(ExperimentType::CompressionKinematic);
    add<CompressionRelaxationExperiment>(ExperimentType::Relaxation);
}
