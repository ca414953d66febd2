/*
 * Operates one unit of one instrument by hand: the instrument box sets m_instrument, the unit box
 * sets m_unit, and motion and set-point commands go to that unit. onUnitChanged is the hinge: it
 * ends the old unit's polls and signals before it sets up the new one, so whatever drops the
 * selection sets the unit index to -1. The unit's signals move the endstop lamps, the pressed
 * motion button and the volumeter fill, a small state machine stepped by endstops and one timer. A
 * lost connection ends a running fill and the polls and disables the commands.
 */
#include "ServiceDialog.h"
#include "ui_ServiceDialog.h"

#include "AuxDevices.h"
#include "Dialogs.h"
#include "ForceReads.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentManager.h"
#include "LoadFrame.h"
#include "ReadoutTexts.h"
#include "ReadoutWidget.h"
#include "ScreenRoom.h"
#include "SettingsManager.h"
#include "StepperUnit.h"
#include "TuneDialog.h"
#include "Volumeter.h"

#include <QDebug>
#include <QSignalBlocker>

#include <algorithm>

#include <cmath>

using namespace Measurements;

namespace {

// Indexed by the unit box, so the order must follow its entries 0 to 4.
const char *const UnitDebugNames[] = {"Volumeter1", "Volumeter2", "LoadFrame1", "ShearDevice", "AuxDevices"};

// The strokes of a fill all use this speed, and fillReturnMs divides by it; the two must agree or
// the return stops at the wrong place.
Speed fillSpeed()
{
    return Speed::fromMillimetersPerMinute(ServiceDialog::FillSpeedMmPerMin);
}

} // namespace

ServiceDialog::ServiceDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ServiceDialog)
{
    ui->setupUi(this);
    ui->wgtEndstopTop->setText(tr("Верхний"));
    ui->wgtEndstopBottom->setText(tr("Нижний"));
    // Cleared before the connects below, so onUnitChanged does not run on a half-built dialog.
    ui->cmbUnit->setCurrentIndex(-1);
    ui->cmbStatus->setCurrentIndex(-1);
    ui->lblConnectionLost->hide();
    ui->lblMotionNotice->hide();
    setReadoutsVisible(false);
    setUnitControlsVisible(false, true);
    connect(ui->cmbInstrument, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ServiceDialog::onInstrumentChanged);
    connect(ui->cmbUnit, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ServiceDialog::onUnitChanged);

    InstrumentManager &instruments = InstrumentManager::instance();
    if (instruments.instrumentCount() < 1) {
        ui->cmbInstrument->setEnabled(false);
        ui->cmbUnit->setEnabled(false);
        ui->cmbStatus->setEnabled(false);
    } else {
        // The first item added to an empty combo box becomes current, so onInstrumentChanged(0)
        // runs inside this loop. The connects and the hidden labels above must be in place by
        // then.
        for (Instrument *instrument : instruments.instruments())
            ui->cmbInstrument->addItem(instrument->name());
    }
    setWindowTitle(tr("Сервисный режим"));
    // The slider's slot writes this label only when the value changes, so the starting value is
    // put there by hand.
    ui->lblSpeed->setText(QString::number(ui->sliderSpeed->value()));
    // The status box is hidden, not removed: onInstrumentChanged goes on setting it to the
    // instrument's state.
    if (!SettingsManager::instance().enableServiceMode()) {
        ui->cmbStatus->hide();
        ui->lblStatus->hide();
        ui->grpServiceCommands->hide();
    }
    // Single shot, because a timeout means one step of the fill; each step that needs the timer
    // starts it again.
    m_fillTimer.setSingleShot(true);
    connect(&m_fillTimer, &QTimer::timeout, this, &ServiceDialog::onFillVolumeterTimerTimeout);
}

ServiceDialog::~ServiceDialog()
{
    emit dialogClosed();
    // Runs onUnitChanged(-1), which unsubscribes the unit and drops its readout. That slot uses
    // the widgets, so it has to come before ui is deleted.
    ui->cmbUnit->setCurrentIndex(-1);
    m_fillTimer.stop();
    delete ui;
    qDebug() << Q_FUNC_INFO;
}

// Null when no unit is selected or the selected one has no drive; the callers use that as their
// test.
StepperUnit *ServiceDialog::stepperUnit() const
{
    return qobject_cast<StepperUnit *>(m_unit);
}

// ---------------------------------------------------------------- selection

void ServiceDialog::onInstrumentChanged(int instrumentIdx)
{
    // Runs onUnitChanged(-1) while m_instrument is still the old one, so the old unit's polls and
    // connections end before the instrument is swapped.
    ui->cmbUnit->setCurrentIndex(-1);
    // The status slot ignores a negative index, so the old instrument's state is not touched.
    ui->cmbStatus->setCurrentIndex(-1);
    // Without the disconnects, an instrument no longer selected would go on changing the notices
    // and buttons of the one on show.
    if (m_instrument)
        disconnect(m_instrument, &Instrument::connectionLostChanged, this, &ServiceDialog::onConnectionLostChanged);
    if (m_instrument)
        disconnect(m_instrument, &Instrument::drivesHaltedAtReturn, this, &ServiceDialog::onDrivesHaltedAtReturn);
    InstrumentManager &instruments = InstrumentManager::instance();
    if (instrumentIdx < 0 || instrumentIdx >= instruments.instrumentCount()) {
        m_instrument = nullptr;
        updateCommandControls();
        return;
    }
    m_instrument = instruments.instrumentAt(instrumentIdx);
    connect(m_instrument, &Instrument::connectionLostChanged, this, &ServiceDialog::onConnectionLostChanged);
    connect(m_instrument, &Instrument::drivesHaltedAtReturn, this, &ServiceDialog::onDrivesHaltedAtReturn);
    updateCommandControls();
    // m_instrument is already the new one, so the status slot finds the index equal to the state
    // and returns. Set before the swap, the box would have written this state into the old
    // instrument.
    ui->cmbStatus->setCurrentIndex(m_instrument->state());
    if (m_instrument->state() == Instrument::Running)
        Dialogs::warning(this, QStringLiteral("Внимание! Идёт эксперимент"),
                         QStringLiteral("На устройстве %1 идёт эксперимент. Прямое управление органами прибора "
                                        "может привести к некорректным результатам.")
                             .arg(m_instrument->name()));
    // Only the caption of entry 3 depends on the model; onUnitChanged takes units.shearDevice for
    // it in either case.
    ui->cmbUnit->setItemText(3, m_instrument->type() == int(InstrumentModel::DoubleFrame) ? tr("Силовая рама (2)")
                                                                                          : tr("Срезовая каретка"));
    printParameters();
}

// Works in two halves: first the previous unit is taken down while m_unit still points to it, then
// the new one is looked up, its limits and remembered set point are loaded, and its readout,
// signals and polls are started. An index outside 0 to 4, or no instrument, stops after the first
// half and shows the prompt to select a unit.
void ServiceDialog::onUnitChanged(int unitIdx)
{
    // The widget itself goes when the event loop next runs; the pointer is cleared now so that
    // nothing calls it meanwhile.
    if (m_readout) {
        m_readout->deleteLater();
        m_readout = nullptr;
    }
    // The drive guard belongs to one frame and is made anew at each selection; deleting it also
    // ends its overload signals.
    delete m_frameDrive;
    m_frameDrive = nullptr;
    m_overloadNotice.clear();
    // Has to precede the reset of m_unit: pollUnit works on that pointer and would return early on
    // null, leaving the old unit subscribed.
    pollUnit(false);
    if (auto *previous = qobject_cast<SensorUnit *>(m_unit)) {
        if (auto *stepper = qobject_cast<StepperUnit *>(previous)) {
            disconnect(stepper, &StepperUnit::endstopChanged, this, &ServiceDialog::onEndstopChanged);
            disconnect(stepper, &StepperUnit::stateChanged, this, &ServiceDialog::onUnitStateChanged);
            disconnect(stepper, &StepperUnit::motionRefused, this, &ServiceDialog::onMotionRefused);
        }
    }
    m_unit = nullptr;
    showMotionNotice(QString());
    // The old unit's endstops say nothing about the new one, so both directions are open until it
    // reports its own.
    m_endstops = 0;
    updateCommandControls();
    if (!m_instrument || unitIdx < 0 || unitIdx > 4) {
        qDebug() << Q_FUNC_INFO << ui->cmbInstrument->currentText() << "default case";
        setReadoutsVisible(false);
        setUnitControlsVisible(false, true);
        return;
    }

    const InstrumentUnits units = m_instrument->units();
    const InstrumentConfig *config = SettingsManager::instance().instrumentConfig(m_instrument->name());
    const auto unitConfig = [config](const char *name) { return config->unitConfig(QLatin1String(name)); };
    double maximum = 0.0;
    int maxSpeed = 0;
    // While the box is set up for the new unit, the value it still shows for
    // the previous one (rounded to new decimals, or cut to a new maximum) must
    // not become the new unit's remembered set point.
    QSignalBlocker setUp(ui->spinSetPoint);
    switch (unitIdx) {
    case 0:
    case 1: {
        m_unit = unitIdx == 0 ? units.cellVolumeter : units.poreVolumeter;
        const UnitConfig *unit = unitConfig(unitIdx == 0 ? "cellVolumeter" : "poreVolumeter");
        maximum = unit->maxPressure.toKilopascals();
        maxSpeed = unit->reducer.maxSpeed;
        ui->spinSetPoint->setSuffix(QLatin1Char(' ') + strKPa.toString());
        ui->spinSetPoint->setMaximum(maximum);
        ui->spinSetPoint->setDecimals(0);
        ui->spinSetPoint->setValue(m_setPoints[size_t(unitIdx)]);
        break;
    }
    case 2: {
        m_unit = units.loadFrame;
        const UnitConfig *unit = unitConfig("loadFrame");
        maximum = unit->maxForce.toKilonewtons();
        maxSpeed = unit->reducer.maxSpeed;
        ui->spinSetPoint->setSuffix(QLatin1Char(' ') + strKN.toString());
        // The frame's own maximum first: set under the previous unit's, the
        // remembered value would be cut to it.
        ui->spinSetPoint->setMaximum(maximum);
        ui->spinSetPoint->setDecimals(3);
        ui->spinSetPoint->setValue(m_setPoints[2]);
        break;
    }
    case 3: {
        m_unit = units.shearDevice;
        const UnitConfig *unit = unitConfig("shearDevice");
        maximum = unit->maxForce.toKilonewtons();
        maxSpeed = unit->reducer.maxSpeed;
        ui->spinSetPoint->setSuffix(QLatin1Char(' ') + strKN.toString());
        ui->spinSetPoint->setMaximum(maximum);
        ui->spinSetPoint->setDecimals(3);
        ui->spinSetPoint->setValue(m_setPoints[3]);
        break;
    }
    default:
        m_unit = units.auxDevices;
        break;
    }
    setUp.unblock();
    if (unitIdx < 4) {
        // With its signals blocked, the box could not store what it made of the remembered value,
        // so the result is read back here. A remembered 60 under a maximum of 50 is kept as 50
        // from now on.
        m_setPoints[size_t(unitIdx)] = ui->spinSetPoint->value(); // within the unit's maximum
        ui->lblSetPoint->setText(tr("Целевое значение (макс.%1)").arg(QString::number(maximum, 'g', 6)));
        setMaxSpeed(maxSpeed);
    }
    qDebug() << Q_FUNC_INFO << ui->cmbInstrument->currentText() << UnitDebugNames[unitIdx];

    m_readout = ReadoutWidget::create(m_unit, this);
    // A unit without a readout counts as not selected: m_unit is dropped, so the commands find
    // nothing to act on. The prompt stays hidden too, since a choice has been made.
    if (!m_readout) {
        m_unit = nullptr;
        setReadoutsVisible(false);
        setUnitControlsVisible(false, true);
        return;
    }
    if (StepperUnit *stepper = stepperUnit()) {
        connect(stepper, &StepperUnit::endstopChanged, this, &ServiceDialog::onEndstopChanged);
        connect(stepper, &StepperUnit::stateChanged, this, &ServiceDialog::onUnitStateChanged);
        connect(stepper, &StepperUnit::motionRefused, this, &ServiceDialog::onMotionRefused);
    }
    if (auto *frame = qobject_cast<LoadFrame *>(m_unit)) {
        // Only a load frame gets this guard; for other drives m_frameDrive stays null and
        // driveDown commands them directly.
        m_frameDrive = new ManualFrameDrive(frame, this);
        connect(m_frameDrive, &ManualFrameDrive::overloadStopped, this, &ServiceDialog::onOverloadStopped);
        connect(m_frameDrive, &ManualFrameDrive::overloadRefused, this, &ServiceDialog::onOverloadRefused);
    }
    pollUnit(!isConnectionLost()); // else once the port is back
    m_readout->setCurrent(!isConnectionLost());
    if (StepperUnit *stepper = stepperUnit()) {
        qDebug() << Q_FUNC_INFO
                 << QStringLiteral("currentStepperUnit state = %1").arg(StepperUnit::stateName(stepper->state()));
        // The drive may already be moving when it is selected, and no stateChanged need follow to
        // say so.
        showUnitState();
    }
    ui->layoutReadouts->addWidget(m_readout);
    setReadoutsVisible(true);
    setUnitControlsVisible(unitIdx != 4, false);
    // The fill button serves the two volumeters only.
    ui->btnTouchVolumeterFill->setVisible(unitIdx == 0 || unitIdx == 1);
}

// Subscribes or unsubscribes the selected unit at most once per change. m_unitPolled remembers
// which was done last, so a second loss of connection, or a deselection after a loss, does not
// unsubscribe twice. With no unit selected the flag is left as it is.
void ServiceDialog::pollUnit(bool on)
{
    auto *sensors = qobject_cast<SensorUnit *>(m_unit);
    if (!sensors || m_unitPolled == on)
        return;
    m_unitPolled = on;
    sensors->subscribeSensors(on);
    if (StepperUnit *stepper = stepperUnit())
        stepper->subscribeStepper(on);
}

void ServiceDialog::onUnitStateChanged(int state)
{
    qDebug() << Q_FUNC_INFO << StepperUnit::stateName(state) << ui->cmbInstrument->currentText();
    // An overload's stop is told once the board has taken it.
    showMotionNotice(state == StepperUnit::Idle ? m_overloadNotice : QString());
    // Cleared on the first state change of either kind, so that a later ordinary stop does not
    // show the old overload again.
    m_overloadNotice.clear();
    showUnitState();
}

// Downward motion of a load frame goes through the guard, which reports an overload by its two
// signals. The upward command bypasses it, as up is the way out of an overload.
void ServiceDialog::driveDown(const Speed &speed)
{
    if (m_frameDrive)
        m_frameDrive->moveDown(speed);
    else if (StepperUnit *stepper = stepperUnit())
        stepper->moveDown(speed);
}

// maxTarget is taken in newtons and shown in kilonewtons: 25000 becomes 25, while a reading of
// 25310 N is shown as 25.310. Outside a load frame the maximum reads as 0.
QString ServiceDialog::overloadText(const Force &force) const
{
    const auto *frame = qobject_cast<const LoadFrame *>(m_unit);
    const double maximum = frame ? frame->maxTarget() : 0.0;
    return tr("превышено максимально допустимое усилие: датчик показывает %1 кН при максимуме %2 кН")
        .arg(force.toKilonewtons(), 0, 'f', 3)
        .arg(Force::fromNewtons(maximum).toKilonewtons(), 0, 'g', 6);
}

void ServiceDialog::onOverloadStopped(const Force &force)
{
    // Kept as well as shown: the change to Idle that follows the stop would otherwise blank the
    // notice, and onUnitStateChanged shows the kept text instead.
    m_overloadNotice = tr("Привод остановлен: %1.").arg(overloadText(force));
    showMotionNotice(m_overloadNotice);
}

void ServiceDialog::onOverloadRefused(const Force &force)
{
    showMotionNotice(tr("Движение вниз невозможно: %1. Отведите привод вверх.").arg(overloadText(force)));
    // The clicked button has pressed itself although nothing moves; this puts the buttons back to
    // the drive's real state.
    showUnitState();
}

// `state` is what the drive is still doing, not what was asked of it. The notice is worded from
// it, and the buttons return to that state.
void ServiceDialog::onMotionRefused(int state)
{
    qDebug() << Q_FUNC_INFO << StepperUnit::stateName(state) << ui->cmbInstrument->currentText();
    if (state == StepperUnit::MovingUp || state == StepperUnit::MovingDown)
        showMotionNotice(tr("Прибор не принял команду: привод продолжает движение %1.")
                              .arg(state == StepperUnit::MovingUp ? tr("вверх") : tr("вниз")));
    else
        showMotionNotice(tr("Прибор не принял команду: состояние привода не изменилось."));
    showUnitState();
}

// The list covers the drives of the whole instrument, so the notice appears only if the selected
// one is among them.
void ServiceDialog::onDrivesHaltedAtReturn(const QList<StepperUnit *> &units)
{
    StepperUnit *stepper = stepperUnit();
    if (stepper && units.contains(stepper))
        showMotionNotice(tr("Связь восстановлена: привод, двигавшийся до потери связи, остановлен."));
}

void ServiceDialog::showMotionNotice(const QString &text)
{
    ui->lblMotionNotice->setText(text);
    // isVisibleTo answers for the label even while the dialog itself is not yet shown, when
    // isVisible would be false. The window is refitted only when the label appears or goes, not at
    // each new text.
    if (ui->lblMotionNotice->isVisibleTo(this) != !text.isEmpty()) {
        ui->lblMotionNotice->setVisible(!text.isEmpty());
        QMetaObject::invokeMethod(this, &ServiceDialog::fitToScreen, Qt::QueuedConnection);
    }
}

void ServiceDialog::showUnitState()
{
    const StepperUnit *stepper = stepperUnit();
    if (!stepper)
        return;
    // setChecked emits no clicked signal, so pressing a button here shows the state without
    // sending a command.
    if (stepper->state() == StepperUnit::MovingUp)
        ui->btnTouchMoveUp->setChecked(true);
    else if (stepper->state() == StepperUnit::MovingDown)
        ui->btnTouchMoveDown->setChecked(true);
    else
        ui->btnTouchStop->setChecked(true);
}

bool ServiceDialog::isConnectionLost() const
{
    return m_instrument && m_instrument->isConnectionLost();
}

void ServiceDialog::onConnectionLostChanged(bool lost)
{
    qDebug() << Q_FUNC_INFO << lost << ui->cmbInstrument->currentText();
    // A fill cannot go on without the board: it ends, and is started again by hand.
    const int index = fillIndex();
    // Both selection boxes are disabled during a fill, so the unit being filled is still the
    // selected one and fillIndex finds it.
    if (lost && index >= 0 && m_fillStates[size_t(index)] != FillIdle) {
        m_fillTimer.stop();
        endFill(index);
    }
    // The selected unit's polls end with the port (the instrument may have
    // cleared them already) and start again when it is back.
    pollUnit(!lost);
    if (m_readout)
        m_readout->setCurrent(!lost);
    updateCommandControls();
    showUnitState();
}

// The one place that decides which commands are enabled, from the connection and the endstops. It
// is called again whenever either of them or the selection changes.
void ServiceDialog::updateCommandControls()
{
    const bool lost = isConnectionLost();
    if (lost) {
        // m_instrument cannot be null here: without an instrument isConnectionLost returns false.
        const QString port = Instrument::parseName(m_instrument->name()).portName;
        const QString cause = m_instrument->isSilent() ? tr("контроллер на порту %1 не отвечает").arg(port)
                                                       : tr("порт %1 недоступен").arg(port);
        ui->lblConnectionLost->setText(tr("Нет связи с прибором: %1. Команды не дойдут до прибора; "
                                          "после восстановления связи ничто не движется, пока не нажата кнопка "
                                          "движения.")
                                           .arg(cause));
    }
    if (ui->lblConnectionLost->isVisibleTo(this) != lost) {
        ui->lblConnectionLost->setVisible(lost);
        QMetaObject::invokeMethod(this, &ServiceDialog::fitToScreen, Qt::QueuedConnection);
    }
    // m_endstops is a bit mask. At the upper endstop only the way up is closed, so the drive can
    // still be taken down from it, and the other way round.
    ui->btnTouchMoveUp->setEnabled(!lost && !(m_endstops & StepperUnit::UpperEndstop));
    ui->btnTouchMoveDown->setEnabled(!lost && !(m_endstops & StepperUnit::LowerEndstop));
    const QList<QWidget *> commands{ui->btnTouchStop,         ui->btnTouchControllerSet, ui->btnTouchControllerCancel,
                                    ui->btnTouchControllerUnload, ui->btnTouchVolumeterFill, ui->btnTune,
                                    ui->btnInstumentReset,    ui->btnEmergencyStop,
                                    ui->btnEmergencyDisconnect, ui->btnEnableUnitPolling};
    for (QWidget *command : commands)
        command->setEnabled(!lost);
}

void ServiceDialog::fitToScreen()
{
    // The contents keep the size of what is visible in them.
    ui->layoutService->activate();
    ScreenRoom::fit(this, ui->scrollService);
}

void ServiceDialog::setReadoutsVisible(bool visible)
{
    ui->grpReadouts->setVisible(visible);
    // Queued, so that the fit runs after the caller has finished. onUnitChanged, for one, still
    // shows or hides the control groups and the fill button after this call.
    QMetaObject::invokeMethod(this, &ServiceDialog::fitToScreen, Qt::QueuedConnection);
}

void ServiceDialog::setUnitControlsVisible(bool visible, bool showPrompt)
{
    ui->grpControllerMode->setVisible(visible);
    ui->grpManualMode->setVisible(visible);
    ui->grpEndstops->setVisible(visible);
    // showPrompt counts only while the controls are hidden. (false, true) means nothing is
    // selected, (false, false) a selected unit that has no controls here.
    ui->lblSelectPrompt->setVisible(!visible && showPrompt);
    QMetaObject::invokeMethod(this, &ServiceDialog::fitToScreen, Qt::QueuedConnection);
}

// ------------------------------------------------------------------- motion

bool ServiceDialog::refuseStillMotion()
{
    // False lets the caller go on; true means that the motion was refused and the user told, so
    // the caller returns without a command.
    if (ui->sliderSpeed->value() > 0)
        return false;
    // A speed of 0 is a stop, not a motion: nothing is sent, and the
    // buttons show the drive as it is.
    showUnitState();
    // The slider's maximum is the reducer's maxSpeed setting. At 0 the slider cannot help, so the
    // notice sends the user to the settings instead.
    if (ui->sliderSpeed->maximum() <= 0)
        showMotionNotice(tr("Движение невозможно: максимальная скорость привода в настройках прибора равна 0. "
                            "Задайте её в настройках (Система -> Настройки, редуктор привода)."));
    else
        showMotionNotice(tr("Движение невозможно: скорость равна 0. Задайте скорость ползунком."));
    return true;
}

void ServiceDialog::on_btnTouchMoveUp_clicked()
{
    if (StepperUnit *stepper = stepperUnit()) {
        qDebug() << Q_FUNC_INFO << ui->cmbInstrument->currentText();
        if (refuseStillMotion())
            return;
        showMotionNotice(QString()); // until the board answers this one
        stepper->moveUp(Speed::fromMillimetersPerMinute(ui->sliderSpeed->value()));
        showUnitState(); // until the board has taken it
    }
}

void ServiceDialog::on_btnTouchMoveDown_clicked()
{
    if (stepperUnit()) {
        qDebug() << Q_FUNC_INFO << ui->cmbInstrument->currentText();
        if (refuseStillMotion())
            return;
        // The notices are cleared and the buttons reset before driveDown, not after it: a refusal
        // signalled during that call shows its own notice, which a later clearing would wipe.
        showMotionNotice(QString()); // until the board answers this one
        m_overloadNotice.clear();
        showUnitState(); // until the board has taken it
        driveDown(Speed::fromMillimetersPerMinute(ui->sliderSpeed->value()));
    }
}

void ServiceDialog::on_btnTouchStop_clicked()
{
    if (StepperUnit *stepper = stepperUnit()) {
        qDebug() << Q_FUNC_INFO << ui->cmbInstrument->currentText();
        showMotionNotice(QString()); // until the board answers this one
        stepper->stop();
        showUnitState();
    }
}

// A move command in the direction already taken serves as the change of speed. An idle drive is
// not started by the slider, and during an experiment the slider changes only its label.
void ServiceDialog::on_sliderSpeed_valueChanged(int value)
{
    StepperUnit *stepper = stepperUnit();
    if (m_instrument && m_instrument->state() != Instrument::Running && stepper) {
        qDebug() << Q_FUNC_INFO << QStringLiteral("value=%1").arg(value);
        const Speed speed = Speed::fromMillimetersPerMinute(value);
        if (stepper->state() == StepperUnit::MovingUp)
            stepper->moveUp(speed);
        else if (stepper->state() == StepperUnit::MovingDown)
            driveDown(speed);
    }
    ui->lblSpeed->setText(QString::number(value));
}

void ServiceDialog::setMaxSpeed(int speed)
{
    ui->lblMaxSpeed->setText(QString::number(speed));
    ui->sliderSpeed->setMaximum(speed);
    // The start value is three quarters of the maximum, cut to a whole number: 100 gives 75, 5
    // gives 3, and 1 gives 0, which refuseStillMotion turns down until the slider is raised. The
    // maximum goes first, as the slider cuts a value to its range.
    ui->sliderSpeed->setValue(int(speed * 0.75));
}

// Shows the endstops and then, for a volumeter being filled, takes the next step: up to the top,
// down to the bottom while the stroke is measured, then up for half the stroke, which the timer
// ends. An endstop that does not fit the current step changes nothing in the fill.
void ServiceDialog::onEndstopChanged(int endstop)
{
    qDebug() << Q_FUNC_INFO << endstop << ui->cmbInstrument->currentText();
    const bool upper = endstop & StepperUnit::UpperEndstop;
    const bool lower = endstop & StepperUnit::LowerEndstop;
    m_endstops = endstop;
    ui->wgtEndstopTop->setActive(upper);
    ui->wgtEndstopBottom->setActive(lower);
    updateCommandControls();
    // Only shows the drive as stopped; no stop command goes out from here.
    if (upper || lower)
        ui->btnTouchStop->setChecked(true);

    const int index = fillIndex();
    StepperUnit *volumeter = stepperUnit();
    if (index < 0 || !volumeter)
        return;
    // A reference, so the assignments below change the stored state of this volumeter.
    int &state = m_fillStates[size_t(index)];
    if (state == FillSeekUpper && upper) {
        // Position is zeroed at the top, so that at the lower endstop it equals the stroke
        // travelled.
        volumeter->setPositionZero();
        volumeter->moveDown(fillSpeed());
        state = FillSeekLower;
    } else if (state == FillSeekLower && lower) {
        // The stroke is the distance travelled from the top: the sign of the
        // position follows the unit's configured direction.
        const int returnMs = fillReturnMs(std::abs(volumeter->position().toMillimeters()));
        if (returnMs <= 0) {
            // No stroke was measured: a timer of 0 or less would never end the fill.
            endFill(index);
            return;
        }
        // The timeout comes in state FillReturnHalf, and onFillVolumeterTimerTimeout then ends the
        // fill with the piston about midway.
        m_fillTimer.start(returnMs);
        volumeter->setPositionZero();
        volumeter->moveUp(fillSpeed());
        state = FillReturnHalf;
    }
}

// ------------------------------------------------------------------ filling

int ServiceDialog::fillReturnMs(double strokeMm)
{
    // Milliseconds for half the stroke at the fill speed. If that were 60 mm/min, or 1 mm/s, a
    // stroke of 100 mm would take 100 s and the result would be 50000. A stroke of 0 gives 0,
    // which the caller must not pass to the timer.
    return int(strokeMm / fillSpeed().toMillimetersPerSecond() * 1000.0 / 2.0);
}

// Gives the place of the selected unit in m_fillStates: 0 for the cell volumeter, 1 for the pore
// volumeter, -1 for anything else. The test of m_unit matters because an instrument may have no
// volumeter there: that null pointer would equal an empty selection.
int ServiceDialog::fillIndex() const
{
    if (!m_instrument || !m_unit)
        return -1;
    const InstrumentUnits units = m_instrument->units();
    if (m_unit == units.cellVolumeter)
        return 0;
    if (m_unit == units.poreVolumeter)
        return 1;
    return -1;
}

void ServiceDialog::on_btnTouchVolumeterFill_clicked()
{
    const int index = fillIndex();
    StepperUnit *volumeter = stepperUnit();
    if (index < 0 || !volumeter)
        return; // only a volumeter is filled
    // The selection stays locked until endFill, because the later steps find their volumeter
    // through it.
    ui->cmbInstrument->setEnabled(false);
    ui->cmbUnit->setEnabled(false);
    ui->btnTouchVolumeterFill->setText(tr("Заполнение волюмометра\nВ ПРОЦЕССЕ"));
    volumeter->unlock();
    m_fillStates[size_t(index)] = FillSeekUpper;
    // Already at the top, the drive would not report reaching it. It is first sent down for
    // FillDescentMs, and the timeout sends it up again, so that the upper endstop is reached anew
    // and starts the measured stroke.
    if (ui->wgtEndstopTop->isActive()) {
        volumeter->moveDown(fillSpeed());
        m_fillTimer.start(FillDescentMs);
    } else {
        volumeter->moveUp(fillSpeed());
    }
}

// One timer serves two steps, told apart by the state: in FillSeekUpper it ends the short descent
// from the top and turns the drive upward, otherwise it ends the half return and with it the fill.
void ServiceDialog::onFillVolumeterTimerTimeout()
{
    const int index = fillIndex();
    StepperUnit *volumeter = stepperUnit();
    if (m_fillStates[0] == FillSeekUpper || m_fillStates[1] == FillSeekUpper) {
        if (volumeter)
            volumeter->moveUp(fillSpeed());
        return;
    }
    endFill(index);
}

// The common end of a fill, whether finished, without a measured stroke or cut short by a lost
// connection. It does not stop the timer, so a caller that interrupts a running one does that
// first. An index of -1 still frees the boxes and stops the selected drive.
void ServiceDialog::endFill(int index)
{
    ui->cmbInstrument->setEnabled(true);
    ui->cmbUnit->setEnabled(true);
    ui->btnTouchVolumeterFill->setText(tr("Заполнить"));
    if (StepperUnit *volumeter = stepperUnit())
        volumeter->stop();
    if (index >= 0)
        m_fillStates[size_t(index)] = FillIdle;
}

// --------------------------------------------------------------- controller

void ServiceDialog::on_spinSetPoint_valueChanged(double value)
{
    const int index = ui->cmbUnit->currentIndex();
    // Entry 4 has no set point; the entries 0 to 3 each remember their own.
    if (index < 0 || index > 3)
        return;
    qDebug() << Q_FUNC_INFO
             << QStringLiteral(" %1 value=%2").arg(QLatin1String(UnitDebugNames[index])).arg(value);
    m_setPoints[size_t(index)] = value;
}

// The one box holds kPa for a volumeter and kN for a frame, matching the suffix onUnitChanged gave
// it, so the unit's class decides how the number is read.
void ServiceDialog::on_btnTouchControllerSet_clicked()
{
    const double value = ui->spinSetPoint->value();
    if (auto *volumeter = qobject_cast<Volumeter *>(m_unit)) {
        qDebug() << Q_FUNC_INFO << QStringLiteral("Volumeter set=%1(kPa)").arg(value) << ui->cmbInstrument->currentText();
        volumeter->setPressure(Pressure::fromKilopascals(value));
    } else if (auto *frame = qobject_cast<LoadFrame *>(m_unit)) {
        qDebug() << Q_FUNC_INFO << value << ui->cmbInstrument->currentText();
        frame->setForce(Force::fromKilonewtons(value));
    }
}

void ServiceDialog::on_btnTouchControllerCancel_clicked()
{
    if (auto *volumeter = qobject_cast<Volumeter *>(m_unit)) {
        const InstrumentUnits units = m_instrument->units();
        // On the 25 t frame with volumeters the cell volumeter's regulator works through the pore
        // volumeter's board.
        if (m_instrument->type() == int(InstrumentModel::Frame25tVolumeters)) {
            qDebug() << Q_FUNC_INFO << "Controller vol1 used vol2 on board";
            // Both are unlocked whichever of the two is selected; either may be absent.
            if (units.poreVolumeter)
                units.poreVolumeter->unlock();
            if (units.cellVolumeter)
                units.cellVolumeter->unlock();
        } else {
            volumeter->unlock();
        }
        qDebug() << Q_FUNC_INFO << " Volumeter" << ui->cmbInstrument->currentText();
    } else if (auto *frame = qobject_cast<LoadFrame *>(m_unit)) {
        qDebug() << Q_FUNC_INFO << " LoadFrame" << ui->cmbInstrument->currentText();
        frame->unlock();
    }
}

void ServiceDialog::on_btnTouchControllerUnload_clicked()
{
    if (auto *volumeter = qobject_cast<Volumeter *>(m_unit)) {
        qDebug() << Q_FUNC_INFO << " Volumeter" << ui->cmbInstrument->currentText();
        // The set point is reset only if the call reports success. Writing 0 also runs
        // on_spinSetPoint_valueChanged, so the remembered value for this unit becomes 0 too.
        if (volumeter->releasePressure())
            ui->spinSetPoint->setValue(0.0);
    } else if (auto *frame = qobject_cast<LoadFrame *>(m_unit)) {
        qDebug() << Q_FUNC_INFO << " LoadFrame" << ui->cmbInstrument->currentText();
        if (frame->releaseForce())
            ui->spinSetPoint->setValue(0.0);
    }
}

void ServiceDialog::on_btnTune_clicked()
{
    if (StepperUnit *stepper = stepperUnit()) {
        TuneDialog dialog(stepper->controller(), this);
        Dialogs::exec(&dialog);
    }
}

// ------------------------------------------------------- instrument commands

void ServiceDialog::on_cmbStatus_currentIndexChanged(int index)
{
    // An index equal to the state comes from onInstrumentChanged filling the box, not from a
    // choice, and must not be sent back.
    if (!m_instrument || index < 0 || index == m_instrument->state())
        return;
    // The index is cast as it is, so the entries of the box must stand in the order of
    // Instrument::RunState.
    m_instrument->setState(static_cast<Instrument::RunState>(index));
}

// This command and the two after it act on the whole instrument, not just the selected unit, and
// work with no unit selected.
void ServiceDialog::on_btnInstumentReset_clicked()
{
    if (m_instrument)
        m_instrument->hardReset();
}

void ServiceDialog::on_btnEmergencyDisconnect_clicked()
{
    if (m_instrument)
        m_instrument->unsubscribeAll();
}

void ServiceDialog::on_btnEmergencyStop_clicked()
{
    if (m_instrument)
        m_instrument->stopAll();
}

// Subscribes directly, not through pollUnit: after unsubscribeAll m_unitPolled is still true, and
// pollUnit would return without doing anything. It also subscribes to the controller, which
// pollUnit leaves alone.
void ServiceDialog::on_btnEnableUnitPolling_clicked()
{
    if (auto *sensors = qobject_cast<SensorUnit *>(m_unit))
        sensors->subscribeSensors(true);
    if (StepperUnit *stepper = stepperUnit()) {
        stepper->subscribeController(true);
        stepper->subscribeStepper(true);
    }
}

// Writes the settings of the two force units to the log at each choice of an instrument, so that
// the log shows which limits and gearing applied.
void ServiceDialog::printParameters()
{
    if (!m_instrument)
        return;
    const InstrumentConfig *config = SettingsManager::instance().instrumentConfig(m_instrument->name());
    for (const char *name : {"loadFrame", "shearDevice"}) {
        const UnitConfig *unit = config->unitConfig(QLatin1String(name));
        const QString prefix = QLatin1String(name);
        qDebug().noquote() << prefix + QStringLiteral(".distance") << unit->distance.toMillimeters() << "(mm)";
        qDebug().noquote() << prefix + QStringLiteral(".friction") << unit->friction.toNewtons() << "(H)";
        qDebug().noquote() << prefix + QStringLiteral(".maxForce") << unit->maxForce.toNewtons() << "(H)";
        qDebug().noquote() << prefix + QStringLiteral(".maxSpeed") << unit->reducer.maxSpeed << "slider speed";
        // noquote turns off Qt's own quotes, so they are added by hand here; an empty ratio then
        // still shows as a pair of quotes.
        qDebug().noquote() << prefix + QStringLiteral(".reducer ") << (QLatin1Char('"') + unit->reducer.ratio + QLatin1Char('"')) << "gear name";
        qDebug().noquote() << prefix + QStringLiteral(".stepDistance") << unit->reducer.stepDistance.toMillimeters()
                           << "(mm)";
    }
}
