/*
 * Embeds the shared Meth1Window logic in a plain widget, with a details group that can be folded
 * away. Form events go to the shared part, and SlotRedraw only redraws through updatePlot. Redraw
 * is the call that also commits the internal data and the choices, so callers choose between the
 * two.
 */
#include "Meth1OnlineWidget.h"

#include "ui_Meth1OnlineWidget.h"

#include <QCloseEvent>

Meth1OnlineWidget::Meth1OnlineWidget(ConsProcCalc *calc, QWidget *parent)
    : QWidget(parent)
    , Meth1Window(calc)
{
    construct(false);
    ui->grpBottomLine->hide();
    ui->grpExtAlgParams->hide();
}

Meth1OnlineWidget::~Meth1OnlineWidget() = default;

void Meth1OnlineWidget::updatePlot()
{
    Meth1Window::updatePlot();
}

void Meth1OnlineWidget::setOnlineMode()
{
    Meth1Window::setOnlineMode();
}

void Meth1OnlineWidget::setDialogMode()
{
    Meth1Window::setDialogMode();
}

void Meth1OnlineWidget::recalculate()
{
    Meth1Window::recalculate();
}

void Meth1OnlineWidget::Redraw()
{
    // The plot is updated before the commits, so that they follow whatever the redraw changed.
    updatePlot();
    calc->commitInternalData();
    calc->commitUserChoice();
}

void Meth1OnlineWidget::toggleDetails()
{
    if (detailsVisible())
        hideDetails();
    else
        showDetails();
}

void Meth1OnlineWidget::showDetails()
{
    setDetailsVisible(true);
}

void Meth1OnlineWidget::hideDetails()
{
    setDetailsVisible(false);
}

bool Meth1OnlineWidget::detailsVisible() const
{
    // Tests the group's own hidden flag, not isVisible(), which would be false whenever a parent
    // is not shown. Toggling therefore works even before the widget appears.
    return !ui->grpDetails->isHidden();
}

QWidget *Meth1OnlineWidget::detailsTop() const
{
    return ui->grpDetails;
}

void Meth1OnlineWidget::setDetailsVisible(bool visible)
{
    ui->grpDetails->setVisible(visible);
}

void Meth1OnlineWidget::SlotMouseClick(QMouseEvent *ev)
{
    mouseClick(ev);
}

void Meth1OnlineWidget::SlotButtonSetP0Clicked()
{
    buttonSetP0Clicked();
}

void Meth1OnlineWidget::SlotButtonSetP1Clicked()
{
    buttonSetP1Clicked();
}

void Meth1OnlineWidget::SlotABLinePValTypeChanged()
{
    limitTypeChanged();
}

void Meth1OnlineWidget::SlotABLineMethodChanged()
{
    lineMethodChanged();
}

void Meth1OnlineWidget::SlotRedraw()
{
    updatePlot();
}

// Button presses have no effect here: nothing is committed or closed through them.
void Meth1OnlineWidget::SlotButtonBoxPressed(QAbstractButton *) {}

void Meth1OnlineWidget::SlotChkShowP0Changed()
{
    showP0Changed();
}

void Meth1OnlineWidget::SlotChkShowP1Changed()
{
    showP1Changed();
}

void Meth1OnlineWidget::on_pushButton_clicked()
{
    recognitionRecalculate();
}

void Meth1OnlineWidget::on_pushButton_2_clicked()
{
    toggleDetails();
}

void Meth1OnlineWidget::SlotEpsRngBeginChanged()
{
    epsRangeChanged();
}

void Meth1OnlineWidget::closeEvent(QCloseEvent *e)
{
    // The signal goes out before the base class handles the event, so receivers run while the
    // close is still in progress.
    emit SignalWindowClosed();
    QWidget::closeEvent(e);
}

void Meth1OnlineWidget::on_btnChangeMethod_clicked()
{
    // Only announces the wish; the switch itself is left to whoever receives the signal.
    emit ChangeToMethod2();
}

void Meth1OnlineWidget::setStacked(bool stacked)
{
    // Changes the direction of the existing layout, so the form's widgets stay in place and keep
    // their state.
    ui->horizontalLayout->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}
