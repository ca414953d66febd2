#include "PanelResume.h"

#include "AbstractExperimentView.h"
#include "ExperimentChain.h"
#include "ExperimentSequencer.h"
#include "Logger.h"
#include "PanelRestoreFile.h"
#include "PanelRows.h"
#include "PanelStatus.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "ProcessVariables.h"
#include "ResumeReason.h"
#include "ResumeTime.h"
#include "ResumedSeries.h"
#include "SetupKeys.h"
#include "TestClock.h"
#include "ZeroOperations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <cmath>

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
        logger->notice(record.drivesNote);
    else
        qWarning().noquote() << record.instrumentName << record.drivesNote;
}

double resumeLog(Logger *logger, const ExperimentManager::Experiment &record)
{
    note(logger, record);
    // TimeReal is written at step changes and now and then; the data file
    // gains a row at every scan: its last row is where the recording stopped.
    const QString dataFile = ResumeTime::dataFilePath(record.protocolName);
    const double known = ResumeTime::resumedTime(record.timeReal, dataFile);
    // The test's own clock, which stamps every row: a change of the
    // computer's clock since the program began shifts neither the outage
    // nor the rows that follow.
    const QDateTime resumed = TestClock::now();
    // The specimen stayed under its load while the program was away: the
    // rows and the steps go on at the real time since the test began.
    const double away = known < 0.0 ? 0.0
                                    : ResumeTime::outage(dataFile,
                                                         PanelRestoreFile::folder() + QLatin1Char('/') + record.fileName,
                                                         resumed);
    const double now = known + away;
    const QString outage =
        QObject::tr("Перерыв в записи испытания: %1. Время строк и ступеней продолжено с учетом перерыва")
            .arg(ResumeTime::lengthText(away));
    if (away * 60.0 >= 1.0) {
        if (logger)
            logger->notice(outage);
        else
            qWarning().noquote() << record.instrumentName << outage;
    }
    if (logger) {
        // The rows stop at the moment known and go on after the outage.
        TestOutages outages = record.outages;
        if (known >= 0.0)
            outages.append({known, std::max(known, now)});
        logger->setOutages(outages);
        logger->setEarlierFiles(record.earlierFiles);
        logger->setRestored(true);
        logger->setTimeOffset(Measurements::TimeInterval::fromHoursMinutesSeconds(0, std::max(0.0, now), 0));
        logger->setStartTime(resumed);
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
    // The board kept the volumeter's position: with the base the record
    // carries, the volume change goes on from where it was.
    if (ProcessVariables *variables = experiment->processVariables()) {
        variables->restoreCellVolumeBase(record.cellVolumeBase);
        // Cut in its unloading: the change counted up to it stays the test's.
        if (record.state == int(ExperimentChain::State::Finishing))
            variables->keepCellVolumeAtEnd(record.cellVolume);
    }
    restoreAims(experiment->instrument(), record);
    restoreOwnLoads(experiment->processVariables(), record);
    restoreZeros(experiment->processVariables(), experiment->initialOperations(), record);
    experiment->setResumedHold(record.restartLosses);
    return resumeLog(experiment->logger(), record);
}

bool isHeld(const ExperimentManager::Experiment &record)
{
    return !record.restartLosses.isEmpty();
}

bool failedBeforeRestart(const ExperimentManager::Experiment &record)
{
    return record.state == int(ExperimentChain::State::Idle) && record.preparedOperations >= 0;
}

void waitFailed(ExperimentControlWidget *control, Logger *logger, FailedRun run,
                const std::function<void()> &markFailed)
{
    if (markFailed)
        markFailed();
    if (control)
        PanelRows::showAfterRun(control, true);
    if (!logger)
        return;
    logger->warning(run == FailedRun::Stage
                        ? QObject::tr("Этап был прерван ошибкой до перезапуска программы и сам не начинается. "
                                      "Запустите его снова кнопкой \"Начать\".")
                        : QObject::tr("Испытание было прервано ошибкой до перезапуска программы и само не "
                                      "начинается. Запустите его снова кнопкой \"Начать\" или завершите кнопкой "
                                      "\"Завершить\"."));
}

double spentInStep(const Logger *logger, double stepBeginTime)
{
    const double now = logger ? logger->elapsedTime(TestClock::now()).toMinutes() : 0.0;
    return ResumeTime::stepTimeSpent(now, stepBeginTime);
}

void restoreAims(Instrument *instrument, const ExperimentManager::Experiment &record)
{
    for (const PanelStatus::UnitAim &aim : PanelStatus::unitAims(instrument))
        aim.first->restoreAimSide(record.*aim.second);
}

void restoreOwnLoads(ProcessVariables *variables, const ExperimentManager::Experiment &record)
{
    if (!variables)
        return;
    for (const PanelStatus::UnitOwnLoad &mark : PanelStatus::unitOwnLoads(variables->instrument())) {
        if (record.*mark.second)
            variables->takeOwnLoad(mark.first);
    }
}

void restoreZeros(ProcessVariables *variables, const QList<AbstractOperation *> &initial,
                  const ExperimentManager::Experiment &record)
{
    using State = ExperimentChain::State;
    // A run that failed before the restart left its zeros on the board too:
    // its run again keeps them (ProcessVariables::keepForRunAgain).
    if (!variables || (record.state == int(State::Idle) && !failedBeforeRestart(record))
        || record.state == int(State::Finished))
        return;
    const bool zerosKept = record.restoreReason != int(ResumeReason::PositionsLost)
                           && record.restoreReason != int(ResumeReason::BoardRestarted);
    QList<const LoadFrame *> taken;
    for (const PanelStatus::UnitOwnLoad &mark : PanelStatus::unitZeros(variables->instrument())) {
        if (zerosKept && record.*mark.second)
            taken << mark.first;
    }
    variables->resumeForceZeros(taken);
    if (!zerosKept || !failedBeforeRestart(record))
        return;
    QList<const QObject *> deformZeros;
    for (int i = 0; i < std::min(record.preparedOperations, int(initial.size())); ++i) {
        if (qobject_cast<const DeformZeroOperation *>(initial.at(i)) && initial.at(i)->isEnabled())
            deformZeros << initial.at(i);
    }
    variables->resumeDeformZeros(deformZeros);
}

void startWhenAsked(AbstractExperimentView *view, ExperimentSequencer *experiment,
                    const ExperimentManager::Experiment &record)
{
    using State = ExperimentChain::State;
    if (record.state == int(State::Idle) || record.state == int(State::Finished))
        return;
    if (startHeld(experiment, &ExperimentSequencer::start, record))
        return;
    QObject::connect(view, &AbstractExperimentView::autoStartRequsted, experiment, &ExperimentSequencer::start,
                     Qt::UniqueConnection);
}

namespace {

// The last number of a data file's column, else the recorded value (mm).
Measurements::Length lastKnown(const QMap<QString, QVector<double>> &rows, const QString &column,
                               Measurements::Length recorded)
{
    const QVector<double> values = rows.value(column);
    for (auto it = values.crbegin(); it != values.crend(); ++it) {
        if (std::isfinite(*it))
            return Measurements::Length::fromMillimeters(*it);
    }
    return recorded;
}

} // namespace

namespace {

// The unit's sensor zeroed where the unit stands, and the last deformation
// the test knows added to what it reads from here.
template<typename Setter>
void continueFrom(LoadFrame *unit, Measurements::Length last, ProcessVariables *variables, Setter setOffset)
{
    if (!unit || !last.isValid())
        return;
    unit->setDeformZero();
    (variables->*setOffset)(last);
}

bool positionsLost(ProcessVariables *variables, const ExperimentManager::Experiment &record)
{
    // A held test zeroes nothing: the restart took the zeros it counted from.
    return variables && record.restoreReason == int(ResumeReason::PositionsLost) && !isHeld(record);
}

InstrumentUnits unitsOf(const ProcessVariables *variables)
{
    return variables->instrument() ? variables->instrument()->units() : InstrumentUnits();
}

QMap<QString, QVector<double>> dataRows(const ExperimentManager::Experiment &record)
{
    return DataFileRows::read(ResumeTime::dataFilePath(record.protocolName));
}

} // namespace

void continueDeformations(ProcessVariables *variables, const ExperimentManager::Experiment &record, bool vertical,
                          bool shear)
{
    if (!positionsLost(variables, record))
        return;
    const InstrumentUnits units = unitsOf(variables);
    const QMap<QString, QVector<double>> rows = dataRows(record);
    if (vertical)
        continueFrom(units.loadFrame, lastKnown(rows, QStringLiteral("VerticalDeform_mm"), record.verticalDeform),
                     variables, &ProcessVariables::setVerticalDeformOffset);
    if (shear)
        continueFrom(units.shearDevice, lastKnown(rows, QStringLiteral("ShearDeform_mm"), record.shearDeform),
                     variables, &ProcessVariables::setShearDeformOffset);
}

void continueSecondFrameDeformation(ProcessVariables *variables, const ExperimentManager::Experiment &record)
{
    if (!positionsLost(variables, record))
        return;
    continueFrom(unitsOf(variables).shearDevice,
                 lastKnown(dataRows(record), QStringLiteral("VerticalDeform_mm"), record.verticalDeform), variables,
                 &ProcessVariables::setShearDeformOffset);
}

QString takeSetup(QJsonObject *description, const ExperimentManager::Experiment &record)
{
    const QString folder = Logger::dataSubfolder(record.protocolName);
    if (!description || folder.isEmpty())
        return QString();
    const QString path = QDir::toNativeSeparators(Logger::setupFilePath(folder));
    QFile file(Logger::setupFilePath(folder));
    // Only a test the wizard set up keeps one: its folder is named after the
    // instrument, the start and the specimen the set-up names.
    const QRegularExpression wizardFolder(
        QStringLiteral("^%1-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-.+$")
            .arg(QRegularExpression::escape(Logger::safeFileToken(record.instrumentName))));
    if (!file.exists() && !wizardFolder.match(folder).hasMatch())
        return QString();
    if (!file.exists()) {
        qWarning().noquote() << record.instrumentName << "the test's set-up" << path << "is missing";
        return QObject::tr("Не найден файл описания испытания \"%1\": без него испытание не может быть продолжено "
                           "с тем описанием, с которым оно начато. Верните файл на место и перезапустите программу.")
            .arg(path);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << record.instrumentName << "the test's set-up" << path << "does not open";
        return QObject::tr("Файл описания испытания \"%1\" не открывается (%2): испытание не может быть продолжено.")
            .arg(path, file.errorString());
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        qWarning().noquote() << record.instrumentName << "the test's set-up" << path
                             << "is not a set-up object:" << error.errorString();
        return QObject::tr("Файл описания испытания \"%1\" поврежден (%2): испытание не может быть продолжено.")
            .arg(path, error.errorString());
    }
    const QJsonObject setup = document.object();
    for (auto it = setup.constBegin(); it != setup.constEnd(); ++it) {
        if (it.key() != SetupKeys::InstrumentName || !description->contains(SetupKeys::InstrumentName))
            description->insert(it.key(), it.value());
    }
    return QString();
}

} // namespace PanelResume
