/*
 * Puts the shared window into a QDialog: most slots only pass the event on to a worker of the
 * template, while the button box decides what is kept. A changed choice recalculates Method 2 but
 * leaves the results uncommitted; commitWithPicture() commits them on Ok or Apply.
 */
#include "Meth2Dialog.h"

#include "ui_Meth2Dialog.h"

#include "ScreenRoom.h"

#include <QPixmap>

Meth2Dialog::Meth2Dialog(ConsProcCalc *calc, QWidget *parent)
    : QDialog(parent)
    , Meth2Window(calc)
{
    // Starts in dialog mode, so the refreshes during construction commit nothing; setOnlineMode()
    // can switch later.
    construct(true);
    // The plot and the choices beside it scroll where the screen is smaller.
    ScreenRoom::fitResizable(this, ui->scrollMethod);
}

Meth2Dialog::~Meth2Dialog() = default;

void Meth2Dialog::setOnlineMode()
{
    Meth2Window::setOnlineMode();
}

void Meth2Dialog::setDialogMode()
{
    Meth2Window::setDialogMode();
}

void Meth2Dialog::updatePlot()
{
    // The qualified name matters: a plain updatePlot() would call this method again without end.
    Meth2Window::updatePlot();
    if (onlineMode) {
        calc->commitInternalData();
        calc->commitUserChoice();
    }
}

void Meth2Dialog::recalculateChoice()
{
    calc->recalcMethod2();
}

void Meth2Dialog::SlotMouseClick(QMouseEvent *ev)
{
    mouseClick(ev);
}

void Meth2Dialog::SlotABButtonSetP0Clicked()
{
    pickButton(pickModeAB, 1);
}

void Meth2Dialog::SlotABButtonSetP1Clicked()
{
    pickButton(pickModeAB, 2);
}

void Meth2Dialog::SlotC1ButtonSetP0Clicked()
{
    pickButton(pickModeC1, 1);
}

void Meth2Dialog::SlotC1ButtonSetP1Clicked()
{
    pickButton(pickModeC1, 2);
}

void Meth2Dialog::SlotC2ButtonSetP0Clicked()
{
    pickButton(pickModeC2, 1);
}

void Meth2Dialog::SlotC2ButtonSetP1Clicked()
{
    pickButton(pickModeC2, 2);
}

void Meth2Dialog::SlotABLinePValTypeChanged() {}

void Meth2Dialog::SlotC1LinePValTypeChanged()
{
    c1LimitTypeChanged();
}

void Meth2Dialog::SlotC2LinePValTypeChanged()
{
    c2LimitTypeChanged();
}

void Meth2Dialog::SlotC1LineMethodChanged()
{
    c1MethodChanged();
}

void Meth2Dialog::SlotC2LineMethodChanged()
{
    c2MethodChanged();
}

void Meth2Dialog::SlotRedraw()
{
    updatePlot();
}

void Meth2Dialog::commitWithPicture()
{
    SlotRedraw();
    calc->commitMeth2Results();
    // The picture is rendered from the plot, so a pending drawing has to be done first.
    deferred->flush();
    QCustomPlot *plot = ui->wgtPlot;
    const QRect viewport = plot->viewport();
    // Scale 2 doubles the pixels: a viewport of 600 by 400 gives a picture of 1200 by 800.
    calc->setMeth2Picture(new QPixmap(plot->toPixmap(viewport.width(), viewport.height(), 2.0)));
    calc->commitInternalData();
    calc->commitUserChoice();
}

void Meth2Dialog::SlotButtonBoxPressed(QAbstractButton *button)
{
    switch (ui->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Ok:
        commitWithPicture();
        accept();
        break;
    case QDialogButtonBox::Apply:
        commitWithPicture();
        break;
    // Cancel and Close both end here.
    default:
        reject();
        break;
    }
}

void Meth2Dialog::SlotEpsRngBeginChanged()
{
    epsRangeChanged();
}
