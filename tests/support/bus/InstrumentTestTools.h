#pragma once

#include <QList>
#include <QString>

class Instrument;
class InstrumentClient;
class InstrumentConfig;
class Stepper;

// Runs the event loop until the instrument's command queue is idle; false
// when it was not within the time.
bool waitInstrumentIdle(Instrument *instrument, int timeoutMs = 10000);

// Runs the event loop until every request queued on the client so far has
// been carried out, so that the commands of what a test just did have reached
// the board. Requests queued meanwhile (the polls of a running test) are not
// waited for: the queue of a polling instrument is never empty. False when
// they were not carried out within the time.
bool waitQueuedRequests(InstrumentClient *client, int timeoutMs = 10000);

// The drive's step counter read from the board once every request queued on
// the client so far (a stop, say) has been carried out.
int freshPosition(InstrumentClient *client, Stepper *stepper);

// The step counters of the instrument's four drives (load frame, shear
// device, cell and pore volumeters), read from the board now.
QList<int> drivePositions(Instrument *instrument);

// The settings of the instrument of that name for a simulated board: every
// sensor polled each 100 ms and every drive at the simulator's default step
// distance (0.3125 µm). Returns the record for further changes.
InstrumentConfig *configureSimulatedInstrument(const QString &instrumentName);
