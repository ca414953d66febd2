#pragma once

// Converts a cylindrical specimen's diameter into its cross-section area and
// back, and a force on that area into a pressure and back (mm, cm², kN, kPa).
// Each conversion runs when its source box is finished with; "Рассчитать"
// runs all four in a fixed order.

#include <QDialog>

namespace Ui {
class CalculatorDialog;
}

class CalculatorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CalculatorDialog(QWidget *parent);
    ~CalculatorDialog() override;

private slots:
    void on_spin_SampleDiameter_editingFinished();
    void on_spin_SampleArea_editingFinished();
    void on_spin_Force_editingFinished();
    void on_spin_Pressure_editingFinished();
    void on_btn_calculate_clicked();

private:
    Ui::CalculatorDialog *ui;
};
