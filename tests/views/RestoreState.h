#pragma once

// The restore file a runner left in a folder, as the program's reader reads
// it: its name, the data file, the stage and state it names (and the stage
// the question about it names), whether the
// operator ended the test there, what a failed stage had prepared and the
// speed a rate-regulated loading had reached.

#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "Specimen.h"

#include <QString>

#include <cmath>

#include <memory>

struct RestoreState
{
    QString name;
    QString protocol;
    QString stageText; // the stage the question about the unfinished test names
    int stage = -1;
    int state = -1;
    bool operatorStopped = false;
    int prepared = -1;
    double loadingSpeedMmPerMin = NAN; // the speed a rate-regulated loading had reached

    static RestoreState read(const QString &folder)
    {
        RestoreState result;
        const QStringList files = RestoreFileNames::listRestoreFiles(folder);
        if (files.isEmpty())
            return result;
        bool opened = false;
        std::unique_ptr<ExperimentManager::Experiment> record(RestoreFileReader(folder).read(files.first(), &opened));
        if (!record || !opened)
            return result;
        result.name = files.first();
        result.protocol = record->protocolName;
        result.stageText = record->stageText;
        result.stage = record->stage;
        result.state = record->state;
        result.operatorStopped = record->operatorStopped;
        result.prepared = record->preparedOperations;
        result.loadingSpeedMmPerMin = record->loadingSpeed.toMillimetersPerMinute();
        delete record->specimen;
        return result;
    }
};
