/*
 * Turns the operator's entries, or the result of the experiment wizard, into a new Specimen and
 * hands it out with the set-up object. The direct way reads the form's boxes; the wizard way
 * writes the test type and the entered specimen into the set-up object, runs the wizard over it
 * and reads the specimen back from it. Both ways meet in emitSpecimen, and the masterTemplate mark
 * in the set-up object tells which source to read. Sizes depend on the instrument model as well as
 * on the test type, so the model has to be known before the type is set.
 */
#include "SimpleSpecimenEditor.h"

#include "Dialogs.h"
#include "ExperimentType.h"
#include "InstrumentModel.h"
#include "SetupKeys.h"
#include "SoilTypes.h"
#include "Specimen.h"
#include "WheelGuard.h"
#include "WizardExperiment.h"
#include "ui_SimpleSpecimenEditor.h"

#include <QDebug>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

using namespace Measurements;

namespace {

// Height and diameter in mm that a template puts into the form.
struct DefaultSize
{
    double height;
    double diameter;
};

// The triaxial template's size by instrument model; a model without a
// triaxial size and an unknown code have none, so the boxes keep what they hold.
bool triaxialSize(int instrumentType, DefaultSize *size)
{
    // A height of NaN marks a model without a triaxial size; the diameter is not tested. On false,
    // *size is untouched and the caller must not use it.
    const InstrumentModelInfo *model = instrumentModelInfo(instrumentType);
    if (!model || std::isnan(model->triaxialHeight))
        return false;
    *size = {model->triaxialHeight, model->triaxialDiameter};
    return true;
}

// Both ways of filling a specimen give it this speed for CD and for CU, as neither the form nor
// the set-up object is asked for one.
const Speed DeviatorSpeed = Speed::fromMillimetersPerMinute(0.2);

} // namespace

SimpleSpecimenEditor::SimpleSpecimenEditor(QJsonObject *json, QWidget *parent)
    : QWidget(parent)
    , m_templates({tr("Компрессия"), tr("Трёхосное"), tr("Срез"), tr("Другой")})
    , m_states({tr("Талый"), tr("Мёрзлый"), tr("Другой")})
    , m_json(json)
    , ui(new Ui::SimpleSpecimenEditor)
{
    // setupUi also connects the on_<object>_<signal> slots by name, so the template slot already
    // runs while the boxes are filled below. At that point m_instrumentType is still 0, so the
    // first triaxial size is that of model 0.
    ui->setupUi(this);
    ui->spinSpecimenDiameter->setValue(38.0);
    ui->spinSpecimenHeight->setValue(76.0);
    ui->cmbSoilType->addItems(soilTypeList());
    // Filling selects template 0 and selecting template 1 applies its size:
    // both go through the template slot, as every later change does.
    ui->cmbExperimentType->addItems(m_templates);
    ui->cmbFrostType->addItems(m_states);
    ui->cmbExperimentType->setCurrentIndex(Triaxial);
    ui->cmbFrostType->setCurrentIndex(0);
    ui->wgtFirstSpecimen->hide();
    const QList<QWidget *> densityRows = {ui->label_specimenDensity, ui->spinSpecimenDensity,
                                          ui->label_firstSpecimenDensity, ui->spinFirstSpecimenDensity};
    for (QWidget *widget : densityRows)
        widget->hide();
    WheelGuard::install(this);
}

SimpleSpecimenEditor::~SimpleSpecimenEditor()
{
    qDebug() << Q_FUNC_INFO;
    std::fflush(stderr);
    // Frees only the structure of pointers; the widgets themselves are children of this page and
    // go with it.
    delete ui;
}

// Only stores the model and leaves the size boxes alone, so it belongs before setExperimentType,
// which applies the size.
void SimpleSpecimenEditor::setInstrumentType(int instrumentType)
{
    m_instrumentType = instrumentType;
}

// The ranges leave gaps: 21 gives Compression and 65 gives Shear, but 32, 64, everything below 17
// and the unset -1 give OtherTemplate, which has no default size.
SimpleSpecimenEditor::Template SimpleSpecimenEditor::templateOf(int experimentType)
{
    if (experimentType >= 17 && experimentType <= 31)
        return Compression;
    if (experimentType >= 33 && experimentType <= 63)
        return Triaxial;
    if (experimentType >= 65)
        return Shear;
    return OtherTemplate;
}

void SimpleSpecimenEditor::setExperimentType(int experimentType)
{
    m_experimentType = experimentType;
    const Template kind = templateOf(experimentType);
    if (experimentType == int(ExperimentType::DoubleFrozen))
        ui->cmbFrostType->setCurrentIndex(1);
    ui->cmbExperimentType->setCurrentIndex(kind);
    // setCurrentIndex signals only a change of index. The constructor has already selected
    // Triaxial, so for a triaxial type the slot would not run and the size of the instrument set
    // since then would be missed. Where the index does change, the size is applied twice with the
    // same result.
    applyDefaultDimensions(kind);
}

// Meant to be called once per page: each call appends the names to the first specimen's boxes
// again. The lists are filled before the indexes are set, because an index has no effect on an
// empty box. With a null first specimen the panel is shown without values.
void SimpleSpecimenEditor::setSecondSpecimenMode(Specimen *firstSpecimen)
{
    m_secondSpecimenMode = true;
    ui->wgtFirstSpecimen->show();
    ui->wgtFirstSpecimen->setEnabled(false);
    ui->label_firstExperimentType->hide();
    ui->cmbFirstExperimentType->hide();
    ui->lblOutlineTitle->setText(tr("Введите параметры второго образца"));
    ui->cmbFirstSoilType->addItems(soilTypeList());
    ui->cmbFirstExperimentType->addItems(m_templates);
    ui->cmbFirstFrostType->addItems(m_states);
    if (!firstSpecimen)
        return;
    ui->lineFirstId->setText(firstSpecimen->name());
    // The box is filled in soilTypeList() order, so the code is the index; -1 clears the
    // selection.
    ui->cmbFirstSoilType->setCurrentIndex(firstSpecimen->soilType());
    ui->cmbFirstFrostType->setCurrentIndex(firstSpecimen->frozenState());
    ui->spinFirstSpecimenHeight->setValue(firstSpecimen->height().toMillimeters());
    ui->spinFirstSpecimenDiameter->setValue(firstSpecimen->diameter().toMillimeters());
    // A specimen without a natural pressure (NaN) shows 0.
    const double naturalPressure = firstSpecimen->naturalPressure().toKilopascals();
    ui->spinFirstNaturalPressure->setValue(std::isnan(naturalPressure) ? 0.0 : naturalPressure);
    ui->spinFirstSpecimenObjectPressure->setValue(firstSpecimen->buildingPressure().toKilopascals());
}

void SimpleSpecimenEditor::setRestoreMode(bool restoreMode)
{
    m_restoreMode = restoreMode;
    // Replaces the heading that setSecondSpecimenMode sets, so for a second specimen this call has
    // to come after that one.
    ui->lblOutlineTitle->setText(tr("В ходе восстановления не удалось\nполучить параметры образца\n"
                                    "Введите актуальные параметры образца"));
}

// Overwrites whatever size the operator has typed. The index -1 of an empty selection and
// OtherTemplate fall to the default case and change nothing.
void SimpleSpecimenEditor::applyDefaultDimensions(int templateKind)
{
    DefaultSize size{};
    switch (templateKind) {
    case Compression:
        size = {20.0, 71.4};
        break;
    case Triaxial:
        if (!triaxialSize(m_instrumentType, &size))
            return;
        break;
    case Shear:
        size = {35.0, 71.4};
        break;
    default:
        return;
    }
    ui->spinSpecimenHeight->setValue(size.height);
    ui->spinSpecimenDiameter->setValue(size.diameter);
}

// SpecimenPage::nextId compares this name with the set-up names of the test types to find the
// wizard's next page.
QString SimpleSpecimenEditor::experimentTypeName() const
{
    return experimentSetupName(m_experimentType);
}

void SimpleSpecimenEditor::on_cmbExperimentType_currentIndexChanged(int index)
{
    applyDefaultDimensions(index);
}

void SimpleSpecimenEditor::on_btnHugeReady_clicked()
{
    // The set-up object of a double test is shared by both editors: what a
    // wizard wrote there describes the first specimen, not the second.
    if (m_secondSpecimenMode)
        emitSpecimen(false, m_json);
    else
        hugeReadyClicked(m_json);
}

void SimpleSpecimenEditor::on_btnHugeReady_2_clicked()
{
    // The pages read nothing while they are built; the wizard's first page
    // sees the fresh "experiment" object.
    WizardExperiment wizard(m_json, this);
    const QJsonObject experiment{{SetupKeys::Type, experimentTypeName()},
                                 {SetupKeys::ExperimentStarted, 0},
                                 {SetupKeys::CurrentStage, -1}};
    // insert replaces the whole value under the key, so nothing of an earlier experiment object is
    // left in it. Stage -1 with 0 for started describes a test that has not begun.
    m_json->insert(SetupKeys::Experiment, experiment);
    // The wizard starts from the specimen entered here: its lab number, size
    // and pressures.
    const QJsonObject specimen{{SetupKeys::Name, ui->lineId->text()},
                               {SetupKeys::Diameter, ui->spinSpecimenDiameter->value()},
                               {SetupKeys::Height, ui->spinSpecimenHeight->value()},
                               {SetupKeys::PressureGround, ui->spinNaturalPressure->value()},
                               {SetupKeys::PressureBuilding, ui->spinObjectPressure->value()}};
    // Has to be in place before the wizard runs, as SpecimenPage::initializePage reads it. A
    // diameter of 38.0 shows there as "38 мм"; a pressure of 0 is taken as not entered.
    m_json->insert(SetupKeys::Specimen, specimen);
    // The wizard asks for no soil name: the specimen keeps the one chosen here.
    if (Dialogs::exec(&wizard) == QDialog::Accepted)
        emitSpecimen(fromWizard(*m_json), m_json, ui->cmbSoilType->currentIndex());
    else
        *m_json = QJsonObject();
}

// SpecimenPage::validatePage sets the mark once the sizes are valid. A missing key or a value that
// is not a string counts as no.
bool SimpleSpecimenEditor::fromWizard(const QJsonObject &json)
{
    return json.value(SetupKeys::MasterTemplate).toString() == SetupKeys::Yes;
}

// Passes no soil type, so a specimen built from the set-up object here gets -1, whereas the wizard
// button passes the soil chosen on the form.
void SimpleSpecimenEditor::hugeReadyClicked(QJsonObject *json)
{
    emitSpecimen(fromWizard(*json), json);
}

// json must not be null: it is logged and sent along even when the specimen comes from the form.
// The specimen has no parent and is not deleted here; it passes to the receiver with the signal.
void SimpleSpecimenEditor::emitSpecimen(bool fromJson, QJsonObject *json, int soilType)
{
    qDebug().noquote() << Q_FUNC_INFO << QJsonDocument(*json).toJson(QJsonDocument::Indented);
    auto *specimen = new Specimen;
    if (fromJson)
        fillFromJson(specimen, *json, soilType);
    else
        fillFromForm(specimen);
    emit specimenSelected(specimen, json);
}

// A missing number reads as 0 and a missing object as an empty one, so absent entries raise no
// error. The units are fixed by the keys: millimetres for the sizes, metres for the depth,
// kilopascals for the pressures.
void SimpleSpecimenEditor::fillFromJson(Specimen *specimen, const QJsonObject &json, int soilType) const
{
    const QJsonObject data = json.value(SetupKeys::Specimen).toObject();
    const QJsonObject experiment = json.value(SetupKeys::Experiment).toObject();
    specimen->setName(data.value(SetupKeys::Name).toString());
    specimen->setSoilType(soilType);
    // The frozen state comes from the form's box even here, not from the ground type the wizard
    // stored.
    specimen->setFrozen(ui->cmbFrostType->currentIndex() != 0);
    specimen->setDiameter(Length::fromMillimeters(data.value(SetupKeys::Diameter).toDouble()));
    specimen->setHeight(Length::fromMillimeters(data.value(SetupKeys::Height).toDouble()));
    specimen->setDepth(Length::fromMeters(data.value(SetupKeys::Depth).toDouble()));
    specimen->setNaturalPressure(Pressure::fromKilopascals(data.value(SetupKeys::PressureGround).toDouble()));
    // K0 lies in the experiment object, not beside the specimen's other values.
    specimen->setK0(experiment.value(SetupKeys::K0).toDouble());
    specimen->setBuildingPressure(Pressure::fromKilopascals(data.value(SetupKeys::PressureBuilding).toDouble()));
    specimen->setSpeedCD(DeviatorSpeed);
    specimen->setSpeedCU(DeviatorSpeed);
}

// Sets no depth, which therefore stays as the Specimen constructor left it.
void SimpleSpecimenEditor::fillFromForm(Specimen *specimen) const
{
    specimen->setName(ui->lineId->text());
    // The box was filled in soilTypeList() order, so its index is the code: 1 is "Глина".
    specimen->setSoilType(ui->cmbSoilType->currentIndex());
    // "Мёрзлый" and "Другой" both count as frozen.
    specimen->setFrozen(ui->cmbFrostType->currentIndex() != 0);
    specimen->setDiameter(Length::fromMillimeters(ui->spinSpecimenDiameter->value()));
    specimen->setHeight(Length::fromMillimeters(ui->spinSpecimenHeight->value()));
    specimen->setNaturalPressure(Pressure::fromKilopascals(ui->spinNaturalPressure->value()));
    specimen->setBuildingPressure(Pressure::fromKilopascals(ui->spinObjectPressure->value()));
    specimen->setSpeedCD(DeviatorSpeed);
    specimen->setSpeedCU(DeviatorSpeed);
    specimen->setK0(ui->spinK0_second->value());
}
