#pragma once

// The double compression panel of a model 5 instrument on a simulated board:
// both specimens of the compression size, the restore files in the data
// folder's "restore", the experiment of type 20 on both frames and its panel.

#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <memory>

struct DoubleFrameRig
{
    explicit DoubleFrameRig(const QString &port)
        : simulated(QFileInfo(port).fileName())
    {
        SimulatedInstrument::setCompressionSize(&first);
        SimulatedInstrument::setCompressionSize(&second);
        restoreDir = QDir(simulated.dataDir.path()).filePath(QStringLiteral("restore"));
        QDir().mkpath(restoreDir);
        SettingsManager::instance().setRestorePath(restoreDir);
        SettingsManager::instance().instrumentConfig(simulated.instrument->name())->chamber.triaxialChamberType = 2;
        simulated.instrument->setType(5);
        experiment.reset(new CompressionDoubleExperiment(simulated.instrument.get(), &first, &second, &json));
        experiment->setExperimentType(20);
        experiment->setExperimentTypeFirst(20);
        experiment->setExperimentTypeSecond(20);
        view.reset(new CompressionDoubleExperimentView(experiment.get(), 1, &json, nullptr));
    }
    ~DoubleFrameRig()
    {
        view.reset();
        experiment.reset();
    }
    DoubleFrameRig(const DoubleFrameRig &) = delete;
    DoubleFrameRig &operator=(const DoubleFrameRig &) = delete;

    SimulatedInstrument simulated;
    Specimen first;
    Specimen second;
    QJsonObject json;
    QString restoreDir;
    std::unique_ptr<CompressionDoubleExperiment> experiment;
    std::unique_ptr<CompressionDoubleExperimentView> view;
};
