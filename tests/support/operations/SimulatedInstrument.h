#pragma once

#include "Instrument.h"
#include "MinibusClient.h"
#include "ProcessVariables.h"
#include "Specimen.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class InstrumentConfig;

// An instrument on the simulated board of a SimulatorFixture for the runs of
// whole experiments: fresh settings with the data files in a temporary folder
// and no help tips, polling every 100 ms, the second vertical unit (the
// shear-device place) on the board's second loading axis, both drives with
// the simulator's step of 0.3125 µm.
struct SimulatedInstrument
{
    // `configure` edits the instrument's configuration further before the
    // instrument is built.
    explicit SimulatedInstrument(const QString &portName,
                                 const std::function<void(InstrumentConfig *)> &configure = {});

    bool isValid() const { return dataDir.isValid(); }
    // The data file of a logger's relative name.
    QString dataFilePath(const QString &relativeFileName) const;
    // The shear-device place on the board's second loading axis (SensLoad1,
    // SensDeform1, ActShear0, CtrlShear0), as on a double-compression instrument.
    static void putSecondUnitOnSecondAxis(InstrumentConfig *config);
    // Both loading drives with the simulator's step and a speed it takes.
    static void useSimulatorDrives(InstrumentConfig *config);
    // Fresh settings: the data files in the folder, no help tips.
    static void useFreshSettings(const QString &dataPath);
    // A 71.4 × 20 mm specimen.
    static void setCompressionSize(Specimen *specimen);
    // A 38 × 76 mm specimen, as in the triaxial cell.
    static void setTriaxialSize(Specimen *specimen);

    QTemporaryDir dataDir;
    MinibusClient bus;
    std::unique_ptr<Instrument> instrument;
};

// A one-specimen compression on the simulated instrument: a 71.4 × 20 mm
// specimen, an empty set-up object and the process variables of the three.
struct SimulatedCompression
{
    explicit SimulatedCompression(const QString &portName);

    SimulatedInstrument simulated;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
};
