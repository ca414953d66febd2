#pragma once

// A step of a stepped loading that holds `kilopascals` for `seconds` and then
// goes on by itself.

#include "StepCells.h"
#include "SteppedLoadingModel.h"

namespace TestSupport {

inline SteppedLoadingModel::Step timedStep(double kilopascals, int seconds)
{
    SteppedLoadingModel::Step step;
    step.pressure = Measurements::Pressure::fromKilopascals(kilopascals);
    step.criterion = StepCells::Duration;
    step.duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 0, seconds);
    return step;
}

} // namespace TestSupport
