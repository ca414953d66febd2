#pragma once

#include <QList>

class StepperUnit;

// Why a test is resumed after its instrument was away (the program restarted,
// the connection was lost): the number that restore records and reconnection
// events carry.
enum class ResumeReason : int {
    PositionsKept = 1, // the controller still knows where its drives stand
    PositionsLost = 2, // every watched drive reads exactly 0 mm
    BoardRestarted = 3, // the controller restarted under a running test: its loads, zeros and positions are gone
};

// PositionsLost only when every watched drive is there and its last position
// reads exactly 0 mm; a missing drive tells nothing about lost positions, so
// it gives PositionsKept, and so does an empty list.
ResumeReason resumeReason(const QList<const StepperUnit *> &watched);
// Once a lost connection is back: the reason for the watched drives, read
// before every drive of `asked` is asked for its status again.
ResumeReason askAfterReconnection(const QList<const StepperUnit *> &watched, const QList<StepperUnit *> &asked);
