#pragma once

// Checks one sensor of an instrument while it is polled: its raw converter
// code and calibrated value live, calibration points noted in up to 11 rows
// (code against the value a reference shows), and for a volumeter's pressure
// sensor the zeroing on the board. "Сохранить" and "Обнулить" wait for the
// access code. The points are noted only: nothing stores them or sends a
// calibration to the controller.

#include <QDialog>

namespace Ui {
class CalibrationDialog;
}

class QPushButton;
class Sensor;
class StepperUnit;

class CalibrationDialog : public QDialog
{
    Q_OBJECT

public:
    // `unit` is the volumeter of a pressure sensor, else null.
    CalibrationDialog(Sensor *sensor, StepperUnit *unit, QWidget *parent);
    ~CalibrationDialog() override;

    static constexpr int MaxRows = 11;

    // Registers the dialog as the readouts' calibration dialog.
    static void registerWithReadouts();

private slots:
    void onAdcValueChanged(int value);
    void onMeasuredValueChanged(double value);
    void on_pushButton_clicked();
    void on_btnCalEnable_clicked();

private:
    Ui::CalibrationDialog *ui;
    Sensor *m_sensor;
    StepperUnit *m_unit;
    QPushButton *m_zeroButton = nullptr;
    int m_rowCount = 0;
};
