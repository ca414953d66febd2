/*
 * Judges from the last stored positions of the watched drives whether a controller kept them, and
 * makes the drives report their status afresh once a connection is back.
 */
#include "ResumeReason.h"

#include "StepperUnit.h"

ResumeReason resumeReason(const QList<const StepperUnit *> &watched)
{
    if (watched.isEmpty())
        return ResumeReason::PositionsKept;
    for (const StepperUnit *unit : watched) {
        // One drive at 0.01 mm is enough to give PositionsKept, however many others read 0.
        if (!unit || unit->position().toMillimeters() != 0.0)
            return ResumeReason::PositionsKept;
    }
    return ResumeReason::PositionsLost;
}

ResumeReason askAfterReconnection(const QList<const StepperUnit *> &watched, const QList<StepperUnit *> &asked)
{
    const ResumeReason reason = resumeReason(watched);
    for (StepperUnit *unit : asked) {
        if (unit)
            unit->requestStatus();
    }
    return reason;
}
