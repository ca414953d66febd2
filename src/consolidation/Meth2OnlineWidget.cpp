/*
 * Embeds the shared window in a page: slots pass events to the template's workers, which come back
 * through recalculateChoice() to recalculate() and then to updatePlot(). In online mode
 * recalculate() commits the results and emits the signal, while Redraw() commits only the internal
 * data and the choices. The rest shows, hides or moves the details.
 */
#include "Meth2OnlineWidget.h"

#include "ui_Meth2OnlineWidget.h"

Meth2OnlineWidget::Meth2OnlineWidget(ConsProcCalc *calc, QWidget *parent)
    : QWidget(parent)
    , Meth2Window(calc)
{
    // Online mode is set before the radio buttons are, so construction itself already recalculates
    // and commits; the signal goes out before the creator can connect to it.
    construct(false);
    ui->grpBottomLine->hide();
}

Meth2OnlineWidget::~Meth2OnlineWidget() = default;

void Meth2OnlineWidget::updatePlot()
{
    Meth2Window::updatePlot();
}

void Meth2OnlineWidget::setOnlineMode()
{
    Meth2Window::setOnlineMode();
}

void Meth2OnlineWidget::setDialogMode()
{
    Meth2Window::setDialogMode();
}

void Meth2OnlineWidget::recalculate()
{
    calc->recalcMethod2();
    if (onlineMode) {
        calc->commitInternalData();
        calc->commitUserChoice();
        calc->commitMeth2Results();
        // Emitted after the commits, so receivers find the new results committed. The plot is not
        // redrawn here.
        emit SignalT100Recalculated();
    }
}

void Meth2OnlineWidget::Redraw()
{
    updatePlot();
    calc->commitInternalData();
    calc->commitUserChoice();
}

// The radio buttons, the pick buttons and the line methods as the record has them.
void Meth2OnlineWidget::setControlsFromRecord()
{
    // Runs from updatePlot() while the controls are disconnected; with them connected, the setters
    // below would start new recalculations. Any type but LimitAuto counts as user points.
    const bool c1User = calc->c1LimitValtype() != LimitAuto;
    const bool c2User = calc->c2LimitValtype() != LimitAuto;
    (c1User ? ui->rbtC1LinePMan : ui->rbtC1LinePAuto)->setChecked(true);
    (c2User ? ui->rbtC2LinePMan : ui->rbtC2LinePAuto)->setChecked(true);
    for (QPushButton *button : {ui->btnSetP0_C1, ui->btnSetP1_C1}) {
        button->setEnabled(c1User);
        button->setVisible(c1User);
    }
    for (QPushButton *button : {ui->btnSetP0_C2, ui->btnSetP1_C2}) {
        button->setEnabled(c2User);
        button->setVisible(c2User);
    }
    ui->cmbC1LineMethod->setCurrentIndex(calc->c1Method());
    ui->cmbC2LineMethod->setCurrentIndex(calc->c2Method());
}

void Meth2OnlineWidget::toggleDetails()
{
    if (detailsVisible())
        hideDetails();
    else
        showDetails();
}

void Meth2OnlineWidget::showDetails()
{
    setDetailsVisible(true);
}

void Meth2OnlineWidget::hideDetails()
{
    setDetailsVisible(false);
}

bool Meth2OnlineWidget::detailsVisible() const
{
    // isHidden() tells whether the box itself was hidden, so the answer is right even while the
    // whole widget is not on screen. One box is enough, as setDetailsVisible() switches the three
    // together.
    return !ui->groupBox_5->isHidden();
}

QWidget *Meth2OnlineWidget::detailsTop() const
{
    return ui->groupBox_5;
}

void Meth2OnlineWidget::setDetailsVisible(bool visible)
{
    ui->groupBox_5->setVisible(visible);
    ui->groupBox_3->setVisible(visible);
    ui->groupBox_14->setVisible(visible);
}

void Meth2OnlineWidget::SlotMouseClick(QMouseEvent *ev)
{
    mouseClick(ev);
}

void Meth2OnlineWidget::SlotABButtonSetP0Clicked()
{
    pickButton(pickModeAB, 1);
}

void Meth2OnlineWidget::SlotABButtonSetP1Clicked()
{
    pickButton(pickModeAB, 2);
}

void Meth2OnlineWidget::SlotC1ButtonSetP0Clicked()
{
    pickButton(pickModeC1, 1);
}

void Meth2OnlineWidget::SlotC1ButtonSetP1Clicked()
{
    pickButton(pickModeC1, 2);
}

void Meth2OnlineWidget::SlotC2ButtonSetP0Clicked()
{
    pickButton(pickModeC2, 1);
}

void Meth2OnlineWidget::SlotC2ButtonSetP1Clicked()
{
    pickButton(pickModeC2, 2);
}

void Meth2OnlineWidget::SlotABLinePValTypeChanged() {}

void Meth2OnlineWidget::SlotC1LinePValTypeChanged()
{
    c1LimitTypeChanged();
}

void Meth2OnlineWidget::SlotC2LinePValTypeChanged()
{
    c2LimitTypeChanged();
}

void Meth2OnlineWidget::SlotC1LineMethodChanged()
{
    c1MethodChanged();
}

void Meth2OnlineWidget::SlotC2LineMethodChanged()
{
    c2MethodChanged();
}

void Meth2OnlineWidget::SlotRedraw()
{
    updatePlot();
}

// Has to exist because connectControls() names it; the widget has nothing to accept or reject.
void Meth2OnlineWidget::SlotButtonBoxPressed(QAbstractButton *) {}

void Meth2OnlineWidget::SlotEpsRngBeginChanged()
{
    epsRangeChanged();
}

void Meth2OnlineWidget::on_btnChangeMethod_clicked()
{
    emit ChangeToMethod1();
}

// Connected by setupUi() through its name, so renaming the slot or the button breaks the link
// without a compile error.
void Meth2OnlineWidget::on_pushButton_clicked()
{
    toggleDetails();
}

void Meth2OnlineWidget::setStacked(bool stacked)
{
    ui->horizontalLayout->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}
