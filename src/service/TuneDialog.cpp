/*
 * Opens a panel of three gain boxes once the access code is accepted and writes their values to
 * one controller on request.
 */
#include "TuneDialog.h"
#include "ui_TuneDialog.h"

#include "AccessPrompt.h"
#include "Controller.h"

TuneDialog::TuneDialog(Controller *controller, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::TuneDialog)
    , m_controller(controller)
{
    // setupUi() also connects the on_... slots by name, so renaming a button or its slot breaks
    // the link.
    ui->setupUi(this);
    setWindowTitle(tr("Тюнинг"));
}

TuneDialog::~TuneDialog()
{
    delete ui;
}

void TuneDialog::on_btnEnableTuning_clicked()
{
    if (!AccessPrompt::unlock(this, tr("Пароль тюнинга")))
        return;
    ui->wgtTuning->setEnabled(true);
    ui->btnEnableTuning->setEnabled(false);
}

void TuneDialog::on_btnSetValues_clicked()
{
    if (!m_controller)
        return;
    m_controller->setKp(ui->spinValueP->value());
    m_controller->setKi(ui->spinValueI->value());
    m_controller->setKd(ui->spinValueD->value());
}
