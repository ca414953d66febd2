#pragma once

#include <QList>

class Instrument;

// Runs the event loop until the instrument's command queue is idle; false
// when it was not within the time.
bool waitInstrumentIdle(Instrument *instrument, int timeoutMs = 10000);

// The step counters of the instrument's four drives (load frame, shear
// device, cell and pore volumeters), read from the board now.
QList<int> drivePositions(Instrument *instrument);
