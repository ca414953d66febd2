/*
 * Puts two method widgets, built on the same ConsProcCalc, in one place and shows one by hiding
 * the other. Mode, redraw, layout and details calls go to both, so the hidden one keeps step with
 * the one in sight. A switch asked for by a button here or by a method widget's own signal ends in
 * ShowMeth1() or ShowMeth2(), which change the widgets, heading and buttons together and then
 * announce the method.
 */
#include "CommonOnlineWidget.h"

#include "Meth1OnlineWidget.h"
#include "Meth2OnlineWidget.h"
#include "ui_CommonOnlineWidget.h"

CommonOnlineWidget::CommonOnlineWidget(ConsProcCalc *calc, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_CommonOnlineWidget)
{
    ui->setupUi(this);
    meth1Widget = new Meth1OnlineWidget(calc, this);
    meth2Widget = new Meth2OnlineWidget(calc, this);
    // Both widgets share cell (0, 0): a hidden widget takes no room in a layout, so the shown one
    // fills it.
    ui->lytMain->addWidget(meth1Widget, 0, 0);
    ui->lytMain->addWidget(meth2Widget, 0, 0);
    connect(ui->btnDetailsToggle, SIGNAL(clicked()), this, SLOT(DetailsToggle()));
    connect(ui->btnChangeMethod2, SIGNAL(clicked()), this, SLOT(ShowMeth2()));
    connect(ui->btnChangeMethod1, SIGNAL(clicked()), this, SLOT(ShowMeth1()));
    connect(meth1Widget, SIGNAL(ChangeToMethod2()), this, SLOT(ShowMeth2()));
    connect(meth2Widget, SIGNAL(ChangeToMethod1()), this, SLOT(ShowMeth1()));
    connect(meth1Widget, SIGNAL(SignalWindowClosed()), this, SIGNAL(SignalWindowClosed()));
    connect(meth2Widget, SIGNAL(SignalWindowClosed()), this, SIGNAL(SignalWindowClosed()));
    connect(meth1Widget, SIGNAL(SignalT100Recalculated()), this, SIGNAL(SignalT100Recalculated()));
    connect(meth2Widget, SIGNAL(SignalT100Recalculated()), this, SIGNAL(SignalT100Recalculated()));
    // Needs both widgets in place. The SignalMethod1Selected it emits comes before the creator can
    // connect to this object, so a listener has to assume method 1 at first.
    ShowMeth1();
}

CommonOnlineWidget::~CommonOnlineWidget()
{
    // Cut off first, so that nothing the method widgets emit while being deleted is passed on by a
    // half-destroyed object. Deleting a child also takes it off its parent's list, so QWidget does
    // not delete it again.
    disconnect(meth1Widget, nullptr, this, nullptr);
    disconnect(meth2Widget, nullptr, this, nullptr);
    delete meth1Widget;
    meth1Widget = nullptr;
    delete meth2Widget;
    meth2Widget = nullptr;
    delete ui;
}

void CommonOnlineWidget::setOnlineMode()
{
    if (meth1Widget)
        meth1Widget->setOnlineMode();
    if (meth2Widget)
        meth2Widget->setOnlineMode();
}

void CommonOnlineWidget::updatePlots()
{
    if (meth1Widget)
        meth1Widget->updatePlot();
    if (meth2Widget)
        meth2Widget->updatePlot();
}

void CommonOnlineWidget::Redraw()
{
    if (meth1Widget)
        meth1Widget->Redraw();
    if (meth2Widget)
        meth2Widget->Redraw();
}

void CommonOnlineWidget::ShowMeth1()
{
    if (meth1Widget)
        meth1Widget->show();
    if (meth2Widget)
        meth2Widget->hide();
    ui->lblMain->setText(QString::fromUtf8("Обработка данных консолидации методом \"квадратного корня из времени\""));
    ui->btnChangeMethod1->hide();
    ui->btnChangeMethod2->show();
    emit SignalMethod1Selected();
}

void CommonOnlineWidget::ShowMeth2()
{
    if (meth1Widget)
        meth1Widget->hide();
    if (meth2Widget)
        meth2Widget->show();
    ui->lblMain->setText(QString::fromUtf8("Обработка данных консолидации логарифмическим методом"));
    ui->btnChangeMethod1->show();
    ui->btnChangeMethod2->hide();
    emit SignalMethod2Selected();
}

void CommonOnlineWidget::DetailsToggle()
{
    if (meth1Widget)
        meth1Widget->toggleDetails();
    if (meth2Widget)
        meth2Widget->toggleDetails();
    // isHidden() tells which widget was hidden by the switch, even while the whole tab is off
    // screen, where isVisible() would be false for both. Closing the details emits nothing.
    if (meth1Widget && !meth1Widget->isHidden() && meth1Widget->detailsVisible())
        emit detailsShown(meth1Widget->detailsTop());
    else if (meth2Widget && !meth2Widget->isHidden() && meth2Widget->detailsVisible())
        emit detailsShown(meth2Widget->detailsTop());
}

void CommonOnlineWidget::setStacked(bool stacked)
{
    if (meth1Widget)
        meth1Widget->setStacked(stacked);
    if (meth2Widget)
        meth2Widget->setStacked(stacked);
}
