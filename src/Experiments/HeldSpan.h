#pragma once

#include "StepLoadReached.h"

#include <QDateTime>

class Logger;
class QElapsedTimer;
class StepperUnit;

// When a unit that has just come to hold a step's target got there, on the
// test's clock, as near as its reads tell (StepperUnit::heldAt, heldFrom,
// targetAnsweredAt): reached no later than `at` and no earlier than `from`;
// the target applied no later than `appliedBy`, invalid when the board took
// it as it was given. Every operation that reports a step's load reached
// reads it here.
struct HeldSpan
{
    QDateTime at;
    QDateTime from;
    QDateTime appliedBy;

    // The hold `unit` reports now, its target given `sinceTargetGiven` real
    // milliseconds ago (invalid: not known, taken as given on schedule).
    // Traces under `trace` when the answer to the target was read late.
    static HeldSpan ofHold(const StepperUnit &unit, const QElapsedTimer &sinceTargetGiven, const QString &trace);
    // The moment itself, nothing more known.
    static HeldSpan instant(const QDateTime &at);
    // The same span in minutes of the test's time.
    LoadArrival inMinutes(const Logger &logger) const;
};
