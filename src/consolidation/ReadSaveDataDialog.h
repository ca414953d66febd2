#pragma once

// Saves the processing of a consolidation curve to its data file or reads
// one back: the file, the way the groups are chosen (all, the ticked ones,
// all that the file has) and the groups. Shown as the data dialog, the save
// dialog or the read dialog, or used without being shown to save to or read
// from a given file.

#include <QDialog>

class ConsProcCalc;
class Ui_ReadSaveDataDialog;

class ReadSaveDataDialog : public QDialog
{
    Q_OBJECT

public:
    ReadSaveDataDialog(ConsProcCalc *calc, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ReadSaveDataDialog() override;

    void setSaveMode();
    void setReadMode();
    Ui_ReadSaveDataDialog *form() const { return ui; }

public slots:
    void SlotSaveData();
    void SlotReadData();
    void SlotFileNameSelect();
    void SlotModeChanged();
    void SlotSaveData(QString FileName);
    void SlotReadData(QString FileName);

private:
    void save(const QString &fileName, bool reportSuccess);
    void read(const QString &fileName, bool reportSuccess);

    Ui_ReadSaveDataDialog *ui;
    ConsProcCalc *calc;
    bool readMode = false;
};
