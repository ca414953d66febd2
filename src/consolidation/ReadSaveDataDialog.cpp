/*
 * Hands a file name, a mode and a set of groups, together with the record, to writeConsProcData or
 * readConsProcData. The widgets hold the choice: a save or read takes its mode and sections from
 * the buttons and ticks at that moment, even when the dialog is not shown. setSaveMode or
 * setReadMode prepares the form for one direction and sets readMode, which only decides the kind
 * of file dialog. The slots without an argument take the file name from the form, those with one
 * take the caller's, and both kinds end in save or read.
 */
#include "ReadSaveDataDialog.h"

#include "ConsProcData.h"
#include "Dialogs.h"
#include "ui_ReadSaveDataDialog.h"

#include <QDir>

namespace {
const char *const FileFilter = "Xml (*.xml);;All files (*.*)";
} // namespace

// Keeps the record as a bare pointer that is not deleted here, so the record must outlive the
// dialog.
ReadSaveDataDialog::ReadSaveDataDialog(ConsProcCalc *record, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , ui(new Ui_ReadSaveDataDialog)
    , calc(record)
{
    ui->setupUi(this);
    // The empty signatures pick the overloads that read the file name from the form. These
    // connections are resolved at run time, so a renamed slot would still compile.
    connect(ui->btnSaveData, SIGNAL(clicked()), this, SLOT(SlotSaveData()));
    connect(ui->btnReadData, SIGNAL(clicked()), this, SLOT(SlotReadData()));
    connect(ui->btnDataFileNameSelect, SIGNAL(clicked()), this, SLOT(SlotFileNameSelect()));
    connect(ui->rbtAllData, SIGNAL(toggled(bool)), this, SLOT(SlotModeChanged()));
    connect(ui->rbtSelectedData, SIGNAL(toggled(bool)), this, SLOT(SlotModeChanged()));
    connect(ui->rbtAllExistData, SIGNAL(toggled(bool)), this, SLOT(SlotModeChanged()));
    readMode = false;
    ui->chkUseCalcParams->setChecked(true);
    ui->chkUseExperimentData->setChecked(true);
    ui->chkUseUserChoice->setChecked(true);
    ui->chkUseCalcResults->setChecked(true);
    ui->chkUseInternalCalcData->setChecked(true);
}

ReadSaveDataDialog::~ReadSaveDataDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

void ReadSaveDataDialog::setSaveMode()
{
    readMode = false;
    ui->lblMainTitle->setText(QString::fromUtf8("Сохранение данных обработки"));
    ui->grpParams->setTitle(QString::fromUtf8("Выбор данных для сохранения"));
    ui->rbtAllExistData->hide();
    ui->btnReadData->hide();
    ui->btnSaveData->show();
    // Without this, rbtAllExistData chosen in an earlier read mode could stay in force behind its
    // hidden button.
    ui->rbtAllData->setChecked(true);
}

void ReadSaveDataDialog::setReadMode()
{
    readMode = true;
    ui->lblMainTitle->setText(QString::fromUtf8("Считывание данных обработки"));
    ui->grpParams->setTitle(QString::fromUtf8("Выбор данных для считывания"));
    ui->rbtAllExistData->show();
    ui->btnReadData->show();
    ui->btnSaveData->hide();
    ui->rbtAllData->setChecked(true);
}

void ReadSaveDataDialog::SlotModeChanged()
{
    // A change of choice toggles two buttons and so runs this twice; reading the state itself lets
    // the last run settle the boxes.
    const bool selected = ui->rbtSelectedData->isChecked();
    for (QWidget *box : {static_cast<QWidget *>(ui->chkUseCalcParams), static_cast<QWidget *>(ui->chkUseUserChoice),
                         static_cast<QWidget *>(ui->chkUseCalcResults), static_cast<QWidget *>(ui->chkUseExperimentData),
                         static_cast<QWidget *>(ui->chkUseInternalCalcData)})
        box->setEnabled(selected);
}

void ReadSaveDataDialog::SlotFileNameSelect()
{
    const QString filter = QString::fromLatin1(FileFilter);
    const QString name =
        readMode ? Dialogs::getOpenFileName(this, QString::fromUtf8("Выбрать файл для считывания данных обработки"),
                                            QDir::currentPath(), filter)
                 : Dialogs::getSaveFileName(this, QString::fromUtf8("Выбрать файл для сохранения данных обработки"),
                                            QDir::currentPath(), filter);
    ui->edtDataFileName->setText(name);
}

void ReadSaveDataDialog::SlotSaveData()
{
    save(ui->edtDataFileName->text(), true);
}

void ReadSaveDataDialog::SlotReadData()
{
    read(ui->edtDataFileName->text(), true);
}

// Leaves the form's file name alone and stays silent on success; a failure still shows the
// warning.
void ReadSaveDataDialog::SlotSaveData(QString FileName)
{
    save(FileName, false);
}

void ReadSaveDataDialog::SlotReadData(QString FileName)
{
    read(FileName, false);
}

namespace {

ConsProcDataSections sectionsOf(const Ui_ReadSaveDataDialog *ui)
{
    ConsProcDataSections sections;
    // The ticks are read even while SlotModeChanged has the boxes disabled, so they are passed on
    // in every mode.
    sections.CalcParams = ui->chkUseCalcParams->isChecked();
    sections.ExperimentData = ui->chkUseExperimentData->isChecked();
    sections.UserChoice = ui->chkUseUserChoice->isChecked();
    sections.CalcResults = ui->chkUseCalcResults->isChecked();
    sections.InternalCalcData = ui->chkUseInternalCalcData->isChecked();
    return sections;
}

ConsProcDataMode modeOf(const Ui_ReadSaveDataDialog *ui)
{
    if (ui->rbtAllData->isChecked())
        return AllData;
    if (ui->rbtSelectedData->isChecked())
        return SelectedData;
    // Also the result when neither button above is checked.
    return AllExistData;
}

} // namespace

void ReadSaveDataDialog::save(const QString &fileName, bool reportSuccess)
{
    // Only a result of 1 counts as success; reportSuccess does not silence the warning.
    if (writeConsProcData(fileName, calc, modeOf(ui), sectionsOf(ui)) == 1) {
        if (reportSuccess)
            Dialogs::information(this, QString::fromUtf8("Сохранение произведено"),
                                 QString::fromUtf8("Данные сохранены в файл") + QLatin1Char('\n') + fileName);
    } else {
        Dialogs::warning(this, QString::fromUtf8("Ошибка!"),
                         QString::fromUtf8("Не удалось сохранить данные в файл") + QLatin1Char('\n') + fileName);
    }
}

void ReadSaveDataDialog::read(const QString &fileName, bool reportSuccess)
{
    if (readConsProcData(fileName, calc, modeOf(ui), sectionsOf(ui)) == 1) {
        if (reportSuccess)
            Dialogs::information(this, QString::fromUtf8("Считывание произведено"),
                                 QString::fromUtf8("Данные из файла ") + fileName + QString::fromUtf8(" считаны"));
    } else {
        Dialogs::warning(this, QString::fromUtf8("Ошибка!"),
                         QString::fromUtf8("Не удалось считать данные из файла") + QLatin1Char('\n') + fileName);
    }
}
