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
    return isChained() || !m_chainFolder.isEmpty() ? openChainedDataFile() : openNormalDataFile();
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
    const bool wizard = isChained();
    const QString instrument = processVariables()->instrumentName();
    QString specimenName =
        description.value(SetupKeys::Specimen).toObject().value(SetupKeys::Name).toString();
    // A resumed chain's folder is "<instrument>-<start>-<specimen>".
    const QString folderHead = Logger::safeFileToken(instrument) + QLatin1Char('-');
    const int startLength = QStringLiteral("yyyy-MM-dd-HH-mm").size();
    if (specimenName.isEmpty() && m_chainFolder.startsWith(folderHead)
        && m_chainFolder.size() > folderHead.size() + startLength + 1)
        specimenName = m_chainFolder.mid(folderHead.size() + startLength + 1);
    if (!(isRestored() && !fileName().isEmpty()))
        setFileName(ExperimentChain::baseName(instrument, specimenName, stageTag()));
    if (wizard && !description.contains(SetupKeys::StartTime))
        description.insert(SetupKeys::StartTime,
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm")));

    const QString startTime = description.value(SetupKeys::StartTime).toString();
    const QString directory = specimenName.isEmpty()
                                  ? QStringLiteral("%1-%2").arg(instrument, startTime)
                                  : QStringLiteral("%1-%2-%3").arg(instrument, startTime, specimenName);
    // The name comes from the set-up object: it may name no other folder. A
    // resumed stage goes on in the folder of its first run, a stage after it
    // in the folder of its chain.
    m_directoryName = ExperimentChain::chainFolder(m_chainFolder.isEmpty() ? directory : m_chainFolder,
                                                   isRestored() ? fileName() : QString());
    qDebug().noquote() << trace(Q_FUNC_INFO) << "m_directoryName" << m_directoryName;

    // Without the wizard's set-up object the logger knows no chain: the
    // name carries the folder.
    if (!wizard && Logger::dataSubfolder(fileName()).isEmpty())
        setFileName(m_directoryName + QLatin1Char('/') + fileName());
    logger()->setDirectoryName(m_directoryName);
    if (!logger()->open(fileName())) {
        ExperimentChain::showFileError(fileName());
        return false;
    }
    return true;
}
