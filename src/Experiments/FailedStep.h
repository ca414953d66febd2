#pragma once

// A step a run stood at when a failure cut it short: the operation's place
// in its chain (ExperimentChain::allOperations) and the index of its step.
// The run again takes that step up; a record of the failed run keeps it, so
// that the run again after a restart takes it up as well.

#include <QVector>

struct FailedStep
{
    int operation = -1;
    int step = -1;
};

inline bool operator==(const FailedStep &a, const FailedStep &b)
{
    return a.operation == b.operation && a.step == b.step;
}

using FailedSteps = QVector<FailedStep>;
