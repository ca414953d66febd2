#include "ResumeReason.h"

#include "StepperUnit.h"

ResumeReason resumeReason(std::initializer_list<const StepperUnit *> watched)
{
    if (watched.size() == 0)
        return ResumeReason::PositionsKept;
    for (const StepperUnit *unit : watched) {
        if (!unit || unit->position().toMillimeters() != 0.0)
            return ResumeReason::PositionsKept;
    }
    return ResumeReason::PositionsLost;
}
