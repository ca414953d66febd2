#include "RestoreFileReader.h"

#include "AbstractShearExperiment.h"
#include "ExperimentChain.h"
#include "ExperimentType.h"
#include "RestoreFileNames.h"
#include "RestoreFileWriter.h"
#include "Specimen.h"
#include "TriaxialStage.h"

#include <QDebug>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstdio>

using Experiment = ExperimentManager::Experiment;

namespace {

const QString XmlSuffix = QStringLiteral(".xml");

// Fewest attributes of each element as the writer always writes them.
constexpr int RootAttributes = 7;     // INSTRName ... OperationIndex
constexpr int FrameAttributes = 5;    // ProtocolName ... OperationIndex
constexpr int SpecimenAttributes = 10;
constexpr int KinematicAttributes = 2; // DeformationType, DeformationTarget

enum class StepForm { None, Standard, Relaxation, Consolidation, Double };

// A regulator's aim side as written (1 above, -1 below); anything else is not known.
int aimSide(double value) { return value == 1.0 ? 1 : value == -1.0 ? -1 : 0; }

// The current values of CurrentParameters, matched by name: pressures in
// kPa, deformations in mm, volumes in cm³, times in minutes of the test (the
// aim sides: ExperimentManager::AimFields).
struct CurrentValue
{
    const char *name;
    void (*store)(Experiment *, double);
};
const CurrentValue CurrentValues[] = {
    {"VerticalPressure", [](Experiment *r, double v) { r->verticalPressure = Measurements::Pressure::fromKilopascals(v); }},
    {"ShearPressure", [](Experiment *r, double v) { r->shearPressure = Measurements::Pressure::fromKilopascals(v); }},
    {"CellPressure", [](Experiment *r, double v) { r->cellPressure = Measurements::Pressure::fromKilopascals(v); }},
    {"PorePressure", [](Experiment *r, double v) { r->porePressure = Measurements::Pressure::fromKilopascals(v); }},
    {"PorePressureAux", [](Experiment *r, double v) { r->porePressureAux = Measurements::Pressure::fromKilopascals(v); }},
    {"VerticalDeform", [](Experiment *r, double v) { r->verticalDeform = Measurements::Length::fromMillimeters(v); }},
    {"ShearDeform", [](Experiment *r, double v) { r->shearDeform = Measurements::Length::fromMillimeters(v); }},
    {"CellVolume", [](Experiment *r, double v) { r->cellVolume = Measurements::Volume::fromCubicCentimeters(v); }},
    {"PoreVolume", [](Experiment *r, double v) { r->poreVolume = Measurements::Volume::fromCubicCentimeters(v); }},
    {"CellVolumeBase", [](Experiment *r, double v) { r->cellVolumeBase = Measurements::Volume::fromCubicCentimeters(v); }},
    {"LoadingSpeed", [](Experiment *r, double v) { r->loadingSpeed = Measurements::Speed::fromMillimetersPerMinute(v); }},
    {"LoadReachedTime", [](Experiment *r, double v) { r->loadReachedTime = v; }},
    {"LoadReachedFrom", [](Experiment *r, double v) { r->loadReachedFrom = v; }},
    {"LoadAppliedBy", [](Experiment *r, double v) { r->loadAppliedBy = v; }},
    {"PreparedOperations", [](Experiment *r, double v) { r->preparedOperations = v >= 0.0 ? int(v) : -1; }},
};

double readReal(const QStringRef &text)
{
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

int readInt(const QStringRef &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

bool isPositive(double value) { return value > 0.0 && std::isfinite(value); }

// Sets the initial dimensions and then shrinks the current ones to the given
// values with the specimen's own shrinking operations (the record keeps the
// initial values fixed after set-up).
void setDimensions(Specimen *specimen, double initialHeightMm, double initialDiameterMm, double heightMm,
                   double diameterMm)
{
    using Measurements::Length;
    using Measurements::Volume;
    specimen->setHeight(Length::fromMillimeters(initialHeightMm));
    specimen->setDiameter(Length::fromMillimeters(initialDiameterMm));
    // Below 1e-8 m³ the shrinking operations see no volume at all.
    if ((initialHeightMm == heightMm && initialDiameterMm == diameterMm) || specimen->volume().toCubicMeters() <= 1e-8)
        return;
    // applyVolumeChange scales both dimensions by k, applyVolumeChangeToHeight
    // the height only, with k = cbrt((V - dV) / V); dV = V (1 - k^3) gives k.
    const double kDiameter = diameterMm / initialDiameterMm;
    if (kDiameter != 1.0) {
        const Volume v = specimen->volume();
        specimen->applyVolumeChange(Volume(v.toCubicMeters() * (1.0 - kDiameter * kDiameter * kDiameter)));
    }
    const double kHeight = heightMm / specimen->height().toMillimeters();
    if (kHeight != 1.0) {
        const Volume v = specimen->volume();
        specimen->applyVolumeChangeToHeight(Volume(v.toCubicMeters() * (1.0 - kHeight * kHeight * kHeight)));
    }
}

class DocumentParser
{
public:
    DocumentParser(const QByteArray &data, const QString &fileName)
        : m_xml(data), m_fileName(fileName)
    {
    }

    QXmlStreamReader &xml() { return m_xml; }

    // Moves to the next start element; false at the end of the document or
    // at an error.
    bool next()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (checkDepth() && m_xml.isStartElement())
                return true;
        }
        return false;
    }

    // The Step reading that an ExperimentProgress start tag asked for; it
    // applies only to the element right after it.
    void expectStep(StepForm form) { m_pendingStep = form; }
    StepForm takePendingStep()
    {
        const StepForm form = m_pendingStep;
        m_pendingStep = StepForm::None;
        return form;
    }

    // The elements read alike in both documents: the running step and the
    // current values. True when the element was one of them.
    bool readShared(Experiment *record, StepForm stepForm)
    {
        if (m_xml.name() == QLatin1String("Step")) {
            if (stepForm != StepForm::None)
                readStep(record, stepForm);
            return true;
        }
        if (m_xml.name() == QLatin1String("CurrentParameters")) {
            readCurrentParameters(record);
            return true;
        }
        if (m_xml.name() == QLatin1String(RestoreFileWriter::OutageElement)) {
            const QXmlStreamAttributes a = m_xml.attributes();
            const QLatin1String fromName(RestoreFileWriter::OutageFromAttribute);
            const QLatin1String toName(RestoreFileWriter::OutageToAttribute);
            const double from = readReal(a.value(fromName));
            const double to = readReal(a.value(toName));
            if (a.hasAttribute(fromName) && a.hasAttribute(toName) && std::isfinite(from) && std::isfinite(to)
                && from <= to)
                record->outages.append({from, to});
            return true;
        }
        if (m_xml.name() == QLatin1String(RestoreFileWriter::EarlierRunElement)) {
            const QString file =
                m_xml.attributes().value(QLatin1String(RestoreFileWriter::EarlierRunFileAttribute)).toString();
            if (!file.isEmpty())
                record->earlierFiles.append(file);
            return true;
        }
        if (m_xml.name() == QLatin1String(RestoreFileWriter::FailedStepElement)) {
            const QXmlStreamAttributes a = m_xml.attributes();
            bool operationRead = false;
            bool stepRead = false;
            const int operation =
                a.value(QLatin1String(RestoreFileWriter::FailedStepOperationAttribute)).toInt(&operationRead);
            const int step = a.value(QLatin1String(RestoreFileWriter::FailedStepAttribute)).toInt(&stepRead);
            if (operationRead && stepRead && operation >= 0 && step >= 0)
                record->failedSteps.append({operation, step});
            return true;
        }
        if (m_xml.name() == QLatin1String(RestoreFileWriter::RestartElement)) {
            const QString lost =
                m_xml.attributes().value(QLatin1String(RestoreFileWriter::RestartLostAttribute)).toString();
            record->restartLosses = lost.split(QLatin1String(RestoreFileWriter::RestartLostSeparator),
                                               QString::SkipEmptyParts);
            return true;
        }
        return false;
    }

    // Attribute access that never reads past the list: a missing position
    // stops the reading with an error.
    bool require(const QXmlStreamAttributes &attributes, int count)
    {
        if (attributes.size() >= count)
            return true;
        m_xml.raiseError(QStringLiteral("у элемента %1 атрибутов %2, нужно не меньше %3")
                             .arg(m_xml.name().toString())
                             .arg(attributes.size())
                             .arg(count));
        return false;
    }
    static QStringRef value(const QXmlStreamAttributes &a, int pos)
    {
        return a.at(pos < 0 ? a.size() + pos : pos).value();
    }
    static QStringRef name(const QXmlStreamAttributes &a, int pos)
    {
        return a.at(pos < 0 ? a.size() + pos : pos).name();
    }
    static int integer(const QXmlStreamAttributes &a, int pos) { return readInt(value(a, pos)); }
    static double real(const QXmlStreamAttributes &a, int pos) { return readReal(value(a, pos)); }

    void fail(const QString &reason) { m_xml.raiseError(reason); }

    // Reads the Step element of a running experiment into the record.
    void readStep(Experiment *record, StepForm form)
    {
        const QXmlStreamAttributes a = m_xml.attributes();
        const int least = (form == StepForm::Standard || form == StepForm::Consolidation) ? 4 : 5;
        if (!require(a, least))
            return;
        record->step = integer(a, 0);
        record->stepBeginTime = real(a, 1);
        if (form == StepForm::Consolidation && name(a, 2) == QLatin1String("DurationTime")) {
            record->durationTime = real(a, -2);
            record->timeReal = real(a, -1);
            return;
        }
        record->criterion = integer(a, 2);
        // The extra attribute of the relaxation and double forms sits before
        // TimeReal.
        const int tail = (form == StepForm::Standard || form == StepForm::Consolidation) ? 1 : 2;
        if (form == StepForm::Relaxation) {
            if (name(a, 3) == QLatin1String("StabilisationParameter")) {
                if (!require(a, 7))
                    return;
                record->stabilisationParameter = real(a, 3);
                record->durationTime = real(a, 4);
            } else if (name(a, 3) == QLatin1String("DurationTime")) {
                record->durationTime = real(a, 3);
            }
        } else if (name(a, 3) == QLatin1String("StabilisationType")) {
            if (!require(a, 5 + tail + 1))
                return;
            record->stabilisationType = integer(a, 3);
            record->stabilisationParameter = real(a, 4);
        }
        if (form != StepForm::Relaxation && a.size() >= 3 + tail + 1) {
            const QStringRef durationName = name(a, -1 - tail);
            if (durationName == QLatin1String("DurationTime") || durationName == QLatin1String("StabilisationTime"))
                record->durationTime = real(a, -1 - tail);
        }
        if (form == StepForm::Double)
            record->phaseInProgress = integer(a, -2) != 0;
        record->timeReal = real(a, -1);
    }

    // The target kind and value of a kinematic programme, on the
    // ExperimentProgress element itself.
    void readKinematic(Experiment *record)
    {
        const QXmlStreamAttributes a = m_xml.attributes();
        if (!require(a, KinematicAttributes))
            return;
        record->stabilisationType = integer(a, 0);
        record->stabilisationParameter = real(a, 1);
        if (a.size() > KinematicAttributes && name(a, -1) == QLatin1String("TimeReal"))
            record->timeReal = real(a, -1);
    }

    void readCurrentParameters(Experiment *record)
    {
        using namespace Measurements;
        for (const QXmlStreamAttribute &attribute : m_xml.attributes()) {
            const QString attributeName = attribute.name().toString();
            if (attribute.value() == QLatin1String("nan")) {
                qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager] Reading experiment parameters: nan value!"
                                  << attributeName << attribute.value().toString();
                continue;
            }
            const double v = readReal(attribute.value());
            const auto aim = std::find_if(std::begin(ExperimentManager::AimFields), std::end(ExperimentManager::AimFields),
                                          [&](const ExperimentManager::AimField &a) { return attributeName == QLatin1String(a.name); });
            if (aim != std::end(ExperimentManager::AimFields)) {
                record->*aim->side = aimSide(v);
                continue;
            }
            const auto own = std::find_if(std::begin(ExperimentManager::UnitMarkFields),
                                          std::end(ExperimentManager::UnitMarkFields),
                                          [&](const ExperimentManager::UnitMarkField &o) { return attributeName == QLatin1String(o.name); });
            if (own != std::end(ExperimentManager::UnitMarkFields)) {
                record->*own->mark = v == 1.0;
                continue;
            }
            const auto field = std::find_if(std::begin(CurrentValues), std::end(CurrentValues),
                                            [&](const CurrentValue &c) { return attributeName == QLatin1String(c.name); });
            if (field != std::end(CurrentValues))
                field->store(record, v);
            else
                qInfo().noquote() << Q_FUNC_INFO
                                  << "[ExperimentManager] Reading experiment parameters: Unknown parameter!"
                                  << attributeName << attribute.value().toString();
        }
    }

    // The current dimensions are the written ones; the initial height is
    // Height + dH and the initial volume the current one + dV, from which the
    // initial diameter follows. A missing or non-positive dimension takes the
    // default, if there is one, and marks the specimen incomplete.
    void readSpecimen(Experiment *record, double defaultHeight, double defaultDiameter)
    {
        using namespace Measurements;
        const QXmlStreamAttributes a = m_xml.attributes();
        if (!require(a, SpecimenAttributes))
            return;
        Specimen *specimen = record->specimen;
        double height = real(a, 3);
        const double dH = real(a, 4);
        double diameter = real(a, 5);
        const double dV = real(a, 6);
        specimen->setId(integer(a, 0));
        specimen->setSoilType(integer(a, 1));
        specimen->setDepth(Length::fromMeters(real(a, 2)));

        const bool heightGiven = isPositive(height);
        const bool diameterGiven = isPositive(diameter);
        if (!heightGiven) {
            record->specimenComplete = false;
            height = defaultHeight;
        }
        if (!diameterGiven) {
            record->specimenComplete = false;
            diameter = defaultDiameter;
        }
        if (isPositive(height) && isPositive(diameter)) {
            double initialHeight = height;
            double initialDiameter = diameter;
            if (heightGiven && std::isfinite(dH) && isPositive(height + dH))
                initialHeight = height + dH;
            if (heightGiven && diameterGiven) {
                // Volumes in cm³ from millimetres.
                const double volume = Measurements::Pi * diameter * diameter / 4.0 * height / 1000.0;
                const double initialVolume = volume + dV;
                if (dV != 0.0 && isPositive(initialVolume)) {
                    initialDiameter = std::sqrt(4.0 * initialVolume * 1000.0 / (Measurements::Pi * initialHeight));
                } else {
                    initialDiameter = diameter;
                }
            }
            setDimensions(specimen, initialHeight, initialDiameter, height, diameter);
        } else if (isPositive(height)) {
            specimen->setHeight(Length::fromMillimeters(height));
        } else if (isPositive(diameter)) {
            specimen->setDiameter(Length::fromMillimeters(diameter));
        }
        specimen->setSpeedCD(Speed::fromMillimetersPerMinute(real(a, 7)));
        specimen->setSpeedCU(Speed::fromMillimetersPerMinute(real(a, 8)));
        specimen->setNaturalPressure(Pressure::fromKilopascals(real(a, -1)));
        // Files of earlier versions do not name the specimen.
        if (a.hasAttribute(QLatin1String("Name")))
            specimen->setName(a.value(QLatin1String("Name")).toString());
    }

    // Depth of the current start element; too deep a document is refused.
    bool checkDepth()
    {
        if (m_xml.isStartElement()) {
            if (++m_depth > RestoreFileReader::MaxDepth) {
                fail(QStringLiteral("элементы вложены глубже %1 уровней").arg(RestoreFileReader::MaxDepth));
                return false;
            }
            if (m_depth == 1 && m_xml.name() != QLatin1String("ExperimentData")) {
                fail(QStringLiteral("корневой элемент %1, а не ExperimentData").arg(m_xml.name().toString()));
                return false;
            }
        } else if (m_xml.isEndElement()) {
            --m_depth;
        }
        return true;
    }

    // The reason a read error gives for not resuming the file.
    QString errorReason() const
    {
        // The reader's own checks raise custom errors that say what is wrong.
        if (m_xml.error() == QXmlStreamReader::CustomError)
            return m_xml.errorString();
        return QStringLiteral("ошибка XML %1: %2").arg(int(m_xml.error())).arg(m_xml.errorString());
    }

    void logError(bool debugLevel)
    {
        const QString base = m_fileName.endsWith(XmlSuffix) ? m_fileName.left(m_fileName.size() - 4) : m_fileName;
        // The double-file reading reports at debug level and flushes.
        (debugLevel ? qDebug() : qInfo()).noquote()
            << Q_FUNC_INFO << "[ExperimentManager] file" << base << "has errors and could not be restored."
            << int(m_xml.error()) << m_xml.errorString();
        (debugLevel ? qDebug() : qInfo()).noquote() << Q_FUNC_INFO << m_xml.name().toString();
        if (debugLevel)
            std::fflush(stderr);
    }

private:
    QXmlStreamReader m_xml;
    QString m_fileName;
    int m_depth = 0;
    StepForm m_pendingStep = StepForm::None;
};

void fillFromName(Experiment *record, const QString &fileName)
{
    record->fileName = fileName;
    record->instrumentName = fileName.section('-', 0, 0);
    record->startTime = RestoreFileNames::startTime(fileName);
}

// Names from the file that are later opened relative to a folder: the
// companion must lie in the restore directory itself, the data file below
// the data directory. An empty data file name is a test written before its
// data file was opened. Gives why the names are refused, empty when they are
// safe.
QString unsafeNames(const Experiment *record, const QString &fileName)
{
    QString reason;
    if (!RestoreFileNames::isBareFileName(record->templateName))
        reason = QStringLiteral("шаблон назван вне папки восстановления: %1").arg(record->templateName);
    else if (!record->protocolName.isEmpty() && !RestoreFileNames::isRelativePathBelow(record->protocolName))
        reason = QStringLiteral("файл данных назван вне папки данных: %1").arg(record->protocolName);
    if (!reason.isEmpty())
        qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] file" << fileName << reason;
    return reason;
}

bool isRestorableType(int type)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(type);
    return info && info->restorable;
}

// The stages of the triaxial test whose companion template is at `path`:
// the ExperimentStages of its TriaxialSettings, the element's last
// attribute; 0 when the file or the element does not read.
int triaxialStages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("TriaxialSettings")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            return attributes.isEmpty() ? 0 : attributes.last().value().toInt();
        }
    }
    return 0;
}

// The stage a triaxial record stands at: the one it names, or, when that
// stage had ended before the next one started, the next stage of the test
// (its companion in `directory` lists the stages), which the resume goes on
// with.
int standingStage(const Experiment *record, const QString &directory)
{
    if (record->state != int(ExperimentChain::State::Finished))
        return record->stage;
    const int next =
        nextTriaxialStage(triaxialStages(directory + QLatin1Char('/') + record->templateName), record->stage);
    return next == -1 ? record->stage : next;
}

// The title and, where the type has one, the stage text of a record read to
// its end; only the types a panel resumes have them. A triaxial record's
// companion lies in `directory`.
void setCaptions(Experiment *record, const QString &directory)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(record->type);
    if (!info || !(info->restorable || info->family == ExperimentFamily::DoubleCompression))
        return;
    record->typeText = QString::fromUtf8(info->caption);
    if (info->stageCaption)
        record->stageText = QString::fromUtf8(info->stageCaption);
    // A triaxial record names the stage the test stands at, whether it runs
    // (2), waits to run again after a failure or the operator's end (0), or
    // waits to start after the stage before it ended (the record of that
    // stage, finished); its preparation and end have texts of their own.
    if (record->type == int(ExperimentType::Triaxial) && record->stageText.isEmpty()) {
        if (const TriaxialStageInfo *stage = triaxialStageInfo(standingStage(record, directory)))
            record->stageText = QString::fromUtf8(stage->title);
    }
}

// The stage text and the Step reading of a single file's ExperimentProgress.
// The second shear variant a ShearVariant element names, when it is written
// as the root's type; null for anything else (logged).
const ExperimentTypeInfo *shearVariant(int writtenType, const QXmlStreamAttributes &attributes)
{
    const int code = readInt(attributes.value(QStringLiteral("ExperimentType")));
    const ExperimentTypeInfo *info = experimentTypeInfo(code);
    if (info && info->family == ExperimentFamily::Shear && int(info->writtenAs) == writtenType && code != writtenType)
        return info;
    qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] shear variant" << code << "of type" << writtenType
                         << "ignored";
    return nullptr;
}

// The shear's place in the main list of a shear test of the type.
int shearIndexOf(ExperimentType type)
{
    return type == ExperimentType::ShearStaticM1 || type == ExperimentType::ShearKinematicM1
               ? int(AbstractShearExperimentM1::Shear)
               : int(AbstractShearExperiment::Shear);
}

// shearIndex: the place of the shear in the main list of the record's shear
// variant, or -1 when the record does not tell its variant (a file written
// before it did, read as it always was: a shear at 3 or 4).
StepForm progressOfSingle(Experiment *r, DocumentParser &parser, int shearIndex)
{
    if (r->state == 1) {
        QString text = QStringLiteral("Подготовительные этапы");
        if (r->type == int(ExperimentType::Triaxial)) {
            switch (r->stage) {
            case 0: text += QStringLiteral(" ВФС"); break;
            case 1: text += QStringLiteral("\nконсолидации"); break;
            case 2: text += QStringLiteral("\nуплотнения"); break;
            case 3: text += QStringLiteral("\nдевиаторного нагружения"); break;
            default: break;
            }
        }
        r->stageText = text;
        return StepForm::None;
    }
    if (r->state == 3) {
        r->stageText = QStringLiteral("Завершающие этапы");
        return StepForm::None;
    }
    if (r->state != 2)
        return StepForm::None;
    switch (ExperimentType(r->type)) {
    case ExperimentType::CompressionStatic:
        r->stageText = QStringLiteral("Ступенчатое нагружение");
        return StepForm::Standard;
    case ExperimentType::CompressionKinematic:
        r->stageText = QStringLiteral("Кинематическое нагружение");
        parser.readKinematic(r);
        return StepForm::None;
    case ExperimentType::Relaxation:
        return StepForm::Relaxation;
    case ExperimentType::Triaxial:
        switch (r->stage) {
        case 0:
        case 2:
        case 3: return StepForm::Standard;
        case 1: return StepForm::Consolidation;
        default: return StepForm::None;
        }
    case ExperimentType::ShearStatic:
    case ExperimentType::ShearKinematic: {
        const bool statically = r->type == int(ExperimentType::ShearStatic);
        if (r->operationIndex == 0) {
            r->stageText = statically ? QStringLiteral("Вертикальное нагружение") : QStringLiteral("Вертикальная нагрузка");
            return StepForm::Standard;
        }
        // 4: the shear of the second variant, written as the first one.
        const bool shearing = shearIndex < 0 ? (r->operationIndex == 3 || r->operationIndex == 4)
                                             : r->operationIndex == shearIndex;
        if (shearing) {
            r->stageText = QStringLiteral("Срез");
            if (statically)
                return StepForm::Standard;
            parser.readKinematic(r);
        }
        return StepForm::None;
    }
    default:
        return StepForm::None;
    }
}

bool readAll(const QString &path, const QString &fileName, QByteArray *data, bool *opened, QString *refusal)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *opened = false;
        *refusal = QStringLiteral("файл не открывается: %1").arg(file.errorString());
        qInfo().noquote() << Q_FUNC_INFO << "[ExperimentManager] Can't open unfinished experiment file!" << fileName
                          << file.errorString();
        return false;
    }
    *opened = true;
    *data = file.read(RestoreFileReader::MaxFileSize + 1);
    if (data->size() > RestoreFileReader::MaxFileSize) {
        qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] file" << fileName
                             << "is larger than" << RestoreFileReader::MaxFileSize
                             << "bytes and is not a restore file; it could not be restored.";
        data->clear();
        *refusal = QStringLiteral("файл больше %1 байт").arg(RestoreFileReader::MaxFileSize);
        return false;
    }
    return true;
}

} // namespace

RestoreFileReader::RestoreFileReader(const QString &directory) : m_directory(directory) {}

Experiment *RestoreFileReader::readFile(const QString &fileName, bool *opened, bool *isDouble)
{
    *isDouble = false;
    m_refusal.clear();
    auto *record = new Experiment;
    record->specimen = new Specimen;
    fillFromName(record, fileName);
    record->templateName = fileName.left(fileName.size() - 4) + QStringLiteral("-template.xml");

    QByteArray data;
    if (!readAll(m_directory + '/' + fileName, fileName, &data, opened, &m_refusal))
        return record;

    DocumentParser parser(data, fileName);
    QXmlStreamReader &xml = parser.xml();
    bool rootSeen = false;
    bool specimenSeen = false;
    const ExperimentTypeInfo *variant = nullptr;
    QString unsafe;
    while (parser.next()) {
        const StepForm stepForm = parser.takePendingStep();
        const QStringRef name = xml.name();
        if (parser.readShared(record, stepForm))
            continue;
        if (name == QLatin1String("ExperimentData")) {
            const QXmlStreamAttributes a = xml.attributes();
            if (!parser.require(a, 2))
                break;
            record->type = DocumentParser::integer(a, 1);
            const ExperimentTypeInfo *info = experimentTypeInfo(record->type);
            if (info && info->family == ExperimentFamily::DoubleCompression) {
                *isDouble = true;
                delete record->specimen;
                delete record;
                return nullptr;
            }
            if (!parser.require(a, RootAttributes))
                break;
            rootSeen = true;
            record->protocolName = DocumentParser::value(a, 2).toString();
            record->templateName = DocumentParser::value(a, 3).toString();
            record->state = DocumentParser::integer(a, 4);
            record->stage = DocumentParser::integer(a, 5);
            // The operator's stop, when marked, follows the attributes read
            // from the end.
            const bool stopMarked = a.size() > RootAttributes
                                    && DocumentParser::name(a, -1)
                                           == QLatin1String(RestoreFileWriter::OperatorStopAttribute);
            record->operatorStopped = stopMarked && DocumentParser::integer(a, -1) != 0;
            record->operationIndex = DocumentParser::integer(a, stopMarked ? -2 : -1);
            unsafe = unsafeNames(record, fileName);
        } else if (name == QLatin1String("ExperimentProgress")) {
            parser.expectStep(progressOfSingle(record, parser, variant ? shearIndexOf(variant->type) : -1));
        } else if (name == QLatin1String("ShearVariant")) {
            variant = shearVariant(record->type, xml.attributes());
        } else if (name == QLatin1String("Specimen")) {
            const SpecimenSize size = defaultSpecimenSize(record->type);
            parser.readSpecimen(record, size.height, size.diameter);
            specimenSeen = true;
        }
    }

    if (xml.hasError()) {
        parser.logError(false);
        m_refusal = parser.errorReason();
        record->unfinished = false;
        return record;
    }
    setCaptions(record, m_directory);
    if (!specimenSeen) {
        qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] file" << fileName << "has no specimen.";
        record->specimenComplete = false;
    }
    if (!rootSeen || !isRestorableType(record->type)) {
        qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] file" << fileName
                             << "is not the restore file of a restorable test, type" << record->type;
        m_refusal = QStringLiteral("испытание типа %1 не продолжается после перезапуска").arg(record->type);
    } else {
        m_refusal = unsafe;
    }
    // Checked and captioned as the type it is written as, resumed as itself.
    if (variant)
        record->type = int(variant->type);
    record->unfinished = m_refusal.isEmpty();
    return record;
}

Experiment *RestoreFileReader::readDoubleFile(const QString &baseName, bool *opened)
{
    const QString fileName = baseName + XmlSuffix;
    m_refusal.clear();
    auto *first = new Experiment;
    auto *second = new Experiment;
    first->specimen = new Specimen;
    second->specimen = new Specimen;
    fillFromName(first, fileName);
    fillFromName(second, fileName);

    QByteArray data;
    if (!readAll(m_directory + '/' + fileName, fileName, &data, opened, &m_refusal)) {
        delete second->specimen;
        delete second;
        return first;
    }
    first->secondExperiment = second;

    DocumentParser parser(data, fileName);
    QXmlStreamReader &xml = parser.xml();
    Experiment *target = first;
    bool framesSeen[2] = {false, false};
    bool specimensSeen[2] = {false, false};
    while (parser.next()) {
        const StepForm stepForm = parser.takePendingStep();
        const QStringRef name = xml.name();
        if (parser.readShared(target, stepForm))
            continue;
        if (name == QLatin1String("ExperimentData")) {
            const QXmlStreamAttributes a = xml.attributes();
            if (!parser.require(a, 2))
                break;
            first->type = DocumentParser::integer(a, 1);
            second->type = first->type;
        } else if (name == QLatin1String("FirstExperiment") || name == QLatin1String("SecondExperiment")) {
            const bool isFirst = name == QLatin1String("FirstExperiment");
            target = isFirst ? first : second;
            const QXmlStreamAttributes a = xml.attributes();
            if (!parser.require(a, FrameAttributes))
                break;
            framesSeen[isFirst ? 0 : 1] = true;
            target->protocolName = DocumentParser::value(a, 0).toString();
            target->templateName = DocumentParser::value(a, 1).toString();
            target->state = DocumentParser::integer(a, 2);
            target->stage = DocumentParser::integer(a, 3);
            target->operationIndex = DocumentParser::integer(a, -1);
            if (target->stage >= 0 && target->stage < int(std::size(DoubleFrameTypes)))
                target->stage = int(DoubleFrameTypes[target->stage]);
        } else if (name == QLatin1String("ExperimentProgress")) {
            if (target->state == 1) {
                for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("Step"))
                        target->initialStep = readInt(attribute.value()) - 1;
                }
            } else if (target->state == 2) {
                if (target->stage == int(ExperimentType::CompressionKinematic))
                    parser.readKinematic(target);
                else if (target->stage == int(ExperimentType::CompressionStatic)
                         || target->stage == int(ExperimentType::DoubleFrozen))
                    parser.expectStep(StepForm::Double);
            }
        } else if (name == QLatin1String("Specimen")) {
            const bool isFirst = target == first;
            parser.readSpecimen(target, isFirst ? 20.0 : 71.4, 71.4);
            specimensSeen[isFirst ? 0 : 1] = true;
            target = second;
        }
    }

    if (xml.hasError()) {
        parser.logError(true);
        m_refusal = parser.errorReason();
        first->unfinished = false;
        second->unfinished = false;
        return first;
    }
    setCaptions(first, m_directory);
    if (!(framesSeen[0] && framesSeen[1])) {
        qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] file" << fileName << "lacks a frame element.";
        m_refusal = QStringLiteral("нет элемента %1")
                        .arg(framesSeen[0] ? QStringLiteral("SecondExperiment") : QStringLiteral("FirstExperiment"));
    }
    for (int i = 0; i < 2; ++i) {
        Experiment *frame = i == 0 ? first : second;
        if (!specimensSeen[i]) {
            qWarning().noquote() << Q_FUNC_INFO << "[ExperimentManager] file" << fileName << "has no specimen of frame"
                                 << i + 1;
            frame->specimenComplete = false;
        }
        if (framesSeen[i] && m_refusal.isEmpty())
            m_refusal = unsafeNames(frame, fileName);
    }
    first->unfinished = m_refusal.isEmpty();
    second->unfinished = m_refusal.isEmpty();
    return first;
}

Experiment *RestoreFileReader::read(const QString &fileName, bool *opened)
{
    bool isDouble = false;
    Experiment *record = readFile(fileName, opened, &isDouble);
    if (isDouble)
        record = readDoubleFile(fileName.left(fileName.size() - XmlSuffix.size()), opened);
    return record;
}
