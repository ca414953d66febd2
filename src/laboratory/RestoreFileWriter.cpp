#include "RestoreFileWriter.h"

#include "ExperimentType.h"
#include "FileWrites.h"
#include "RestoreFileNames.h"
#include "Specimen.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <iterator>

using Experiment = ExperimentManager::Experiment;

namespace {

enum class StepForm { Standard, Relaxation, Double };

bool isRunningState(int state) { return state >= 1 && state <= 3; }

void attribute(QXmlStreamWriter &w, const char *name, int value)
{
    w.writeAttribute(QLatin1String(name), QString::number(value));
}

void attribute(QXmlStreamWriter &w, const char *name, double value)
{
    w.writeAttribute(QLatin1String(name), RestoreFileWriter::formatReal(value));
}

void attribute(QXmlStreamWriter &w, const char *name, const QString &value)
{
    w.writeAttribute(QLatin1String(name), value);
}

// The running step; `type` is that of the document (decides the extra
// attribute of the double form).
void writeStep(QXmlStreamWriter &w, const Experiment &s, StepForm form, int num, int type)
{
    w.writeStartElement(QStringLiteral("Step"));
    attribute(w, "Num", num);
    attribute(w, "BeginTime", s.stepBeginTime);
    attribute(w, "Criterion", s.criterion);
    if (s.criterion == 1) {
        attribute(w, "DurationTime", s.durationTime);
    } else if (s.criterion == 2) {
        if (form != StepForm::Relaxation)
            attribute(w, "StabilisationType", s.stabilisationType);
        attribute(w, "StabilisationParameter", s.stabilisationParameter);
        attribute(w, "StabilisationTime", s.durationTime);
    }
    if (form == StepForm::Relaxation) {
        attribute(w, "Reserved", -1);
    } else if (form == StepForm::Double) {
        if (type == int(ExperimentType::DoubleThawed))
            attribute(w, "SubsidenceInProgress", s.phaseInProgress ? 1 : 0);
        else if (type == int(ExperimentType::DoubleFrozen))
            attribute(w, "ThawingInProgress", s.phaseInProgress ? 1 : 0);
        else
            attribute(w, "Reserved", -1);
    }
    attribute(w, "TimeReal", s.timeReal);
    w.writeEndElement();
}

// The target of a kinematic programme, on the open ExperimentProgress.
void writeKinematic(QXmlStreamWriter &w, const Experiment &s)
{
    attribute(w, "DeformationType", s.stabilisationType);
    attribute(w, "DeformationTarget", s.stabilisationParameter);
    attribute(w, "TimeReal", s.timeReal);
}

enum class Values { Compression, Shear, Triaxial };

bool hasAims(const Experiment &s)
{
    return std::any_of(std::begin(ExperimentManager::AimFields), std::end(ExperimentManager::AimFields),
                       [&s](const ExperimentManager::AimField &aim) { return s.*aim.side != 0; })
           || std::any_of(std::begin(ExperimentManager::UnitMarkFields), std::end(ExperimentManager::UnitMarkFields),
                          [&s](const ExperimentManager::UnitMarkField &own) { return s.*own.mark; });
}

// Only the sides known and the marks set: a reader that does not know them
// passes them by.
void writeAims(QXmlStreamWriter &w, const Experiment &s)
{
    for (const ExperimentManager::AimField &aim : ExperimentManager::AimFields) {
        if (s.*aim.side != 0)
            attribute(w, aim.name, s.*aim.side);
    }
    for (const ExperimentManager::UnitMarkField &own : ExperimentManager::UnitMarkFields) {
        if (s.*own.mark)
            attribute(w, own.name, 1);
    }
}

void writeCurrentParameters(QXmlStreamWriter &w, const Experiment &s, Values values)
{
    w.writeStartElement(QStringLiteral("CurrentParameters"));
    if (values == Values::Triaxial) {
        attribute(w, "CellPressure", s.cellPressure.toKilopascals());
        attribute(w, "PorePressure", s.porePressure.toKilopascals());
        attribute(w, "CellVolume", s.cellVolume.toCubicCentimeters());
        // Only when known: a reader that does not know it passes it by.
        if (s.cellVolumeBase.isValid())
            attribute(w, "CellVolumeBase", s.cellVolumeBase.toCubicCentimeters());
        if (std::isfinite(s.loadingSpeed.value()))
            attribute(w, "LoadingSpeed", s.loadingSpeed.toMillimetersPerMinute());
    } else {
        attribute(w, "VerticalPressure", s.verticalPressure.toKilopascals());
        attribute(w, "VerticalDeform", s.verticalDeform.toMillimeters());
        if (values == Values::Shear) {
            attribute(w, "ShearPressure", s.shearPressure.toKilopascals());
            attribute(w, "ShearDeform", s.shearDeform.toMillimeters());
        }
    }
    // Only when known: a reader that does not know it passes it by. Here
    // rather than on the Step, whose attributes readers take by place.
    if (std::isfinite(s.loadReachedTime))
        attribute(w, "LoadReachedTime", s.loadReachedTime);
    if (std::isfinite(s.loadReachedFrom))
        attribute(w, "LoadReachedFrom", s.loadReachedFrom);
    if (std::isfinite(s.loadAppliedBy))
        attribute(w, "LoadAppliedBy", s.loadAppliedBy);
    writeAims(w, s);
    w.writeEndElement();
}

// Outside a running step (a stage that failed, a test preparing or
// finishing) the regulators may hold what a step set all the same: the sides
// they were aimed from and the loads of the test, alone, in a
// CurrentParameters of their own, with what a failed stage's runs had
// prepared of the specimen, and the cell volume change a finishing test
// counted up to its unloading.
void writeHeldAims(QXmlStreamWriter &w, const Experiment &s)
{
    const bool prepared = s.state == 0 && s.preparedOperations >= 0;
    const bool counted = s.state == 3 && s.cellVolume.isValid();
    if (s.state == 2 || !(hasAims(s) || prepared || counted))
        return;
    w.writeStartElement(QStringLiteral("CurrentParameters"));
    writeAims(w, s);
    // Only when known: a reader that does not know it passes it by.
    if (counted)
        attribute(w, "CellVolume", s.cellVolume.toCubicCentimeters());
    // A failed stage's preparation gone through, only when known: a reader
    // that does not know it passes it by.
    if (prepared)
        attribute(w, "PreparedOperations", s.preparedOperations);
    w.writeEndElement();
}

void writeRestartHold(QXmlStreamWriter &w, const Experiment &s)
{
    if (s.restartLosses.isEmpty())
        return;
    w.writeEmptyElement(QLatin1String(RestoreFileWriter::RestartElement));
    w.writeAttribute(QLatin1String(RestoreFileWriter::RestartLostAttribute),
                     s.restartLosses.join(QLatin1String(RestoreFileWriter::RestartLostSeparator)));
}

void writeOutages(QXmlStreamWriter &w, const Experiment &s)
{
    for (const TestOutage &outage : s.outages) {
        w.writeEmptyElement(QLatin1String(RestoreFileWriter::OutageElement));
        // Minutes to the millisecond: a curve breaks between the rows the
        // moments part, which the data file times to 0.001 min.
        w.writeAttribute(QLatin1String(RestoreFileWriter::OutageFromAttribute), QString::number(outage.from, 'f', 5));
        w.writeAttribute(QLatin1String(RestoreFileWriter::OutageToAttribute), QString::number(outage.to, 'f', 5));
    }
}

void writeEarlierRuns(QXmlStreamWriter &w, const Experiment &s)
{
    for (const QString &file : s.earlierFiles) {
        w.writeEmptyElement(QLatin1String(RestoreFileWriter::EarlierRunElement));
        w.writeAttribute(QLatin1String(RestoreFileWriter::EarlierRunFileAttribute), file);
    }
}

// Only in the record of a failed run: a reader that does not know them
// passes them by, and its run again begins at the first step.
void writeFailedSteps(QXmlStreamWriter &w, const Experiment &s)
{
    if (s.state != 0 || s.preparedOperations < 0)
        return;
    for (const FailedStep &failed : s.failedSteps) {
        w.writeEmptyElement(QLatin1String(RestoreFileWriter::FailedStepElement));
        attribute(w, RestoreFileWriter::FailedStepOperationAttribute, failed.operation);
        attribute(w, RestoreFileWriter::FailedStepAttribute, failed.step);
    }
}

void writeSpecimen(QXmlStreamWriter &w, const Specimen *specimen)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    w.writeStartElement(QStringLiteral("Specimen"));
    attribute(w, "ID", specimen ? specimen->id() : -1);
    attribute(w, "SoilType", specimen ? specimen->soilType() : -1);
    attribute(w, "Depth", specimen ? specimen->depth().toMeters() : nan);
    attribute(w, "Height", specimen ? specimen->height().toMillimeters() : nan);
    attribute(w, "dH", specimen ? specimen->heightChange().toMillimeters() : nan);
    attribute(w, "Diameter", specimen ? specimen->diameter().toMillimeters() : nan);
    attribute(w, "dV", specimen ? specimen->volumeChange().toCubicCentimeters() : nan);
    attribute(w, "speedCD", specimen ? specimen->speedCD().toMillimetersPerMinute() : nan);
    attribute(w, "speedCU", specimen ? specimen->speedCU().toMillimetersPerMinute() : nan);
    // The laboratory name, which a frame that starts after a resume puts in
    // its file name; before the last attribute, which readers take by place.
    if (specimen && !specimen->name().isEmpty())
        w.writeAttribute(QStringLiteral("Name"), specimen->name());
    attribute(w, "NaturalPressure", specimen ? specimen->naturalPressure().toKilopascals() : nan);
    w.writeEndElement();
}

// ExperimentProgress of the preparing and finishing states.
void writeIdleProgress(QXmlStreamWriter &w, const Experiment &s, bool doubleFrame)
{
    w.writeStartElement(QStringLiteral("ExperimentProgress"));
    if (s.state == 1) {
        attribute(w, "InitialOperationIndex", s.operationIndex);
        if (doubleFrame)
            attribute(w, "Step", s.initialStep + 1);
    } else {
        attribute(w, "FinishingOperationIndex", s.operationIndex);
    }
    w.writeEndElement();
}

void writeSingleProgress(QXmlStreamWriter &w, const Experiment &s, ExperimentType type, bool secondShearVariant)
{
    if (s.state != 2) {
        writeIdleProgress(w, s, false);
        return;
    }
    // Only the triaxial panel reports a step before the first one (-1).
    const int num = type == ExperimentType::Triaxial ? s.step : std::max(s.step, 0);
    const int shearPhase = secondShearVariant ? 4 : 3;
    w.writeStartElement(QStringLiteral("ExperimentProgress"));
    switch (type) {
    case ExperimentType::CompressionStatic:
        writeStep(w, s, StepForm::Standard, num, int(type));
        writeCurrentParameters(w, s, Values::Compression);
        break;
    case ExperimentType::CompressionKinematic:
        writeKinematic(w, s);
        writeCurrentParameters(w, s, Values::Compression);
        break;
    case ExperimentType::Relaxation:
        writeStep(w, s, StepForm::Relaxation, num, int(type));
        writeCurrentParameters(w, s, Values::Compression);
        break;
    case ExperimentType::Triaxial:
        writeStep(w, s, StepForm::Standard, num, int(type));
        writeCurrentParameters(w, s, Values::Triaxial);
        break;
    default: // the two shear tests
        if (s.operationIndex == 0 || (s.operationIndex == shearPhase && type == ExperimentType::ShearStatic))
            writeStep(w, s, StepForm::Standard, num, int(type));
        else if (s.operationIndex == shearPhase)
            writeKinematic(w, s);
        writeCurrentParameters(w, s, Values::Shear);
        break;
    }
    w.writeEndElement();
}

void writeFrame(QXmlStreamWriter &w, const char *element, const Experiment &s, int type)
{
    const int kind = doubleFrameKind(s.stage);
    w.writeStartElement(QLatin1String(element));
    attribute(w, "ProtocolName", s.protocolName);
    attribute(w, "TemplateName", s.templateName);
    attribute(w, "ExperimentState", s.state);
    attribute(w, "ExperimentType", kind);
    attribute(w, "OperationIndex", s.operationIndex);
    if (!isRunningState(s.state))
        attribute(w, "Status", -1);
    writeRestartHold(w, s);
    writeOutages(w, s);
    writeEarlierRuns(w, s);
    writeFailedSteps(w, s);
    if (s.state == 2) {
        w.writeStartElement(QStringLiteral("ExperimentProgress"));
        if (s.stage == int(ExperimentType::CompressionKinematic))
            writeKinematic(w, s);
        else
            writeStep(w, s, StepForm::Double, std::max(s.step, 0), type);
        writeCurrentParameters(w, s, Values::Compression);
        w.writeEndElement();
    } else if (isRunningState(s.state)) {
        writeIdleProgress(w, s, true);
    }
    writeHeldAims(w, s);
    writeSpecimen(w, s.specimen);
    w.writeEndElement();
}

// The XML declaration and the open root with its first two attributes.
void beginDocument(QXmlStreamWriter &w, const QString &instrumentName, int type)
{
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("ExperimentData"));
    attribute(w, "INSTRName", instrumentName);
    attribute(w, "ExperimentType", type);
}

bool commitFile(const QString &path, const QByteArray &content, QString *errorText)
{
    QString reason;
    if (!FileWrites::replace(path, content, &reason)) {
        if (errorText)
            *errorText = QStringLiteral("%1: %2").arg(path, reason);
        qWarning().noquote() << Q_FUNC_INFO << "restore file not written:" << path << reason;
        return false;
    }
    return true;
}

} // namespace

QString RestoreFileWriter::formatReal(double value)
{
    return QString::number(value, 'g', 6);
}

QByteArray RestoreFileWriter::singleDocument(const Experiment &status)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(status.type);
    // The second shear variant keeps the first one's file.
    const ExperimentTypeInfo *written = info ? &experimentTypeInfo(info->writtenAs) : nullptr;
    if (!written || !written->restorable) {
        qWarning().noquote() << Q_FUNC_INFO << "type" << status.type << "keeps no single-specimen restore file";
        return QByteArray();
    }
    const ExperimentType type = written->type;
    QByteArray out;
    QXmlStreamWriter w(&out);
    beginDocument(w, status.instrumentName, int(type));
    attribute(w, "ProtocolName", status.protocolName);
    attribute(w, "TemplateName", status.templateName);
    attribute(w, "ExperimentState", status.state);
    attribute(w, "ExperimentStage", type == ExperimentType::Triaxial ? status.stage : -1);
    attribute(w, "OperationIndex", status.operationIndex);
    if (written->family == ExperimentFamily::Compression && !isRunningState(status.state))
        attribute(w, "Status", -1);
    // The last one, and only when set: a file without it is as it always was.
    if (status.operatorStopped)
        attribute(w, RestoreFileWriter::OperatorStopAttribute, 1);
    // A test of the second shear variant is told from the first by this
    // element alone; a file of the first variant is as it always was.
    if (written != info) {
        w.writeEmptyElement(QStringLiteral("ShearVariant"));
        attribute(w, "ExperimentType", status.type);
    }
    writeRestartHold(w, status);
    writeOutages(w, status);
    writeEarlierRuns(w, status);
    writeFailedSteps(w, status);
    if (isRunningState(status.state))
        writeSingleProgress(w, status, type, written != info);
    writeHeldAims(w, status);
    writeSpecimen(w, status.specimen);
    w.writeEndDocument();
    return out;
}

QByteArray RestoreFileWriter::doubleDocument(const Experiment &first, const Experiment &second)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(first.type);
    if (!info || info->family != ExperimentFamily::DoubleCompression) {
        qWarning().noquote() << Q_FUNC_INFO << "type" << first.type << "is no double compression test";
        return QByteArray();
    }
    QByteArray out;
    QXmlStreamWriter w(&out);
    beginDocument(w, first.instrumentName, first.type);
    writeFrame(w, "FirstExperiment", first, first.type);
    writeFrame(w, "SecondExperiment", second, first.type);
    w.writeEndDocument();
    return out;
}

QByteArray RestoreFileWriter::companionHead(int type)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(type);
    const ExperimentTypeInfo *written = info ? &experimentTypeInfo(info->writtenAs) : nullptr;
    if (!written || !written->templateType)
        return QByteArray();
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("ExperimentTemplate"));
    w.writeAttribute(QStringLiteral("experimentType"), QLatin1String(written->templateType));
    w.writeTextElement(QStringLiteral("description"), QLatin1String(written->templateDescription));
    // The root stays open for the panel's section.
    return out;
}

bool RestoreFileWriter::write(const QString &directory, const QString &fileName, const QByteArray &document,
                              const QVector<Companion> &companions, QString *errorText)
{
    QStringList names{fileName};
    for (const Companion &companion : companions)
        names << companion.fileName;
    for (const QString &name : qAsConst(names)) {
        if (!RestoreFileNames::isBareFileName(name)) {
            if (errorText)
                *errorText = QStringLiteral("not a plain file name: %1").arg(name);
            qWarning().noquote() << Q_FUNC_INFO << "not a plain file name:" << name;
            return false;
        }
    }
    if (directory.isEmpty()) {
        // An unset restore folder would put the files at the root.
        if (errorText)
            *errorText = QStringLiteral("no restore folder is set");
        qWarning().noquote() << Q_FUNC_INFO << "no restore folder is set; not written:" << fileName;
        return false;
    }
    if (document.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("empty restore document");
        qWarning().noquote() << Q_FUNC_INFO << "empty restore document for" << fileName;
        return false;
    }
    QDir().mkpath(directory);
    for (const Companion &companion : companions) {
        if (!commitFile(directory + '/' + companion.fileName, companion.content, errorText))
            return false;
    }
    if (!commitFile(directory + '/' + fileName, document, errorText))
        return false;
    // A double-compression frame that changed its loading kind leaves a
    // companion under its old frame code. Such a name may also be the
    // companion of a single test started in the same second; that stays.
    for (const QString &stale : RestoreFileNames::companionCandidates(fileName)) {
        if (names.contains(stale) || !QFile::exists(directory + '/' + stale))
            continue;
        const QString owner = stale.left(stale.lastIndexOf('-')) + QStringLiteral(".xml");
        if (!QFile::exists(directory + '/' + owner))
            QFile::remove(directory + '/' + stale);
    }
    return true;
}
