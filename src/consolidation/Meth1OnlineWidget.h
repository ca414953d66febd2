#pragma once

// The square-root-of-time method as an embeddable widget, always in online
// mode: every recalculation it makes is committed at once and announced.
// Its bottom row and its recognition parameters are hidden; the common
// widget's buttons take their place.

#include "Meth1Window.h"

#include <QWidget>

class Ui_Meth1OnlineWidget;
class QAbstractButton;
class QCloseEvent;

class Meth1OnlineWidget : public QWidget, public Meth1Window<Meth1OnlineWidget, Ui_Meth1OnlineWidget>
{
    Q_OBJECT
    friend class Meth1Window<Meth1OnlineWidget, Ui_Meth1OnlineWidget>;

public:
    Meth1OnlineWidget(ConsProcCalc *calc, QWidget *parent = nullptr);
    ~Meth1OnlineWidget() override;

    // The operations of the shared part, for users that see no form.
    void updatePlot();
    void setOnlineMode();
    void setDialogMode();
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
    void ChangeToMethod2();

public slots:
    // Redraws, then commits the internal data and the choices.
    void Redraw();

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
    void on_btnChangeMethod_clicked();
};
