#pragma once

// The time of the running tests: the wall clock as it read when the program
// first asked, carried on by a steady clock. A test's data points, step times
// and elapsed time are stamped with it, so that none of them jumps when the
// computer's clock is set back or forward (the time corrected, a
// daylight-saving change). Every such change is counted when a stamp is
// taken: the steady time and the wall clock part by more than
// ChangeThresholdMs since the last stamp.

#include <QDateTime>
#include <functional>

namespace TestClock {

constexpr qint64 ChangeThresholdMs = 5000;

QDateTime now();
// The changes of the wall clock seen so far, and by how much the last one
// moved it (seconds, negative when set back).
int changeCount();
qint64 lastChangeSeconds();

// Milliseconds of the test time per millisecond of real time: 1, unless a
// test runs its time faster. Timers that follow the test time (the scan
// schedules) divide their intervals by it.
double rate();

// Tests replace the wall clock and the steady one (milliseconds); empty
// functions restore the system's. The stamps start again from the wall clock.
// `rate`: how fast the given steady clock runs against real time (positive).
void setSources(std::function<QDateTime()> wall, std::function<qint64()> steadyMs, double rate = 1.0);

} // namespace TestClock
