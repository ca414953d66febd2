#pragma once

// Writes new regulator gains (Kp, Ki, Kd) into one controller of an
// instrument unit. Locked until tuning is enabled with the access code; the
// present gains are not read and nothing is stored.

#include <QDialog>

namespace Ui {
class TuneDialog;
}

class Controller;

class TuneDialog : public QDialog
{
    Q_OBJECT

public:
    TuneDialog(Controller *controller, QWidget *parent);
    ~TuneDialog() override;

private slots:
    void on_btnEnableTuning_clicked();
    void on_btnSetValues_clicked();

private:
    Ui::TuneDialog *ui;
    Controller *m_controller;
};
