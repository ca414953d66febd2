/*
 * Turns the controls and operation models of the deviator stage into its template section and
 * back, and builds the stage's status, resume and plots. It keeps no state of its own: the
 * Controls passed in carry the widgets and the experiment, and the rock flag tells which widgets
 * to leave alone. A template load clears first and then reads, because steps are appended and
 * absent attributes leave a control as it is. Within the section the loading type has to come
 * before the programme, which is read by that type. A resume works on step tables that the
 * template has already filled, and then shortens or skips what the record says is done.
 */
#include "DeviatorSection.h"

#include "AbstractExperimentView.h"
#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedKinematicLoadingModel.h"
#include "CellPressureOperation.h"
#include "DecoratedPlot.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "KinematicPressurisedOperations.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "PanelBox.h"
#include "PanelCurves.h"
#include "PanelResume.h"
#include "PanelStatus.h"
#include "ProcessVariables.h"
#include "ReadoutTexts.h"
#include "RestoreFileWriter.h"
#include "ResumeTime.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedModelEditor.h"
#include "TemplateSection.h"
#include "TriaxialExperiments.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

using namespace Measurements;

namespace DeviatorSection {

// The writer, the template reader and the error for an unclosed section share this name, so that
// they cannot drift apart.
const char SectionName[] = "DeviatorLoadingSettings";

namespace {

// Element names used both when writing and when reading. Their spelling is part of the template
// format: a changed letter would make the reader skip these elements in existing templates.
const QString Step = QStringLiteral("Step");
const QString Absolute = QStringLiteral("MaxDeformAbsolutmm");
const QString Relative = QStringLiteral("MaxDeformRelative");

// Numbers go through the restore file's formatter, so that the template and the restore file write
// reals the same way.
QString real(double value)
{
    return RestoreFileWriter::formatReal(value);
}

// The box must exist. Callers test the rock flag first for the boxes that only the soil layout is
// sure to have.
QString flag(const QCheckBox *box)
{
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

// The anisotropy criterion of a loading type; none for the pressurised one.
MaxPressureModel *anisotropyModel(TriaxialDeviatorExperiment *experiment, int type)
{
    // An operation the experiment does not have gives null just as a type without the criterion
    // does, so callers have one case to test.
    switch (type) {
    case Kinematic:
        return experiment->kinematicLoadingOperation() ? experiment->kinematicLoadingOperation()->maxPressureModel()
                                                       : nullptr;
    case AdvancedKinematic:
        return experiment->advancedKinematicDeviatorOperation()
                   ? experiment->advancedKinematicDeviatorOperation()->maxPressureModel()
                   : nullptr;
    case Static:
        return experiment->staticLoadingOperation() ? experiment->staticLoadingOperation()->maxPressureModel()
                                                    : nullptr;
    default:
        return nullptr;
    }
}

// Only the two stepped loadings have a separate deformation limit. The other two carry their
// target in the single row that rateModel() gives.
MaxDeformModel *maxDeformModel(TriaxialDeviatorExperiment *experiment, int type)
{
    if (type == AdvancedKinematic && experiment->advancedKinematicDeviatorOperation())
        return experiment->advancedKinematicDeviatorOperation()->maxDeformModel();
    if (type == Static && experiment->staticLoadingOperation())
        return experiment->staticLoadingOperation()->maxDeformModel();
    return nullptr;
}

// A null result also serves as a test: write() goes on to the stepped types when there is no such
// row, and clear() skips the defaults of a loading the experiment lacks.
QAbstractItemModel *rateModel(TriaxialDeviatorExperiment *experiment, int type)
{
    if (type == Kinematic && experiment->kinematicLoadingOperation())
        return experiment->kinematicLoadingOperation()->model();
    if (type == KinematicPressurised && experiment->kinematicPressurisedLoadingOperation())
        return experiment->kinematicPressurisedLoadingOperation()->model();
    return nullptr;
}

// The models read this way keep their values in row 0. The pair holds the unit code first and the
// number second; a cell of another type yields a default pair.
WeightedValue weightedCell(const QAbstractItemModel *model, int column)
{
    return model->data(model->index(0, column)).value<WeightedValue>();
}

// Goes through the edit role, the way an edit in a view does. The result of setData is not looked
// at, so a value the model refuses leaves the cell unchanged.
void setCell(QAbstractItemModel *model, int column, const QVariant &value)
{
    model->setData(model->index(0, column), value, Qt::EditRole);
}

// The unit is told by the element's name and not by an attribute: a limit of 15 percent becomes
// MaxDeformRelative with maxDeformValue 15. A unit that is neither of the two writes nothing.
void writeMaxDeform(QXmlStreamWriter &w, const MaxDeformModel *model)
{
    const WeightedValue value = weightedCell(model, MaxDeformModel::ValueColumn);
    if (value.first == MaxDeformModel::Millimeters || value.first == MaxDeformModel::Percent) {
        w.writeStartElement(value.first == MaxDeformModel::Millimeters ? Absolute : Relative);
        w.writeAttribute(QStringLiteral("maxDeformValue"), real(value.second));
        w.writeEndElement();
    }
}

// ---- reading by name

struct Named
{
    // Taken while the reader stands on the start tag. Once the reader moves on, its own attributes
    // are those of another token, so the copy has to be made before the element is skipped.
    QXmlStreamAttributes list;
    bool has(const char *name) const { return list.hasAttribute(QLatin1String(name)); }
    QStringRef at(const char *name) const { return list.value(QLatin1String(name)); }
    // Text that is no number reads as 0, as a missing attribute does. Where 0 would be mistaken
    // for a real value, check with has() or require() first.
    int integer(const char *name) const { return at(name).toInt(); }
    double number(const char *name) const { return at(name).toDouble(); }
    // A check box is ticked by any integer other than 0 (a check state of 2 too).
    void tick(QCheckBox *box, const char *name) const
    {
        // An absent attribute leaves the box as it was, which is why a template is read over
        // cleared controls. A null box stands for one the layout does not have.
        if (box && has(name))
            box->setChecked(integer(name) != 0);
    }
    void value(QDoubleSpinBox *box, const char *name) const
    {
        // The spin box limits the number to its own range, so the value shown can differ from the
        // one in the template.
        if (box && has(name))
            box->setValue(number(name));
    }
};

// Raises the error on the reader itself, naming the first missing attribute. The error ends the
// reading: every caller returns false at once, and the message stays with the reader.
bool require(QXmlStreamReader &xml, const Named &a, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (!a.has(name)) {
            xml.raiseError(QCoreApplication::translate("DeviatorSection", "Нет атрибута %1 элемента %2")
                               .arg(QLatin1String(name), xml.name().toString()));
            return false;
        }
    }
    return true;
}

// Leaves the reader on the token after the current element's end tag.
bool skipElement(QXmlStreamReader &xml)
{
    // The reader has to be on the start tag here. Nested elements are passed over too, so an
    // element unknown to this code does not disturb the reading of its siblings.
    xml.skipCurrentElement();
    return !xml.hasError();
}

// Needs the reader on the start tag of one of the two limit elements, since the unit is taken from
// the element's name before the element is skipped.
bool readMaxDeform(QXmlStreamReader &xml, MaxDeformModel *model)
{
    const Named a{xml.attributes()};
    if (!require(xml, a, {"maxDeformValue"}))
        return false;
    // Without a model the attribute is still demanded and the element still consumed; only the
    // value is dropped.
    if (model) {
        const int unit = xml.name() == Absolute ? MaxDeformModel::Millimeters : MaxDeformModel::Percent;
        setCell(model, MaxDeformModel::ValueColumn, StepCells::weighted(unit, a.number("maxDeformValue")));
    }
    return skipElement(xml);
}

// Adds one row to the table. The row number counts the steps read so far in this editor element,
// so the table has to start empty for row - 1 to be the step just added.
bool readAdvancedStep(QXmlStreamReader &xml, AdvancedKinematicLoadingModel *model, int row)
{
    const Named a{xml.attributes()};
    if (!require(xml, a, {"LoadingSpeed", "Criterion"}))
        return false;
    const int criterion = a.integer("Criterion");
    const char *target = criterion == AdvancedKinematicLoadingModel::TargetDeformation ? "DeformationCriterion"
                                                                                       : "PressureCriterion";
    // Only criteria 0 and 1 demand a target attribute. A step with another criterion is kept with
    // the number as it stands and no target read.
    if ((criterion == 0 || criterion == 1) && !require(xml, a, {target}))
        return false;
    // Starts from the previous step, so that the target not in use carries over. If step 0 aims at
    // a pressure of 200 kPa and step 1 at a deformation, step 1 still holds 200 kPa, which shows
    // if its criterion is switched later.
    AdvancedKinematicLoadingModel::Step s = row > 0 ? model->step(row - 1) : AdvancedKinematicLoadingModel::Step();
    s.loadingSpeed = Speed::fromMillimetersPerMinute(a.number("LoadingSpeed"));
    s.criterion = criterion;
    if (criterion == AdvancedKinematicLoadingModel::TargetPressure)
        s.pressureCriterion = Pressure::fromKilopascals(a.number(target));
    else if (criterion == AdvancedKinematicLoadingModel::TargetDeformation)
        s.deformationCriterion = a.number(target);
    model->addStep(s);
    return skipElement(xml);
}

// Works like readAdvancedStep(): the step starts as a copy of the one before and is appended. The
// attributes demanded depend on the criterion, so a timed step needs no stabilisation values.
bool readStaticStep(QXmlStreamReader &xml, SteppedLoadingModel *model, int row)
{
    const Named a{xml.attributes()};
    if (!require(xml, a, {"Pressure", "Criterion"}))
        return false;
    SteppedLoadingModel::Step s = row > 0 ? model->step(row - 1) : SteppedLoadingModel::Step();
    s.pressure = Pressure::fromKilopascals(a.number("Pressure"));
    s.criterion = a.integer("Criterion");
    // A criterion that is neither duration nor stabilisation takes no further attributes; its
    // other fields stay as copied from the previous step.
    if (s.criterion == StepCells::Duration) {
        if (!require(xml, a, {"Duration"}))
            return false;
        s.duration = TimeLongInterval::fromString(a.at("Duration").toString());
    } else if (s.criterion == StepCells::Stabilisation) {
        if (!require(xml, a, {"StabilisationType", "StabilisationTime"}))
            return false;
        s.stabilisationType = a.integer("StabilisationType");
        // Picks the one attribute that matches the type. Every type other than the relative one is
        // read as absolute, in millimetres.
        const char *parameter = s.stabilisationType == SteppedLoadingModel::RelativeStabilisation
                                    ? "StabilisationRelative"
                                    : "StabilisationAbsolute";
        if (!require(xml, a, {parameter}))
            return false;
        if (s.stabilisationType == SteppedLoadingModel::RelativeStabilisation)
            s.stabilisationRelative = a.number(parameter);
        else
            s.stabilisationAbsolute = Length::fromMillimeters(a.number(parameter));
        s.stabilisationTime = TimeLongInterval::fromString(a.at("StabilisationTime").toString());
    }
    model->addStep(s);
    return skipElement(xml);
}

// The type decides how the element is read: the two single-row loadings keep their values in its
// attributes, the two stepped ones in child elements. On success the element is consumed up to its
// end tag, which the loop in read() relies on.
bool readEditor(QXmlStreamReader &xml, const Controls &c, int type)
{
    TriaxialDeviatorExperiment *e = c.experiment;
    if (type == Kinematic || type == KinematicPressurised) {
        const Named a{xml.attributes()};
        if (!require(xml, a, {type == Kinematic ? "LoadingSpeed" : "LoadingPressureSpeed", "DeformCriterion",
                              "DeformTarget"}))
            return false;
        // The attributes were checked before this, so a broken element is an error even where the
        // experiment has no such loading to take the values.
        if (QAbstractItemModel *model = rateModel(e, type)) {
            setCell(model, KinematicRowModel::SpeedColumn,
                    a.number(type == Kinematic ? "LoadingSpeed" : "LoadingPressureSpeed"));
            setCell(model, KinematicRowModel::TargetColumn,
                    StepCells::weighted(a.integer("DeformCriterion"), a.number("DeformTarget")));
        }
        return skipElement(xml);
    }
    // Covers a section that has set no loading type as well: the whole programme is passed over
    // and the tables stay untouched.
    if (type != AdvancedKinematic && type != Static)
        return skipElement(xml);
    AdvancedKinematicLoadingModel *advanced =
        e->advancedKinematicDeviatorOperation() ? e->advancedKinematicDeviatorOperation()->model() : nullptr;
    SteppedLoadingModel *stepped = e->staticLoadingOperation() ? e->staticLoadingOperation()->model() : nullptr;
    // The static table is not emptied here. Its steps are added after those it holds, so it counts
    // on the clearing done before the read.
    if (type == AdvancedKinematic && advanced)
        advanced->clear();
    // Counts only the steps taken into a table, in document order. The Num attribute is written
    // for each step but not used here.
    int row = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = TemplateSection::nextSignificant(xml);
        // Every branch below consumes its child through the end tag, so an end tag met here is the
        // editor's own.
        if (token == QXmlStreamReader::EndElement)
            return true;
        if (token != QXmlStreamReader::StartElement)
            return !xml.hasError();
        const QStringRef name = xml.name();
        bool ok = true;
        // The limit may stand before or after the steps, as children are told by name. A type
        // without the operation passes a null model, and the value is dropped.
        if (name == Absolute || name == Relative) {
            ok = readMaxDeform(xml, maxDeformModel(e, type));
        } else if (name == QLatin1String("addStepShearLoad") && type == Static && !c.rock) {
            // This element belongs to the soil layout. In the rock layout it falls through to the
            // last branch and is skipped, so the two controls are not touched.
            const Named a{xml.attributes()};
            a.value(c.addStepValue, "spinAddStepShearLoad");
            a.tick(c.addStep, "chkAddStepShearLoad");
            ok = skipElement(xml);
        } else if (name == Step && type == AdvancedKinematic && advanced) {
            ok = readAdvancedStep(xml, advanced, row++);
        } else if (name == Step && type == Static && stepped) {
            ok = readStaticStep(xml, stepped, row++);
        } else {
            ok = skipElement(xml);
        }
        if (!ok)
            return false;
    }
    return !xml.hasError();
}

} // namespace

// ---- writing

QByteArray write(const Controls &c, const WriteOptions &options)
{
    // Writes the present state of the controls and models and changes nothing. The loading type is
    // the combo's index, and only the programme of that type is written; what the other loadings
    // hold is left out.
    TriaxialDeviatorExperiment *e = c.experiment;
    const int type = c.shearType->currentIndex();
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    // Without automatic formatting no line breaks or indents are put in, so the section comes out
    // as a single run of text.
    w.setAutoFormatting(false);
    w.writeStartElement(QLatin1String(SectionName));

    w.writeStartElement(QStringLiteral("DeviatorType"));
    w.writeAttribute(QStringLiteral("DeviatorLoadingType"), QString::number(type));
    // The drainage comes from the caller's options, not from a control, and the reader likewise
    // only hands it back in the result.
    if (!c.rock) {
        w.writeAttribute(QStringLiteral("DrainageType"), QString::number(options.drainageType));
        w.writeAttribute(QStringLiteral("AnizotropicEnabled"), flag(c.anisotropic));
    }
    // The soil layout writes the pressure set-up too when the stage runs in the rock-frame mode,
    // the same condition under which read() looks for it.
    if (c.rock || options.mode == Mode::RockFrame)
        w.writeAttribute(QStringLiteral("PressureSetup"), QString::number(c.pressureSetup->currentIndex()));
    w.writeEndElement();

    if (!c.rock && c.anisotropic->isChecked()) {
        // Null for the pressurised loading, which has no anisotropy criterion, and for a loading
        // the experiment lacks. The element is then left out with a log line and the rest of the
        // section is still written.
        if (MaxPressureModel *model = anisotropyModel(e, type)) {
            w.writeStartElement(QStringLiteral("PressureAnizotropic"));
            w.writeAttribute(QStringLiteral("pressure"),
                             real(model->data(model->index(0, MaxPressureModel::ValueColumn)).toDouble()));
            w.writeEndElement();
        } else {
            qDebug().noquote() << "Error: при записи в шаблон ошибка. DeviatorRocky не имеет анизотропии";
        }
    }

    w.writeStartElement(QStringLiteral("DeviatorLoadingEditor"));
    // A model here means one of the two single-row loadings. Their values are attributes of the
    // editor element, so they have to be written before any child element is started.
    if (QAbstractItemModel *model = rateModel(e, type)) {
        const WeightedValue target = weightedCell(model, KinematicRowModel::TargetColumn);
        // The same column is stored under two names, by type, and readEditor() picks the name by
        // the same rule.
        w.writeAttribute(type == Kinematic ? QStringLiteral("LoadingSpeed") : QStringLiteral("LoadingPressureSpeed"),
                         real(model->data(model->index(0, KinematicRowModel::SpeedColumn)).toDouble()));
        w.writeAttribute(QStringLiteral("DeformCriterion"), QString::number(target.first));
        w.writeAttribute(QStringLiteral("DeformTarget"), real(target.second));
    } else if (type == AdvancedKinematic && e->advancedKinematicDeviatorOperation()) {
        AdvancedKinematicDeviatorOperation *operation = e->advancedKinematicDeviatorOperation();
        // The limit is written ahead of the steps. It is a sibling of theirs and applies to the
        // programme, not to one step.
        writeMaxDeform(w, operation->maxDeformModel());
        const AdvancedKinematicLoadingModel *model = operation->model();
        for (int row = 0; row < model->stepCount(); ++row) {
            const AdvancedKinematicLoadingModel::Step s = model->step(row);
            w.writeStartElement(Step);
            w.writeAttribute(QStringLiteral("Num"), QString::number(row));
            w.writeAttribute(QStringLiteral("LoadingSpeed"), real(s.loadingSpeed.toMillimetersPerMinute()));
            w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
            // Only the target of the chosen criterion is written. The other one is still in the
            // step but is lost in the template; on reading it is filled from the step before.
            if (s.criterion == AdvancedKinematicLoadingModel::TargetPressure)
                w.writeAttribute(QStringLiteral("PressureCriterion"), real(s.pressureCriterion.toKilopascals()));
            else if (s.criterion == AdvancedKinematicLoadingModel::TargetDeformation)
                w.writeAttribute(QStringLiteral("DeformationCriterion"), real(s.deformationCriterion));
            w.writeEndElement();
        }
    } else if (type == Static && e->staticLoadingOperation()) {
        StaticLoadingOperation *operation = e->staticLoadingOperation();
        writeMaxDeform(w, operation->maxDeformModel());
        // An unticked box writes no element at all, so its value is not kept in the template
        // either.
        if (!c.rock && c.addStep->isChecked()) {
            w.writeStartElement(QStringLiteral("addStepShearLoad"));
            // Stores the check state, in which a ticked box is 2 and not 1. The reader takes any
            // number other than 0 as ticked, so both forms are read alike.
            w.writeAttribute(QStringLiteral("chkAddStepShearLoad"), QString::number(int(c.addStep->checkState())));
            w.writeAttribute(QStringLiteral("spinAddStepShearLoad"), real(c.addStepValue->value()));
            w.writeEndElement();
        }
        const SteppedLoadingModel *model = operation->model();
        for (int row = 0; row < model->stepCount(); ++row) {
            const SteppedLoadingModel::Step s = model->step(row);
            w.writeStartElement(Step);
            w.writeAttribute(QStringLiteral("Num"), QString::number(row));
            w.writeAttribute(QStringLiteral("Pressure"), real(s.pressure.toKilopascals()));
            w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
            if (s.criterion == StepCells::Duration) {
                w.writeAttribute(QStringLiteral("Duration"), s.duration.toString());
            } else if (s.criterion == StepCells::Stabilisation) {
                w.writeAttribute(QStringLiteral("StabilisationType"), QString::number(s.stabilisationType));
                // The stabilisation value goes under a name that tells its kind, as a length in
                // millimetres or as a plain relative number, and the reader chooses by the same
                // type code.
                if (s.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationAbsolute"),
                                     real(s.stabilisationAbsolute.toMillimeters()));
                else if (s.stabilisationType == SteppedLoadingModel::RelativeStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationRelative"), real(s.stabilisationRelative));
                w.writeAttribute(QStringLiteral("StabilisationTime"), s.stabilisationTime.toString());
            }
            w.writeEndElement();
        }
    }
    w.writeEndElement();

    if (!c.rock) {
        w.writeStartElement(QStringLiteral("StagePreparingOperations"));
        // Inside a drained deformation test the attribute is left out. Reading such a section
        // leaves the box as clear() set it, which is ticked.
        if (options.enclosingTestType != int(TriaxialTestType::DrainedDeformation))
            w.writeAttribute(QStringLiteral("DeformAdjust"), flag(c.deformAdjust));
        w.writeAttribute(QStringLiteral("LoadingSpeedUpdate"), flag(c.speedUpdate));
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("ExperimentPreparing"));
    // The element itself is written in both layouts because the custom cell pressure below belongs
    // to both.
    if (!c.rock)
        w.writeAttribute(QStringLiteral("LoadframeAdjust"), flag(c.adjust));
    w.writeAttribute(QStringLiteral("CustomCellPressure"), flag(c.customCellPressure));
    // The pressure is written even while its box is unticked, so the number typed in survives a
    // save and a load.
    w.writeAttribute(QStringLiteral("Value"), real(c.cellPressure->value()));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("FinishingOperations"));
    w.writeAttribute(QStringLiteral("PressureReset"), flag(c.pressureReset));
    w.writeAttribute(QStringLiteral("ParkLoadframe"), flag(c.parkLoad));
    w.writeEndElement();
    w.writeEndElement();
    return bytes;
}

// ---- reading

bool read(QXmlStreamReader &xml, const Controls &c, Mode mode, ReadResult *result)
{
    // Collects into a local result and hands it over only at the section's end tag, so a failed
    // read leaves the caller's result as it was. Controls and models changed before the failure
    // keep their new values.
    ReadResult r;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = TemplateSection::nextSignificant(xml);
        if (token == QXmlStreamReader::EndElement) {
            // The section's own end tag: every child is read to its end.
            if (result)
                *result = r;
            return true;
        }
        // The document ran out or broke off before the section's end tag; the code after the loop
        // turns this into a failure.
        if (token != QXmlStreamReader::StartElement)
            break;
        const QStringRef name = xml.name();
        const Named a{xml.attributes()};
        bool ok = true;
        if (name == QLatin1String("DeviatorType")) {
            // The loading type is the one attribute demanded here. It comes first in what write()
            // produces because the programme and the anisotropy criterion are read by it.
            if (!require(xml, a, {"DeviatorLoadingType"}))
                return false;
            const int type = a.integer("DeviatorLoadingType");
            // A type the combo does not offer (the rock loading in the soil
            // layout) sets nothing up and reads no programme.
            if (type >= 0 && type < c.shearType->count()) {
                // The combo is set before the other elements are read, since the anisotropy
                // criterion further on is looked up by its current index.
                c.shearType->setCurrentIndex(type);
                r.loadingType = type;
            }
            // Drainage is not applied here. The flag lets the caller tell a template without the
            // attribute from one whose drainage type is 0.
            if (!c.rock && a.has("DrainageType")) {
                r.hasDrainageType = true;
                r.drainageType = a.integer("DrainageType");
            }
            // The pressure set-up and the anisotropy box exclude each other on reading: the rock
            // layout and the rock-frame mode take the first, the soil layout otherwise takes the
            // second.
            if (c.rock || mode == Mode::RockFrame) {
                if (a.has("PressureSetup")) {
                    const int setup = a.integer("PressureSetup");
                    // An index outside the combo's entries is passed over without an error and the
                    // present choice stays.
                    if (setup >= 0 && setup < c.pressureSetup->count())
                        c.pressureSetup->setCurrentIndex(setup);
                }
            } else {
                a.tick(c.anisotropic, "AnizotropicEnabled");
            }
            ok = skipElement(xml);
        } else if (name == QLatin1String("PressureAnizotropic")) {
            if (!require(xml, a, {"pressure"}))
                return false;
            // Uses the combo's index and not the type just read. If the type was not one the combo
            // offers, the criterion goes to the loading that was chosen before.
            if (MaxPressureModel *model = anisotropyModel(c.experiment, c.shearType->currentIndex()))
                model->setValue(a.number("pressure"));
            else
                qDebug().noquote() << "Error: Ошибка, при чтении шаблоне не указан тип девиатора или тип DeviatorRocky";
            ok = skipElement(xml);
        } else if (name == QLatin1String("DeviatorLoadingEditor")) {
            // Uses the type read from this section, so the programme has to come after
            // DeviatorType. Without a type set, the element is skipped as a whole.
            ok = readEditor(xml, c, r.loadingType);
        } else if (name == QLatin1String("StagePreparingOperations")) {
            if (!c.rock) {
                a.tick(c.deformAdjust, "DeformAdjust");
                a.tick(c.speedUpdate, "LoadingSpeedUpdate");
            }
            ok = skipElement(xml);
        } else if (name == QLatin1String("ExperimentPreparing")) {
            if (!c.rock)
                a.tick(c.adjust, "LoadframeAdjust");
            // The box is ticked before the value is set. Where connectCellPressure() has joined
            // them, the operation first gets the old value as its target and then the template's
            // value, so it ends with the right one.
            a.tick(c.customCellPressure, "CustomCellPressure");
            a.value(c.cellPressure, "Value");
            ok = skipElement(xml);
        } else if (name == QLatin1String("FinishingOperations")) {
            a.tick(c.pressureReset, "PressureReset");
            a.tick(c.parkLoad, "ParkLoadframe");
            ok = skipElement(xml);
        } else {
            ok = skipElement(xml);
        }
        if (!ok)
            return false;
    }
    // An error the parser or a reader above has raised is more exact and is kept; this one is for
    // a document that merely ended too early.
    if (!xml.hasError())
        xml.raiseError(QCoreApplication::translate("DeviatorSection", "Раздел %1 не закрыт").arg(SectionName));
    return false;
}

// ---- clearing

bool readTemplate(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
                  const Controls &controls, Mode mode, const std::function<void()> &clear,
                  const QString &tag, ReadResult *result)
{
    // The three kinematic loadings go through clearing and reading twice, and the second pass
    // supplies the final values and result. A static loading, or a section that set no type, stops
    // after the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        // Has to run before each pass: static steps are appended, so a table of 3 steps read over
        // itself would grow to 6.
        clear();
        ReadResult r;
        if (!TemplateSection::readFile(
                view, instrument, fileName, QLatin1String(SectionName),
                [&](QXmlStreamReader &xml) { return read(xml, controls, mode, &r); }, tag))
            return false;
        // Handed over after a successful pass only. If the file cannot be read, the controls stay
        // cleared or partly filled and false goes back.
        if (result)
            *result = r;
        if (r.loadingType != Kinematic && r.loadingType != AdvancedKinematic && r.loadingType != KinematicPressurised)
            break;
    }
    return true;
}

// Joins the box, its value and the operation. The operation may be null; the box then only makes
// the value editable or not.
void connectCellPressure(QCheckBox *box, QDoubleSpinBox *value, AbstractCellPressureOperation *operation)
{
    if (operation) {
        QObject::connect(box, &QCheckBox::toggled, operation, &AbstractOperation::setEnabled);
        // Ticking alone does not change the value and so sends no valueChanged. Passing the shown
        // number on here keeps the operation from running with an older target. The pointer is
        // held as it is, so the operation has to live as long as the box and the value.
        QObject::connect(box, &QCheckBox::toggled, value, [value, operation](bool checked) {
            if (checked)
                operation->setTargetCellPressure(value->value());
        });
    }
    QObject::connect(box, &QCheckBox::toggled, value, &QWidget::setEnabled);
    // Each change of the value reaches the operation, ticked or not; whether the target is used is
    // decided by the operation being enabled.
    if (operation)
        QObject::connect(value, QOverload<double>::of(&QDoubleSpinBox::valueChanged), operation,
                         &AbstractCellPressureOperation::setTargetCellPressure);
}

// Brings the stage to its defaults before a template is read. The soil-only boxes are tested for
// null; the cell pressure and the two finishing boxes have to exist in every layout.
void clear(const Controls &c, double specimenSpeedMmPerMin)
{
    TriaxialDeviatorExperiment *e = c.experiment;
    if (c.deformAdjust)
        c.deformAdjust->setChecked(true);
    // A hidden combo (the rock layout of the stage) keeps its loading type.
    if (c.shearType->isVisibleTo(c.shearType->window()))
        c.shearType->setCurrentIndex(Kinematic);
    for (SteppedModelEditor *editor : {c.staticEditor, c.advancedEditor}) {
        if (!editor)
            continue;
        // An editor that exists implies its operation: the pointer is used without a test, so a
        // layout must not pass an editor for a loading its experiment lacks.
        QAbstractItemModel *model = editor == c.staticEditor
                                        ? static_cast<QAbstractItemModel *>(e->staticLoadingOperation()->model())
                                        : e->advancedKinematicDeviatorOperation()->model();
        // Goes from the last row to the first, because removing a row shifts those below it.
        // Counting upwards over 4 rows would skip every other one.
        for (int row = model->rowCount() - 1; row >= 0; --row)
            editor->removeStep(row);
    }
    if (StaticLoadingOperation *operation = e->staticLoadingOperation()) {
        // The default limit is 15 percent, given together with its unit; setting the number alone
        // would leave the unit chosen before.
        setCell(operation->maxDeformModel(), MaxDeformModel::ValueColumn,
                StepCells::weighted(MaxDeformModel::Percent, 15.0));
        // In the rock layout the anisotropy criterion is not touched.
        if (!c.rock && operation->maxPressureModel())
            operation->maxPressureModel()->setValue(150.0);
    }
    if (QAbstractItemModel *model = rateModel(e, Kinematic)) {
        // The speed comes from the caller, as it depends on the specimen; the target below is the
        // same 15 percent as for the static loading.
        setCell(model, KinematicRowModel::SpeedColumn, specimenSpeedMmPerMin);
        setCell(model, KinematicRowModel::TargetColumn, StepCells::weighted(KinematicRowModel::Percent, 15.0));
    }
    if (QAbstractItemModel *model = rateModel(e, KinematicPressurised)) {
        setCell(model, KinematicRowModel::SpeedColumn, 1000.0);
        setCell(model, KinematicRowModel::TargetColumn, StepCells::weighted(KinematicRowModel::Percent, 15.0));
    }
    // Unticking comes before the zero. Where the controls are joined by connectCellPressure(), the
    // operation is disabled first and then gets the target 0.
    c.customCellPressure->setChecked(false);
    c.cellPressure->setValue(0.0);
    if (c.adjust)
        c.adjust->setChecked(false);
    c.pressureReset->setChecked(false);
    c.parkLoad->setChecked(false);
}

// ---- status and resume

ExperimentManager::Experiment status(TriaxialDeviatorExperiment *e, int operationIndex, double stepBeginTime,
                                     const QDateTime &now)
{
    // Fills the record in two parts: what depends on the running main operation, chosen by its
    // index, and then the time, readings and volumes that apply to any of them.
    ExperimentManager::Experiment s;
    switch (operationIndex) {
    case TriaxialDeviatorExperiment::StaticDeviator:
        if (StaticLoadingOperation *operation = e->staticLoadingOperation()) {
            // The step's own data come from the table row; its begin is known only to the caller
            // and is added after.
            PanelStatus::setRunningStep(&s, *operation->model(), operation->currentStep());
            s.stepBeginTime = stepBeginTime;
        }
        break;
    case TriaxialDeviatorExperiment::KinematicDeviator:
        if (QAbstractItemModel *model = rateModel(e, Kinematic))
            PanelStatus::setKinematicTarget(&s, *model);
        break;
    case TriaxialDeviatorExperiment::AdvancedKinematicDeviator:
        if (AdvancedKinematicDeviatorOperation *operation = e->advancedKinematicDeviatorOperation()) {
            const AdvancedKinematicLoadingModel *model = operation->model();
            // The table is looked up from row 0 up, while the record keeps the operation's own
            // number: a current step of -1 is recorded as -1 but described by row 0.
            const int row = std::max(0, operation->currentStep());
            s.step = operation->currentStep();
            s.stepBeginTime = stepBeginTime;
            if (!ResumeTime::stepInTable(row, model->stepCount()))
                return s;
            const AdvancedKinematicLoadingModel::Step step = model->step(row);
            s.criterion = step.criterion;
            // One field holds either target, so it can be understood only together with the
            // criterion: a share of the specimen's height for a deformation, kilopascals for a
            // pressure.
            s.stabilisationParameter = step.criterion == AdvancedKinematicLoadingModel::TargetDeformation
                                           ? step.deformationCriterion
                                           : step.pressureCriterion.toKilopascals();
        }
        break;
    case TriaxialDeviatorExperiment::PressurisedDeviator:
        if (KinematicPressurisedLoadingOperation *operation = e->kinematicPressurisedLoadingOperation()) {
            PanelStatus::setKinematicTarget(&s, *operation->model());
            // Has to follow setKinematicTarget(), since it replaces the criterion with the present
            // speed cut to whole millimetres per minute: 3.7 is stored as 3. The exact speed goes
            // into loadingSpeed, and that is the one restore() uses.
            s.criterion = int(operation->currentSpeed().toMillimetersPerMinute());
            s.loadingSpeed = operation->currentSpeed();
        }
        break;
    default:
        break;
    }
    // The experiment must have a logger. The elapsed time is taken for the moment passed in and
    // stored in minutes.
    Logger *logger = e->logger();
    s.timeReal = logger->elapsedTime(now).toMinutes();
    s.outages = logger->outages();
    s.earlierFiles = logger->earlierFiles();
    s.verticalPressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("VerticalPressure")));
    s.verticalDeform = Length::fromMillimeters(logger->lastValue(QStringLiteral("VerticalDeform")));
    s.cellPressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("CellPressure")));
    s.porePressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("PorePressure")));
    // The volume series hold mm³.
    s.cellVolume = Volume::fromCubicMillimeters(logger->lastValue(QStringLiteral("CellVolume")));
    s.poreVolume = Volume::fromCubicMillimeters(logger->lastValue(QStringLiteral("PoreVolume")));
    // The offset of the cell volume is saved beside the reading. Without process variables the
    // field keeps its default.
    if (const ProcessVariables *variables = e->processVariables())
        s.cellVolumeBase = variables->cellState().offset;
    return s;
}

namespace {

// The columns of the data file that feed the panels' curves.
const PanelCurves::Feeds DeviatorFeeds{
    {"VerticalPressure", "VerticalPressure_kPa"},
    {"VerticalDeformRelative", "VerticalDeform_mm", PanelCurves::Scale::Height},
    {"PorePressure", "PorePressure_kPa"},
    {"CellVolume", "CellVolume_mm3"},
    {"VerticalPressureSummary", "VerticalPressure_kPa", PanelCurves::Scale::None, PanelCurves::Rows::StepEnds},
    {"VerticalDeformRelativeSummary", "VerticalDeform_mm", PanelCurves::Scale::Height, PanelCurves::Rows::StepEnds},
};

} // namespace

// Expects the template to be loaded already, as the steps to resume are looked up in the tables it
// filled. The record's state chooses the course: 1 is a stop in the initial operations, 2 in the
// main ones, 3 after both. With another state no operation is switched off here.
void restore(AbstractExperimentView *view, const Controls &controls, const ExperimentManager::Experiment &record,
             const QString &tag, PanelCurves *curves)
{
    TriaxialDeviatorExperiment *e = controls.experiment;
    ProcessVariables *variables = e->processVariables();
    const QString instrument = variables ? variables->instrumentName() : QString();
    // With a template that failed to load the tables cannot be relied on. The operator is told and
    // nothing of the record is applied.
    if (view->templateError()) {
        PanelBox::warning(
            view, instrument + QStringLiteral("Ошибка восстановления"),
            QStringLiteral("Невозможно восстановить состояние девиаторного нагружения. Операция прервана"));
        return;
    }
    const double now = PanelResume::begin(view, e, record);
    const QList<AbstractOperation *> initial = e->initialOperations();
    const QList<AbstractOperation *> main = e->mainOperations();
    const Specimen *specimen = variables ? variables->specimen() : nullptr;
    // Curves are optional. The time is held at 0 or above for them, while the step calculation
    // further on gets it as it came.
    if (curves)
        curves->showFirstRun(DeviatorFeeds, specimen, ResumeTime::dataFilePath(record.protocolName),
                             std::max(0.0, now));
    // With no specimen the height is not a number, every comparison with it is false, and the
    // deformation target below is left whole.
    const double heightMm = specimen ? specimen->height().toMillimeters() : NAN;
    const bool deformKnown = std::isfinite(record.verticalDeform.toMillimeters());
    const double d = record.verticalDeform.toMillimeters();
    auto skipped = [&](const QString &what) {
        qWarning().noquote() << instrument << QStringLiteral("[%1] resume:").arg(tag) << what;
    };

    if (record.state == 1) {
        // Initial operations before the recorded one are done and get disabled: index 2 switches
        // off 0 and 1 and resumes at 2. The minimum keeps an index beyond the list from running
        // past its end.
        const int count = std::min<int>(record.operationIndex, initial.size());
        for (int i = 0; i < count; ++i)
            initial.at(i)->setEnabled(false);
        // Past index 2 the force counts as zeroed already. Setting the mark carries that over to
        // the resumed run, in which the earlier operations are disabled.
        if (record.operationIndex > 2 && variables)
            variables->setForceZeroed(true);
    } else if (record.state == 2) {
        // A main operation was running, so all the preparation is behind it. Repeating it would
        // adjust the frame or zero the force on a loaded specimen.
        for (AbstractOperation *operation : initial)
            operation->setEnabled(false);
        if (variables)
            variables->setForceZeroed(true);
        PanelResume::continueDeformations(variables, record, true, false);
        switch (record.operationIndex) {
        case TriaxialDeviatorExperiment::StaticDeviator: {
            StaticLoadingOperation *operation = e->staticLoadingOperation();
            if (!operation)
                break;
            SteppedLoadingModel *model = operation->model();
            // The table may be shorter than the one the record was made with. Such a step is
            // logged and nothing is moved to it, as reading the row would go past the table's end.
            if (!ResumeTime::stepInTable(record.step, model->stepCount())) {
                skipped(QStringLiteral("static step %1 of %2 not resumed").arg(record.step).arg(model->stepCount()));
                break;
            }
            PanelResume::resumeAtStep(operation, controls.staticEditor, record.step);
            // For a timed step only the rest of its duration remains to be run. A begin below 0,
            // which stands for none known, counts as 0.
            PanelResume::shortenTimedStep(operation, record.step, now, std::max(0.0, record.stepBeginTime), e->logger(),
                                          ResumeTime::remainingDuration);
            break;
        }
        case TriaxialDeviatorExperiment::KinematicDeviator:
            // The deformation goes on from where the frame is: the loading
            // keeps its own target.
            break;
        case TriaxialDeviatorExperiment::AdvancedKinematicDeviator: {
            AdvancedKinematicDeviatorOperation *operation = e->advancedKinematicDeviatorOperation();
            if (!operation)
                break;
            AdvancedKinematicLoadingModel *model = operation->model();
            if (!ResumeTime::stepInTable(record.step, model->stepCount())) {
                skipped(QStringLiteral("kinematic step %1 of %2 not resumed").arg(record.step).arg(model->stepCount()));
                break;
            }
            PanelResume::resumeAtStep(operation, controls.advancedEditor, record.step);
            AdvancedKinematicLoadingModel::Step step = model->step(record.step);
            // Only a deformation target is shortened; a pressure target is an absolute level and
            // still holds after a break. Both the recorded deformation and the height have to be
            // known.
            if (step.criterion == AdvancedKinematicLoadingModel::TargetDeformation && deformKnown
                && heightMm > 0.0) {
                const double r = step.deformationCriterion;
                // The target is a share of the height, the record is in millimetres. With a height
                // of 76 mm, a target of 0.15 and 3.8 mm reached, (11.4 - 3.8) / 76 leaves 0.1.
                const double left = (heightMm * r - d) / heightMm;
                // A target already passed would come out negative; 0.0001 keeps it positive, so
                // that the step has a tiny way left to go. The result is stored in the table
                // itself and replaces the template's target.
                step.deformationCriterion = left < 0.0 ? 0.0001 : left;
                model->setStep(record.step, step);
            }
            break;
        }
        case TriaxialDeviatorExperiment::PressurisedDeviator: {
            // The frame goes on at the speed the rate had brought it to;
            // a record without it starts again from the start speed.
            KinematicPressurisedLoadingOperation *operation = e->kinematicPressurisedLoadingOperation();
            if (!operation)
                break;
            // A speed missing from the record may be zero or not a number; both fail the test
            // below, so neither reaches the frame.
            const double reached = record.loadingSpeed.toMillimetersPerMinute();
            operation->setCurrentSpeed(std::isfinite(reached) && reached > 0.0
                                           ? record.loadingSpeed
                                           : KinematicPressurisedLoadingOperation::startSpeed());
            break;
        }
        default:
            break;
        }
    } else if (record.state == 3) {
        // Both the preparation and the loading are over. With the two lists disabled, a resumed
        // run repeats neither.
        for (AbstractOperation *operation : initial)
            operation->setEnabled(false);
        for (AbstractOperation *operation : main)
            operation->setEnabled(false);
        if (variables)
            variables->setForceZeroed(true);
    }
}

Speed loadingSpeed(TriaxialDeviatorExperiment *experiment, int loadingType, double defaultMmPerMin)
{
    // Gives the speed at which the loading begins. For the stepped kinematic loading that is the
    // speed of its first step, whatever the later ones are.
    if (loadingType == Kinematic) {
        if (KinematicLoadingOperation *operation = experiment->kinematicLoadingOperation()) {
            const KinematicLoadingModel *model = operation->model();
            return Speed::fromMillimetersPerMinute(
                model->data(model->index(0, KinematicRowModel::SpeedColumn)).toDouble());
        }
    } else if (loadingType == AdvancedKinematic) {
        if (AdvancedKinematicDeviatorOperation *operation = experiment->advancedKinematicDeviatorOperation()) {
            if (operation->model()->stepCount() > 0)
                return operation->model()->step(0).loadingSpeed;
        }
    }
    // Reached by the static and pressurised loadings, by a missing operation and by an empty step
    // table.
    return Speed::fromMillimetersPerMinute(defaultMmPerMin);
}

void addStressStrainPlot(QWidget *owner, QTabWidget *tabs, PanelCurves *curves, const QString &xSeries,
                         const QString &ySeries)
{
    auto *plot = new DecoratedPlot(owner);
    // The two series are fetched as a pair, so that the stress is plotted against the deformation
    // and not against time.
    const auto curve = curves->plottedPair(xSeries, ySeries);
    plot->addXYCurve(curve.first, curve.second,
                     QCoreApplication::translate("DeviatorSection", "Относительная вертикальная деформация, %1%2")
                         .arg(strEpsilon.toString())
                         .arg(1),
                     QCoreApplication::translate("DeviatorSection", "Осевое напряжение, %1").arg(strKPa.toString()));
    // The title is also the mark by which an earlier plot is recognised, so it is built once and
    // used for both the comparison and the new tab.
    const QString title =
        QCoreApplication::translate("DeviatorSection", "Осевое напряжение (%1%2)").arg(strEpsilon.toString()).arg(1);
    // Replaces the plot of an earlier call instead of adding a second one. Deletion is deferred,
    // so the old page moves to place 1 at first and leaves the tabs once it is destroyed.
    if (tabs->count() > 0 && tabs->tabText(0) == title)
        tabs->widget(0)->deleteLater();
    tabs->insertTab(0, plot, title);
    tabs->setCurrentIndex(0);
}

// Appends its tabs on every call without looking for earlier ones, unlike addStressStrainPlot(),
// so it should be called once for a set of tabs.
void addTimePlots(QWidget *owner, QTabWidget *tabs, PanelCurves *curves, bool porePressure)
{
    // These are free functions without a class's tr(), so the translation context is named by
    // hand.
    const auto tr = [](const char *text) { return QCoreApplication::translate("DeviatorSection", text); };
    struct TimePlot
    {
        QString tab;
        const char *series;
        QString yTitle;
    };
    QList<TimePlot> plots{
        {tr("Осевое напряжение (t)"), "VerticalPressure", tr("Осевое напряжение, %1").arg(strKPa.toString())},
        {tr("Вертикальная деформация (t)"), "VerticalDeformRelative",
         tr("Относительная вертикальная деформация, %1%2").arg(strEpsilon.toString()).arg(1)},
    };
    // Added between the deformation and the volume, so that the volume stays the last tab whether
    // or not the pore pressure is shown.
    if (porePressure)
        plots.append({tr("Поровое давление (t)"), "PorePressure", tr("Поровое давление, %1").arg(strKPa.toString())});
    plots.append({tr("Объёмная деформация (t)"), "CellVolume", tr("Объёмная деформация, %1").arg(strMm3.toString())});
    for (const TimePlot &p : plots) {
        auto *plot = new DecoratedPlot(owner);
        // The series name has to be one the panel's curves know; it is the same name the feeds
        // above use to refill the curve after a resume.
        plot->addTimeCurve(curves->plotted(QLatin1String(p.series)), p.yTitle);
        tabs->addTab(plot, p.tab);
    }
}

} // namespace DeviatorSection
