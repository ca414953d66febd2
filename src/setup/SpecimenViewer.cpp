/*
 * Fills the form from a specimen and writes back two things: sizes corrected by the operator, into
 * the specimen, and the deviator factor, into the settings. setSpecimen() is the centre: it fills
 * the rows and keeps the pointer and the unit name that the other methods work from, and a
 * correction ends by calling it again. The code of the triaxial type picks both the widgets in
 * Coefficients and the member of UnitConfig that holds the factor.
 */
#include "SpecimenViewer.h"

#include "InstrumentConfig.h"
#include "ScreenRoom.h"
#include "SettingsManager.h"
#include "SoilTypes.h"
#include "Specimen.h"
#include "TriaxialTestType.h"
#include "ui_SpecimenViewer.h"

#include <QLocale>
#include <cmath>

using namespace Measurements;

namespace {

// The widgets that show the deviator factor of each triaxial test type, in
// code order.
struct Coefficient
{
    // Pointers to members of the form class, not to widgets: one constant table serves every
    // viewer, and ui->*group gives the widget of the viewer at hand.
    QGroupBox *Ui::SpecimenViewer::*group;
    QDoubleSpinBox *Ui::SpecimenViewer::*spin;
};
// Indexed by the type's code in setMultiplicatorVisible() and storeCoefficient(): a row out of
// place would show and store the factor of another type.
const Coefficient Coefficients[] = {
    {&Ui::SpecimenViewer::grpNNprochn, &Ui::SpecimenViewer::spinMultDeviatorPressureNNProchn},
    {&Ui::SpecimenViewer::grpCNprochn, &Ui::SpecimenViewer::spinMultDeviatorPressureCNProchn},
    {&Ui::SpecimenViewer::grpCDprochn, &Ui::SpecimenViewer::spinMultDeviatorPressureCDProchn},
    {&Ui::SpecimenViewer::grpCDdeform, &Ui::SpecimenViewer::spinMultDeviatorPressureCDDeform},
};
constexpr int CoefficientCount = int(sizeof(Coefficients) / sizeof(Coefficients[0]));

QString fixed(double value, const QString &unit)
{
    return QString::number(value, 'f', 2) + unit;
}

QString millimeters(const Length &length)
{
    return fixed(length.toMillimeters(), QStringLiteral(" мм"));
}

QString cubicCentimeters(const Volume &volume)
{
    return fixed(volume.toCubicCentimeters(), QStringLiteral(" см3"));
}

// A corrected size typed by the operator, in mm: the text without its "мм",
// read in the C locale. NaN unless it is a number above 0.
double correctedSize(QString text)
{
    // "38.00 мм" loses its last two characters, is trimmed and reads as 38; a bare "38.00" gives
    // the same.
    if (text.contains(QStringLiteral("мм")))
        text.chop(2);
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) && value > 0.0 ? value : std::nan("");
}

} // namespace

SpecimenViewer::SpecimenViewer(const QString &instrumentName, QWidget *parent)
    : QDialog(parent)
    , m_states({tr("Талый"), tr("Мёрзлый"), tr("Другой")})
    , ui(new Ui::SpecimenViewer)
    , m_instrumentName(instrumentName)
{
    ui->setupUi(this);
    ui->lblFrozenType->hide();
    ui->lineFrozenType->hide();
    ui->lblSpecimenDensity->hide();
    ui->lineDensity->hide();
    ui->lblSpecimenDepth->hide();
    ui->lineDepth->hide();
    ui->spinK0->setEnabled(false);
    // Set before a factor is shown, because a spin box clamps the value it is given to its range
    // at that moment.
    for (const Coefficient &coefficient : Coefficients)
        (ui->*coefficient.spin)->setRange(UnitConfig::DeviatorFactorMin, UnitConfig::DeviatorFactorMax);
    // The update button is the way to on_btnSpecimenUpdate_clicked(), so hiding it keeps the
    // specimen's sizes from being changed outside service mode.
    if (SettingsManager::instance().enableServiceMode()) {
        for (QLineEdit *line : {ui->lineHeight, ui->lineDiameter, ui->lineHeightChange, ui->lineVolumeChange})
            line->setReadOnly(false);
    } else {
        ui->btnSpecimenUpdate->hide();
    }
    ScreenRoom::fit(this, ui->scrollSpecimen);
}

SpecimenViewer::~SpecimenViewer()
{
    delete ui;
}

SpecimenViewer *SpecimenViewer::showFor(QObject *owner, const QString &instrumentName, Specimen *specimen,
                                        const QString &unitName)
{
    auto *viewer = new SpecimenViewer(instrumentName, nullptr);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setSpecimen(specimen, unitName);
    viewer->setWindowTitle(tr("Параметры образца"));
    viewer->setModal(false);
    // Shown at the size that fits the specimen's rows: a window manager
    // places the window by the size it is shown with, and keeps its top
    // where it put it when the window shrinks later.
    ScreenRoom::fit(viewer, viewer->ui->scrollSpecimen);
    viewer->show();
    // The viewer is the receiver, so closing it first also ends this connection, and the owner's
    // end then calls nothing.
    QObject::connect(owner, &QObject::destroyed, viewer, &QWidget::close);
    return viewer;
}

void SpecimenViewer::setSpecimen(Specimen *specimen, const QString &unitName)
{
    // Kept before setMultiplicatorVisible() runs below, which looks up the unit by this name.
    m_unitName = unitName;
    ui->lineLabNumber->setText(specimen->name());
    ui->lineHeightInit->setText(millimeters(specimen->initialHeight()));
    ui->lineHeight->setText(millimeters(specimen->height()));
    ui->lineHeightChange->setText(millimeters(specimen->heightChange()));
    ui->lineDiameterInit->setText(millimeters(specimen->initialDiameter()));
    ui->lineDiameter->setText(millimeters(specimen->diameter()));
    ui->lineDiameterChange->setText(millimeters(specimen->diameterChange()));
    ui->lineVolumeInit->setText(cubicCentimeters(specimen->initialVolume()));
    ui->lineVolume->setText(cubicCentimeters(specimen->volume()));
    ui->lineVolumeChange->setText(cubicCentimeters(specimen->volumeChange()));
    ui->lineDepth->setText(fixed(specimen->depth().toMeters(), QStringLiteral(" м")));
    ui->lineNaturalPressure->setText(fixed(specimen->naturalPressure().toKilopascals(), QStringLiteral(" КПа")));
    ui->lineSoilType->setText(soilTypeName(specimen->soilType()));
    ui->spinK0->setValue(specimen->k0());
    // An index into m_states: 0 shows "Талый", 2 "Другой". A code outside 0 to 2 leaves both
    // widgets as they are, which is hidden in a new viewer.
    const int frozen = specimen->frozenState();
    if (frozen >= 0 && frozen < m_states.size()) {
        ui->lblFrozenType->show();
        ui->lineFrozenType->show();
        ui->lineFrozenType->setText(m_states.at(frozen));
    }
    // Has to come before the two calls that follow: both return at once while the pointer is null.
    m_specimen = specimen;
    setMultiplicatorVisible();
    calculateDifferenceValues();
    // The frozen state and the test type's factor show rows of their own.
    ScreenRoom::fitLater(this, ui->scrollSpecimen);
}

void SpecimenViewer::calculateDifferenceValues()
{
    if (!m_specimen)
        return;
    ui->lineHeightChange->setText(millimeters(m_specimen->heightChange()));
    ui->lineDiameterChange->setText(millimeters(m_specimen->diameterChange()));
    ui->lineVolumeChange->setText(cubicCentimeters(m_specimen->volumeChange()));
}

void SpecimenViewer::setMultiplicatorVisible()
{
    if (!m_specimen)
        return;
    // Without a configuration for the unit, or with a type code outside the table, the method
    // returns before it touches a box, and the groups keep their visibility.
    const UnitConfig *unit = SettingsManager::instance().instrumentConfig(m_instrumentName)->unitConfig(m_unitName);
    const int type = m_specimen->triaxialType;
    if (!unit || type < 0 || type >= CoefficientCount)
        return;
    (ui->*Coefficients[type].spin)->setValue(unit->*triaxialTestTypeInfo(type)->deviatorFactor);
    for (int i = 0; i < CoefficientCount; ++i)
        (ui->*Coefficients[i].group)->setVisible(i == type);
}

// Works from the box alone and needs no specimen. triaxialType must be a row of Coefficients; the
// four button slots each pass a constant. A unit without a configuration stores nothing.
void SpecimenViewer::storeCoefficient(int triaxialType)
{
    SettingsManager &settings = SettingsManager::instance();
    InstrumentConfig *config = settings.instrumentConfig(m_instrumentName);
    UnitConfig *unit = config->unitConfig(m_unitName);
    if (!unit)
        return;
    const Coefficient &coefficient = Coefficients[triaxialType];
    unit->*triaxialTestTypeInfo(triaxialType)->deviatorFactor = (ui->*coefficient.spin)->value();
    // The factor was changed through the pointer; the configuration is now handed back to the
    // settings and only then saved.
    settings.setInstrumentConfig(m_instrumentName, config);
    settings.save();
}

// Connected by its name when setupUi() runs, like the other on_..._clicked slots: renaming the
// slot or its button would unhook it without a compile error.
void SpecimenViewer::on_btnMultNNprochn_clicked()
{
    storeCoefficient(int(TriaxialTestType::Unconsolidated));
}

void SpecimenViewer::on_btnMultCNprochn_clicked()
{
    storeCoefficient(int(TriaxialTestType::ConsolidatedUndrained));
}

void SpecimenViewer::on_btnMultCDprochn_clicked()
{
    storeCoefficient(int(TriaxialTestType::DrainedStrength));
}

void SpecimenViewer::on_btnMultCDdeform_clicked()
{
    storeCoefficient(int(TriaxialTestType::DrainedDeformation));
}

void SpecimenViewer::on_btnSpecimenUpdate_clicked()
{
    if (!m_specimen)
        return;
    // Only a positive number changes a size: the record is the running
    // test's own, and a size of 0 or below would spoil every pressure.
    const double height = correctedSize(ui->lineHeight->text());
    const double diameter = correctedSize(ui->lineDiameter->text());
    // Each size stands alone: with "abc" as the height and "38.00 мм" as the diameter, only the
    // diameter is set.
    if (!std::isnan(height))
        m_specimen->setHeight(Length::fromMillimeters(height));
    if (!std::isnan(diameter))
        m_specimen->setDiameter(Length::fromMillimeters(diameter));
    // Fills the rows again from the specimen, so a refused text gives way to the size in force and
    // the changes follow the new sizes. The name goes in as a copy because setSpecimen() assigns
    // to m_unitName itself.
    setSpecimen(m_specimen, QString(m_unitName));
}
