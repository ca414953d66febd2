/*
 * Ties two test types to the functions that build them. When the registry calls one, the
 * experiment is made first, because the view's constructor takes it, and the pair comes back as
 * one Built value with both given the same container.
 */
#include "TriaxialViews.h"

#include "ExperimentContainer.h"
#include "ExperimentRegistry.h"
#include "ExperimentType.h"
#include "PanelBox.h"
#include "TriaxialAutoExperimentView.h"
#include "TriaxialExperiments.h"
#include "TriaxialRockyShearExperimentView.h"

void registerTriaxialViews()
{
    PanelBox::registerPanelDuty();
    ExperimentRegistry::add(ExperimentType::Triaxial, [](const ExperimentRegistry::Parts &parts) {
        auto *experiment = new TriaxialAutoExperiment(parts.processVariables, parts.container);
        return ExperimentRegistry::Built{experiment,
                                         new TriaxialAutoExperimentView(experiment, parts.processVariables,
                                                                        parts.description, parts.container)};
    });
    // Unlike the automatic view, the rock view is not handed the process variables; here they go
    // to the experiment alone.
    ExperimentRegistry::add(ExperimentType::TriaxialRock, [](const ExperimentRegistry::Parts &parts) {
        auto *experiment = new TriaxialRockyShearExperiment(parts.processVariables, parts.container);
        return ExperimentRegistry::Built{experiment, new TriaxialRockyShearExperimentView(
                                                         experiment, parts.description, parts.container)};
    });
}
