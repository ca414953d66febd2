#pragma once

// The consolidation processing of the "Консолидация" tab: the online widgets
// of both methods on one record, one shown at a time under a heading that
// names it, buttons to switch the method and to show or hide both details
// panels; the method widgets' signals leave under this widget's name.

#include <QWidget>

class ConsProcCalc;
class Meth1OnlineWidget;
class Meth2OnlineWidget;
class Ui_CommonOnlineWidget;

class CommonOnlineWidget : public QWidget
{
    Q_OBJECT

public:
    CommonOnlineWidget(ConsProcCalc *calc, QWidget *parent = nullptr);
    ~CommonOnlineWidget() override;

    void setOnlineMode();
    // Redraws both methods; commits nothing.
    void updatePlots();
    // Each method's details column under its plot instead of beside it, for
    // a tab narrower than the two side by side.
    void setStacked(bool stacked);

    Meth1OnlineWidget *method1Widget() const { return meth1Widget; }
    Meth2OnlineWidget *method2Widget() const { return meth2Widget; }

signals:
    void SignalWindowClosed();
    void SignalT100Recalculated();
    void SignalMethod1Selected();
    void SignalMethod2Selected();
    // The "..." button has shown the details of the method in sight, which
    // begin at `top`: a tab that scrolls brings them into view.
    void detailsShown(QWidget *top);

public slots:
    // Redraws both methods, each committing the internal data and the choices.
    void Redraw();

private slots:
    void ShowMeth1();
    void ShowMeth2();
    void DetailsToggle();

private:
    Ui_CommonOnlineWidget *ui;
    Meth1OnlineWidget *meth1Widget = nullptr;
    Meth2OnlineWidget *meth2Widget = nullptr;
};
