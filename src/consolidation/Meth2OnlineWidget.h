#pragma once

// The logarithmic method as an embeddable widget, always in online mode:
// each recalculation it makes is committed at once and announced. Its
// bottom row is hidden; the common widget's buttons take its place.

#include "Meth2Window.h"

#include <QWidget>

class Ui_Meth2OnlineWidget;
class QAbstractButton;

class Meth2OnlineWidget : public QWidget, public Meth2Window<Meth2OnlineWidget, Ui_Meth2OnlineWidget>
{
    Q_OBJECT
    friend class Meth2Window<Meth2OnlineWidget, Ui_Meth2OnlineWidget>;

public:
    Meth2OnlineWidget(ConsProcCalc *calc, QWidget *parent = nullptr);
    ~Meth2OnlineWidget() override;

    // The operations of the shared part, for users that see no form.
    void updatePlot();
    void setOnlineMode();
    void setDialogMode();

    // Method 2 from the record; in online mode committed and announced.
    void recalculate();
    void toggleDetails();
    void showDetails();
    void hideDetails();
    bool detailsVisible() const;
    // The first part of the details, where they begin.
    QWidget *detailsTop() const;
    void setDetailsVisible(bool visible);
    // The details column under the plot instead of beside it (a narrow tab).
    void setStacked(bool stacked);

signals:
    void SignalWindowClosed();
    void SignalT100Recalculated();
    void ChangeToMethod1();

public slots:
    // Redraws, then commits the internal data and the choices.
    void Redraw();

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
    void on_btnChangeMethod_clicked();
    void on_pushButton_clicked();

private:
    void recalculateChoice() { recalculate(); }
    void setControlsFromRecord();
};
