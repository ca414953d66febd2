/*
 * Builds an instrument on the simulator's port for whole experiments, starting from reset settings
 * whose data path is a temporary folder. The settings are prepared first, then the configuration
 * is edited, and only then is the instrument built. The static helpers hold the single steps, so a
 * test can also use them without the whole object.
 */
#include "SimulatedInstrument.h"

#include "InstrumentConfig.h"
#include "SettingsManager.h"
#include "Specimen.h"

using namespace Measurements;

SimulatedInstrument::SimulatedInstrument(const QString &portName,
                                         const std::function<void(InstrumentConfig *)> &configure)
    : bus(portName, false, 1)
{
    // Must come before the configuration is fetched, or the reset would hit the edits below.
    useFreshSettings(dataDir.path());
    InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, &bus));
    config->pollPeriodPort = 100;
    useSimulatorDrives(config);
    putSecondUnitOnSecondAxis(config);
    // Runs last, so a test can override the drives and channels set above.
    if (configure)
        configure(config);
    instrument.reset(new Instrument(1, &bus));
    instrument->updatePollInterval();
}

void SimulatedInstrument::useSimulatorDrives(InstrumentConfig *config)
{
    for (const char *unit : {"loadFrame", "shearDevice"}) {
        UnitConfig *unitConfig = config->unitConfig(QLatin1String(unit));
        unitConfig->reducer.stepDistance = Length::fromMicrometers(0.3125);
        unitConfig->reducer.maxSpeed = 60;
    }
}

void SimulatedInstrument::putSecondUnitOnSecondAxis(InstrumentConfig *config)
{
    config->unitConfig(QStringLiteral("shearDevice"))->channels =
        UnitChannels(QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"), QStringLiteral("ActShear0"),
                     QStringLiteral("CtrlShear0"));
}

QString SimulatedInstrument::dataFilePath(const QString &relativeFileName) const
{
    return dataDir.path() + "/" + relativeFileName + ".csv";
}

void SimulatedInstrument::useFreshSettings(const QString &dataPath)
{
    SettingsManager &settings = SettingsManager::instance();
    // The reset comes first, since it would otherwise undo the two settings that follow.
    settings.resetForTesting();
    settings.setTestDataPath(dataPath);
    settings.setEnableTips(false);
}

void SimulatedInstrument::setCompressionSize(Specimen *specimen)
{
    // About 40 cm² in section and 80 cm³ in volume.
    specimen->setDiameter(Length::fromMillimeters(71.4));
    specimen->setHeight(Length::fromMillimeters(20.0));
}

void SimulatedInstrument::setTriaxialSize(Specimen *specimen)
{
    specimen->setDiameter(Length::fromMillimeters(38.0));
    specimen->setHeight(Length::fromMillimeters(76.0));
}

SimulatedCompression::SimulatedCompression(const QString &portName)
    : simulated(portName)
{
    // The size is set before the process variables receive the specimen; they keep pointers to
    // members declared ahead of them, which therefore outlive them.
    SimulatedInstrument::setCompressionSize(&specimen);
    pv.reset(new ProcessVariables(simulated.instrument.get(), &specimen, &json));
}
