#pragma once

// The logarithmic method as a dialog: modal from the processing instance
// (dialog mode: Ok or Apply commit the results, a picture of the plot, the
// internal data and the choices) or modeless (online mode: each redraw
// commits the internal data and the choices; Close rejects).

#include "Meth2Window.h"

#include <QDialog>

class Ui_Meth2Dialog;
class QAbstractButton;

class Meth2Dialog : public QDialog, public Meth2Window<Meth2Dialog, Ui_Meth2Dialog>
{
    Q_OBJECT
    friend class Meth2Window<Meth2Dialog, Ui_Meth2Dialog>;

public:
    Meth2Dialog(ConsProcCalc *calc, QWidget *parent = nullptr);
    ~Meth2Dialog() override;

    // The operations of the shared part, for users that see no form.
    void setOnlineMode();
    void setDialogMode();

    // Redraws; in online mode also commits the internal data and the choices.
    void updatePlot();

private slots:
    void SlotMouseClick(QMouseEvent *ev);
    void SlotABButtonSetP0Clicked();
    void SlotABButtonSetP1Clicked();
    void SlotC1ButtonSetP0Clicked();
    void SlotC1ButtonSetP1Clicked();
    void SlotC2ButtonSetP0Clicked();
    void SlotC2ButtonSetP1Clicked();
    void SlotABLinePValTypeChanged();
    void SlotC1LinePValTypeChanged();
    void SlotC2LinePValTypeChanged();
    void SlotC1LineMethodChanged();
    void SlotC2LineMethodChanged();
    void SlotRedraw();
    void SlotButtonBoxPressed(QAbstractButton *button);
    void SlotEpsRngBeginChanged();

private:
    void recalculateChoice();
    void setControlsFromRecord() {}
    void commitWithPicture();
};
