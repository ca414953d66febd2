#pragma once

#include <QList>
#include <QString>

class Instrument;
class InstrumentConfig;

// Runs the event loop until the instrument's command queue is idle; false
// when it was not within the time.
bool waitInstrumentIdle(Instrument *instrument, int timeoutMs = 10000);

// The step counters of the instrument's four drives (load frame, shear
// device, cell and pore volumeters), read from the board now.
QList<int> drivePositions(Instrument *instrument);

// The settings of the instrument of that name for a simulated board: every
// sensor polled each 100 ms and every drive at the simulator's default step
// distance (0.3125 µm). Returns the record for further changes.
InstrumentConfig *configureSimulatedInstrument(const QString &instrumentName);
