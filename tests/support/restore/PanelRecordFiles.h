#pragma once

// A restore record written the way a test panel writes it (the restore file
// and its template companion) and read back, for the tests that run a test
// end to end and keep its record.

#include "ExperimentManager.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <memory>

namespace RestoreSamples {

// The running step of a stepped loading as a panel records it: its index (0
// before the first), its end criterion and the criterion's times in minutes.
inline void recordLoadingStep(ExperimentManager::Experiment *r, const StaticLoadingOperation &operation)
{
    r->step = std::max(operation.currentStep(), 0);
    const SteppedLoadingModel::Step step = operation.model()->step(r->step);
    r->criterion = step.criterion;
    if (step.criterion == StepCells::Duration) {
        r->durationTime = step.duration.value() / 60.0;
    } else if (step.criterion == StepCells::Stabilisation) {
        r->stabilisationType = step.stabilisationType;
        r->stabilisationParameter = step.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation
                                        ? step.stabilisationAbsolute.toMillimeters()
                                        : step.stabilisationRelative;
        r->durationTime = step.stabilisationTime.value() / 60.0;
    }
}

inline bool writePanelRecord(const QString &directory, const QString &fileName, ExperimentManager::Experiment r)
{
    r.templateName = RestoreFileNames::templateCompanion(fileName);
    const QByteArray companion = RestoreFileWriter::companionHead(r.type) + "</ExperimentTemplate>";
    QString error;
    const bool written = RestoreFileWriter::write(directory, fileName, RestoreFileWriter::singleDocument(r),
                                                  {{r.templateName, companion}}, &error);
    if (!written)
        qWarning() << "restore file not written:" << error;
    return written;
}

// The record without the reader's copy of the specimen (the test keeps its own).
inline std::unique_ptr<ExperimentManager::Experiment> readPanelRecord(const QString &directory,
                                                                      const QString &fileName)
{
    bool opened = false;
    bool isDouble = false;
    std::unique_ptr<ExperimentManager::Experiment> r(
        RestoreFileReader(directory).readFile(fileName, &opened, &isDouble));
    if (r) {
        delete r->specimen;
        r->specimen = nullptr;
    }
    return r;
}

} // namespace RestoreSamples
