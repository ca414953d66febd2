#include "AbstractExperiment.h"

#include "Logger.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "SetupKeys.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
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
    if (!m_runAgainAfter.isEmpty())
        return openRunAgainDataFile();
    return isChained() || !m_chainFolder.isEmpty() ? openChainedDataFile() : openNormalDataFile();
}

void AbstractExperiment::setRunAgainAfter(const QString &fileName)
{
    // A run that wrote no row leaves its file to the run again.
    logger()->setRunAgainOf(fileName);
    const QString folder = Logger::dataSubfolder(fileName);
    if (folder.isEmpty()) {
        m_runAgainAfter.clear();
        return;
    }
    // A run again of a run again counts on from the first run's name.
    QString name = fileName;
    const QRegularExpressionMatch numbered = QRegularExpression(QStringLiteral("^(.+)_[0-9]+$")).match(name);
    const QString dataFolder = SettingsManager::instance().testDataPath();
    if (numbered.hasMatch() && QFileInfo::exists(dataFolder + QLatin1Char('/') + numbered.captured(1) + ".csv"))
        name = numbered.captured(1);
    m_runAgainAfter = name;
    m_chainFolder = folder;
}

void AbstractExperiment::runAgainBeside(const QString &failedFile)
{
    ExperimentSequencer::runAgainBeside(failedFile);
    setRunAgainAfter(failedFile);
}

// The stage runs again in the folder of its earlier run, under that run's
// name: the logger opens a new file beside it with the next free number.
bool AbstractExperiment::openRunAgainDataFile()
{
    if (state() != State::Idle) {
        logger()->warning(tr("Испытание уже было запущено."));
        return false;
    }
    m_directoryName = ExperimentChain::chainFolder(m_chainFolder, m_runAgainAfter);
    setFileName(m_runAgainAfter);
    logger()->setDirectoryName(m_directoryName);
    if (!logger()->open(fileName())) {
        ExperimentChain::showFileError(logger(), fileName());
        return false;
    }
    // Once: a later start of this stage is a run of its own.
    m_runAgainAfter.clear();
    return true;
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
        ExperimentChain::showFileError(logger(), fileName());
        return false;
    }
    return true;
}
