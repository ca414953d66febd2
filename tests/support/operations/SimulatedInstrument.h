#pragma once

#include "Instrument.h"
#include "MinibusClient.h"

#include <QTemporaryDir>

#include <memory>

class InstrumentConfig;
class Specimen;

// An instrument on the simulated board of a SimulatorFixture for the runs of
// whole experiments: fresh settings with the data files in a temporary folder
// and no help tips, polling every 100 ms, the second vertical unit (the
// shear-device place) on the board's second loading axis, both drives with
// the simulator's step of 0.3125 µm.
struct SimulatedInstrument
{
    explicit SimulatedInstrument(const QString &portName);

    bool isValid() const { return dataDir.isValid(); }
    // The data file of a logger's relative name.
    QString dataFilePath(const QString &relativeFileName) const;
    // The shear-device place on the board's second loading axis (SensLoad1,
    // SensDeform1, ActShear0, CtrlShear0), as on a double-compression instrument.
    static void putSecondUnitOnSecondAxis(InstrumentConfig *config);
    // A 71.4 × 20 mm specimen.
    static void setCompressionSize(Specimen *specimen);

    QTemporaryDir dataDir;
    MinibusClient bus;
    std::unique_ptr<Instrument> instrument;
};
