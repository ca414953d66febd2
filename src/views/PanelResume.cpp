#include "PanelResume.h"

#include "AbstractExperimentView.h"
#include "ExperimentSequencer.h"
#include "Logger.h"
#include "PanelRestoreFile.h"
#include "ResumeTime.h"

#include <QDebug>
#include <algorithm>

namespace PanelResume {

void markRestored(AbstractExperimentView *view, ExperimentSequencer *experiment,
                  const ExperimentManager::Experiment &record, PanelRestoreFile *restoreFile)
{
    view->setRestored(true);
    experiment->setRestored(true);
    if (Logger *logger = experiment->logger())
        logger->setRestored(true);
    if (restoreFile)
        restoreFile->setName(record.fileName);
}

void note(Logger *logger, const ExperimentManager::Experiment &record)
{
    if (record.drivesNote.isEmpty())
        return;
    if (logger)
        logger->warning(record.drivesNote);
    else
        qWarning().noquote() << record.instrumentName << record.drivesNote;
}

double resumeLog(Logger *logger, const ExperimentManager::Experiment &record)
{
    note(logger, record);
    // TimeReal is written at step changes and now and then; the data file
    // gains a row at every scan and may know a later moment.
    const double now = ResumeTime::resumedTime(record.timeReal, ResumeTime::dataFilePath(record.protocolName));
    if (logger) {
        logger->setRestored(true);
        logger->setTimeOffset(Measurements::TimeInterval::fromHoursMinutesSeconds(0, std::max(0.0, now), 0));
    }
    return now;
}

double begin(AbstractExperimentView *view, ExperimentSequencer *experiment,
             const ExperimentManager::Experiment &record, PanelRestoreFile *restoreFile)
{
    markRestored(view, experiment, record, restoreFile);
    // The protocol names the file within the data folder, with the folder of
    // its chain for a stage of the triaxial test.
    experiment->setFileName(record.protocolName);
    return resumeLog(experiment->logger(), record);
}

} // namespace PanelResume
