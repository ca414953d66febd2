/*
 * Puts the shared Meth1Window logic into a dialog and decides when the operator's work is handed
 * to the calculation object. Slots pass form events to the shared part, and redraws run through
 * updatePlot, which commits too in online mode. Otherwise the commit waits for Ok or Apply.
 */
#include "Meth1Dialog.h"

#include "ui_Meth1Dialog.h"

#include "ScreenRoom.h"

#include <QCloseEvent>
#include <QPixmap>

Meth1Dialog::Meth1Dialog(ConsProcCalc *calc, QWidget *parent)
    : QDialog(parent)
    , Meth1Window(calc)
{
    construct(true);
    // The plot and the choices beside it scroll where the screen is smaller.
    ScreenRoom::fitResizable(this, ui->scrollMethod);
}

Meth1Dialog::~Meth1Dialog() = default;

void Meth1Dialog::setOnlineMode()
{
    // The qualified name matters: an unqualified call would find this method again and recurse
    // without end. The same holds for the forwards below.
    Meth1Window::setOnlineMode();
}

void Meth1Dialog::setDialogMode()
{
    Meth1Window::setDialogMode();
}

void Meth1Dialog::recalculate()
{
    Meth1Window::recalculate();
}

void Meth1Dialog::updatePlot()
{
    Meth1Window::updatePlot();
    if (onlineMode) {
        calc->commitInternalData();
        calc->commitUserChoice();
    }
}

void Meth1Dialog::SlotMouseClick(QMouseEvent *ev)
{
    mouseClick(ev);
}

void Meth1Dialog::SlotButtonSetP0Clicked()
{
    buttonSetP0Clicked();
}

void Meth1Dialog::SlotButtonSetP1Clicked()
{
    buttonSetP1Clicked();
}

void Meth1Dialog::SlotABLinePValTypeChanged()
{
    limitTypeChanged();
}

void Meth1Dialog::SlotABLineMethodChanged()
{
    lineMethodChanged();
}

void Meth1Dialog::SlotRedraw()
{
    updatePlot();
}

// Ok and Apply keep what the operator did: the results, a picture of the
// plot at twice its size, the internal data and the choices.
void Meth1Dialog::commitWithPicture()
{
    // Redraw first, so that the results and the picture are taken after the plot was brought up to
    // date.
    SlotRedraw();
    calc->commitMeth1Results();
    deferred->flush();
    QCustomPlot *plot = ui->wgtPlot;
    const QRect viewport = plot->viewport();
    // The scale multiplies both sides: a 600 by 400 viewport gives a 1200 by 800 picture.
    calc->setMeth1Picture(new QPixmap(plot->toPixmap(viewport.width(), viewport.height(), 2.0)));
    calc->commitInternalData();
    calc->commitUserChoice();
    // Emitted last, so that receivers find the results, picture and choices already committed.
    emit SignalT100Recalculated();
}

void Meth1Dialog::SlotButtonBoxPressed(QAbstractButton *button)
{
    switch (ui->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Ok:
        commitWithPicture();
        accept();
        break;
    case QDialogButtonBox::Apply:
        commitWithPicture();
        break;
    case QDialogButtonBox::Close:
        close();
        break;
    // Any other button, including one that is not a standard button, rejects without committing.
    default:
        reject();
        break;
    }
}

void Meth1Dialog::SlotChkShowP0Changed()
{
    showP0Changed();
}

void Meth1Dialog::SlotChkShowP1Changed()
{
    showP1Changed();
}

void Meth1Dialog::on_pushButton_clicked()
{
    recognitionRecalculate();
}

void Meth1Dialog::on_pushButton_2_clicked()
{
    ui->grpDetails->setVisible(ui->grpDetails->isHidden());
}

void Meth1Dialog::SlotEpsRngBeginChanged()
{
    epsRangeChanged();
}

void Meth1Dialog::closeEvent(QCloseEvent *e)
{
    emit SignalWindowClosed();
    QDialog::closeEvent(e);
    // QDialog's handler may ignore the event; accepting it afterwards lets the close go through
    // regardless.
    e->accept();
}
