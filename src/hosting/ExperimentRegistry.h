#pragma once

#include "ExperimentType.h"

#include <functional>

class AbstractExperimentView;
class ExperimentContainer;
class Instrument;
class ProcessVariables;
class QJsonObject;
class QObject;
class Specimen;

// Which tests a tab can set up: per experiment type, a function that
// builds the experiment and its panel. The panels live above this library,
// so the program fills the registry at start-up by explicit calls from main
// (one registration function per panel library); a type without a
// registration is refused by the container with a warning.
//
// A builder gets everything a test is made of and returns the experiment and
// the panel it built, both with the container as parent:
//
//   ExperimentRegistry::add(ExperimentType::ShearStatic, [](const ExperimentRegistry::Parts &parts) {
//       auto *experiment = new StaticShearExperiment(parts.processVariables, parts.container);
//       return ExperimentRegistry::Built{experiment,
//           new ShearExperimentView(experiment, parts.description, parts.container)};
//   });
//
// The experiment is an AbstractExperiment, an AbstractExperimentM1 or an
// AbstractDoubleExperiment; the container tells them apart and wires each
// (emergency stop, port errors and reconnections, the panel's return to the
// menu). Builders of the double test set its three type codes themselves.
// GUI thread only.
namespace ExperimentRegistry {

struct Parts
{
    ExperimentType experimentType = ExperimentType::CompressionStatic;
    Instrument *instrument = nullptr;
    Specimen *specimen = nullptr;
    // Double tests only; null otherwise.
    Specimen *secondSpecimen = nullptr;
    // Created by the container for every set-up; the double and second-variant
    // experiments build their own.
    ProcessVariables *processVariables = nullptr;
    QJsonObject *description = nullptr;
    ExperimentContainer *container = nullptr;
};

struct Built
{
    QObject *experiment = nullptr;
    AbstractExperimentView *view = nullptr;
};

using Builder = std::function<Built(const Parts &parts)>;

// Registers (or replaces) the builder of a type; an empty builder removes it.
void add(ExperimentType experimentType, Builder builder);
bool contains(ExperimentType experimentType);
// The builder of a type; empty when none is registered.
Builder builder(ExperimentType experimentType);
// Removes every registration (tests).
void clear();

// What the panel kit does for every panel the container builds, once it is
// built (set by the panels' registrations; none by default).
using PanelDuty = std::function<void(const Built &built)>;
void setPanelDuty(PanelDuty duty);
PanelDuty panelDuty();

} // namespace ExperimentRegistry
