#pragma once

#include "Measurements.h"
#include "RelaxationLoadingModel.h"
#include "StepCells.h"

// The rows of a relaxation test's programme.
namespace RelaxationSteps {

// Loads to the deformation (mm); the criterion ends the step.
inline RelaxationLoadingStep loadingStep(double mm, int criterion = StepCells::Manual)
{
    RelaxationLoadingStep step;
    step.targetType = RelaxationLoadingModel::DeformationTarget;
    step.deformation = Measurements::Length::fromMillimeters(mm);
    step.criterion = criterion;
    return step;
}

// Unloads by the percentage of the step's load increase.
inline RelaxationLoadingStep unloadingStep(double percent)
{
    RelaxationLoadingStep step;
    step.targetType = RelaxationLoadingModel::RelativeTarget;
    step.pressureRelative = percent;
    return step;
}

} // namespace RelaxationSteps
