#pragma once

#include "Measurements.h"

#include <QString>

class Instrument;
class LoadFrame;
class ProcessVariables;
class StepperUnit;

// How hard a loading unit sits on the specimen before a test. The contact
// force is the unit's friction setting ("Компенсация трения (усилие
// касания)"); the seating load is what the automatic adjustment presses with,
// the contact force plus a margin so that the drive presses on. A move
// toward the specimen without a force limit ends once the force has risen by
// the seating load, and a force sensor reading more than the seating load and
// a few kilopascals on the specimen is under load: its zero would hide the
// load from the whole test.
namespace ForceSeating {

// The command goes this far past the contact force.
constexpr double MarginN = 5.0;
// A negative friction setting is no usable contact force.
constexpr double FallbackContactN = 10.0;
// A zero is refused above the seating load and this pressure on the
// specimen's area (beyond the push of the cell pressure on the piston, which
// the zero is there to take out).
constexpr double ZeroLimitKPa = 5.0;

// The unit's friction setting, or the fallback when it is negative.
Measurements::Force contactForce(const LoadFrame *unit);
Measurements::Force seatingLoad(const LoadFrame *unit);
// The most the unit's force sensor may read when it is zeroed.
Measurements::Force zeroLimit(const LoadFrame *unit, const ProcessVariables *processVariables);
// Empty when the unit's force sensor may be zeroed now (below the limit, or
// under a load its regulator holds or held for this test); otherwise why
// not, for the operator. A load a regulator holds since before the test began is the
// specimen's load like any other.
QString zeroRefusal(const LoadFrame *unit, const ProcessVariables *processVariables);
// The unit's force zero that this run took (or the run a resume goes on
// with: the board keeps it until it restarts) stands: it is not taken again.
bool zeroStands(const LoadFrame *unit, const ProcessVariables *processVariables);
// Zeroes the unit's force sensor and notes the zero as this run's (the
// restore record keeps it). False when the command was not sent.
bool takeZero(LoadFrame *unit, ProcessVariables *processVariables);
// A resumed run that has not taken the unit's zero finds its regulator
// holding a load the test set above the contact force (the seating of a
// preparation cut short): the zero waits until the unit is released and
// backed off the specimen.
bool zeroAwaitsBackOff(const LoadFrame *unit, const ProcessVariables *processVariables);
// The unit as the operator calls it: "силовая рама", "срезовая каретка", or
// "вторая силовая рама" on the double frame, "волюмометр всестороннего
// давления", "волюмометр порового давления".
QString unitCaption(const StepperUnit *unit, const Instrument *instrument);
QString unitCaption(const LoadFrame *unit, const ProcessVariables *processVariables);
// What the loading units of the test still hold through their regulators
// that the test set ("силовая рама удерживает 231 Н"), for the log at its
// end; empty when none holds a load.
QString heldLoads(const ProcessVariables *processVariables);

} // namespace ForceSeating
