#pragma once

// The square-root-of-time method as a dialog: modal from the processing
// instance (dialog mode: the operator's work is committed by Ok or Apply,
// with a picture of the plot) or modeless (online mode: every recalculation
// is committed at once, only Close is offered).

#include "Meth1Window.h"

#include <QDialog>

namespace Ui {
class Meth1Dialog;
}
class Ui_Meth1Dialog;
class QAbstractButton;
class QCloseEvent;

class Meth1Dialog : public QDialog, public Meth1Window<Meth1Dialog, Ui_Meth1Dialog>
{
    Q_OBJECT
    friend class Meth1Window<Meth1Dialog, Ui_Meth1Dialog>;

public:
    Meth1Dialog(ConsProcCalc *calc, QWidget *parent = nullptr);
    ~Meth1Dialog() override;

    // The operations of the shared part, for users that see no form.
    void setOnlineMode();
    void setDialogMode();
    void recalculate();

    // Redraws; in online mode also commits the internal data and the choices.
    void updatePlot();

signals:
    void SignalWindowClosed();
    void SignalT100Recalculated();

private slots:
    void SlotMouseClick(QMouseEvent *ev);
    void SlotButtonSetP0Clicked();
    void SlotButtonSetP1Clicked();
    void SlotABLinePValTypeChanged();
    void SlotABLineMethodChanged();
    void SlotRedraw();
    void SlotButtonBoxPressed(QAbstractButton *button);
    void SlotChkShowP0Changed();
    void SlotChkShowP1Changed();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void SlotEpsRngBeginChanged();
    void closeEvent(QCloseEvent *e) override;

private:
    void commitWithPicture();
};
