#pragma once

#include "Measurements.h"

#include <QString>

class LoadFrame;
class ProcessVariables;

// How hard a loading unit sits on the specimen before a test. The contact
// force is the unit's friction setting ("Компенсация трения (усилие
// касания)"); the seating load is what the automatic adjustment presses with,
// the contact force plus a margin so that the drive presses on. A move
// toward the specimen without a force limit ends once the force has risen by
// the seating load, and a force sensor reading far more than that is under
// load: its zero would hide the load from the whole test.
namespace ForceSeating {

// The command goes this far past the contact force.
constexpr double MarginN = 5.0;
// A negative friction setting is no usable contact force.
constexpr double FallbackContactN = 10.0;
// A zero is refused above this many seating loads (beyond the push of the
// cell pressure on the piston, which the zero is there to take out).
constexpr double ZeroLimitSeatings = 20.0;

// The unit's friction setting, or the fallback when it is negative.
Measurements::Force contactForce(const LoadFrame *unit);
Measurements::Force seatingLoad(const LoadFrame *unit);
// The most the unit's force sensor may read when it is zeroed.
Measurements::Force zeroLimit(const LoadFrame *unit, const ProcessVariables *processVariables);
// Empty when the unit's force sensor may be zeroed now (below the limit, or
// under a load its own regulator holds); otherwise why not, for the operator.
QString zeroRefusal(const LoadFrame *unit, const ProcessVariables *processVariables);

} // namespace ForceSeating
