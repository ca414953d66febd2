#include "AbstractExperiment.h"

#include "Logger.h"
#include "ProcessVariables.h"
#include "SetupKeys.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

#include <cstdio>

AbstractExperiment::AbstractExperiment(ProcessVariables *processVariables, QObject *parent)
    : ExperimentSequencer("AbstractExperiment", parent)
{
    QJsonObject *description = processVariables ? processVariables->experimentDescription : nullptr;
    setUp(processVariables, new Logger(description, this));
}

AbstractExperiment::~AbstractExperiment()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    std::fflush(stderr);
}

QString AbstractExperiment::directoryName() const
{
    return m_directoryName;
}

bool AbstractExperiment::isChained() const
{
    return ExperimentChain::isChained(processVariables() ? processVariables()->experimentDescription : nullptr);
}

bool AbstractExperiment::openDataFile()
{
    return isChained() ? openChainedDataFile() : openNormalDataFile();
}

// A stage of a chained test: the stages share the set-up object, so the first
// stage to start fixes the chain's start time and with it the directory.
bool AbstractExperiment::openChainedDataFile()
{
    if (state() != State::Idle) {
        // A second start would open a new data file for a stage that ran.
        logger()->warning(tr("Испытание уже было запущено."));
        return false;
    }
    QJsonObject &description = *processVariables()->experimentDescription;
    const QString specimenName =
        description.value(SetupKeys::Specimen).toObject().value(SetupKeys::Name).toString();
    const QString instrument = processVariables()->instrumentName();
    if (!(isRestored() && !fileName().isEmpty()))
        setFileName(ExperimentChain::baseName(instrument, specimenName));
    if (!description.contains(SetupKeys::StartTime))
        description.insert(SetupKeys::StartTime,
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm")));

    const QString startTime = description.value(SetupKeys::StartTime).toString();
    const QString directory = specimenName.isEmpty()
                                  ? QStringLiteral("%1-%2").arg(instrument, startTime)
                                  : QStringLiteral("%1-%2-%3").arg(instrument, startTime, specimenName);
    m_directoryName = ExperimentChain::chainFolder(directory, isRestored() ? fileName() : QString());
    qDebug().noquote() << trace(Q_FUNC_INFO) << "m_directoryName" << m_directoryName;

    logger()->setDirectoryName(m_directoryName);
    if (!logger()->open(fileName())) {
        ExperimentChain::showFileError(fileName());
        return false;
    }
    return true;
}
