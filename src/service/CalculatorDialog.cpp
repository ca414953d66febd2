/*
 * Keeps two pairs of boxes in step, diameter with area and force with pressure: each slot reads
 * its own box and overwrites the partner. The area box is also an input of both force slots, which
 * read it anew at each call. A changed area therefore leaves force and pressure as they stand
 * until one of them is edited or the button runs the slots in turn.
 */
#include "CalculatorDialog.h"
#include "ui_CalculatorDialog.h"

#include "Measurements.h"

using namespace Measurements;

CalculatorDialog::CalculatorDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::CalculatorDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Калькулятор величин"));
}

CalculatorDialog::~CalculatorDialog()
{
    delete ui;
}

// A box written here emits no editingFinished, so no conversion follows.
void CalculatorDialog::on_spin_SampleDiameter_editingFinished()
{
    const Area area = Area::fromDiameter(Length::fromMillimeters(ui->spin_SampleDiameter->value()));
    ui->spin_SampleArea->setValue(area.toSquareCentimeters());
}

void CalculatorDialog::on_spin_SampleArea_editingFinished()
{
    const Area area = Area::fromSquareCentimeters(ui->spin_SampleArea->value());
    ui->spin_SampleDiameter->setValue(area.diameter().toMillimeters());
}

void CalculatorDialog::on_spin_Force_editingFinished()
{
    const Pressure pressure = Pressure::fromForceAndArea(Force::fromKilonewtons(ui->spin_Force->value()),
                                                         Area::fromSquareCentimeters(ui->spin_SampleArea->value()));
    ui->spin_Pressure->setValue(pressure.toKilopascals());
}

void CalculatorDialog::on_spin_Pressure_editingFinished()
{
    const Force force = Pressure::fromKilopascals(ui->spin_Pressure->value())
                            .toForce(Area::fromSquareCentimeters(ui->spin_SampleArea->value()));
    ui->spin_Force->setValue(force.toKilonewtons());
}

void CalculatorDialog::on_btn_calculate_clicked()
{
    // The order decides who wins. The diameter overwrites the area before the area is read back,
    // and the force overwrites the pressure likewise, so an area or pressure that disagrees is
    // lost. The area has to be settled before the two force slots use it.
    on_spin_SampleDiameter_editingFinished();
    on_spin_SampleArea_editingFinished();
    on_spin_Force_editingFinished();
    on_spin_Pressure_editingFinished();
}
