/*
 * Adds a manual unloading of the shear carriage to the common shear panel. The button's slot looks
 * up the drive, sends it down and connects its end-stop signal; the lower stop starts a pause and
 * then the way back up, and the upper stop ends the cycle. The stored connection doubles as the
 * state: while it is set, isUnloading() holds and a further click does nothing.
 */
#include "ShearExperimentViewM1.h"
#include "ui_ShearExperimentViewM1.h"

#include "AbstractShearExperiment.h"
#include "Controller.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"

#include <QDebug>
#include <QTimer>

namespace {

const char UnloadClicked[] = "void ShearExperimentViewM1::on_btnUnloadShearAfterFroze_clicked()";
const char EndStopChanged[] = "void ShearExperimentViewM1::endStopChangedShearDevice(int)";

} // namespace

ShearExperimentViewM1::ShearExperimentViewM1(ExperimentSequencer *experiment, ExperimentType type,
                                             QJsonObject *description, QWidget *parent)
    : ShearPanel(experiment, type, AbstractShearExperimentM1::Shear, description, parent)
    , ui(new Ui_ShearExperimentViewM1)
{
    ui->setupUi(this);
    // build() works on the widgets that setupUi() has just made, so it cannot run in the base
    // constructor.
    build(Form::of(ui));
    // Ticking the shear parking hides the manual unloading; unticking shows it again.
    connect(ui->chkParkShear, &QCheckBox::toggled, ui->btnUnloadShearAfterFroze, &QWidget::setHidden);
}

ShearExperimentViewM1::ShearExperimentViewM1(StaticShearExperimentM1 *experiment, QJsonObject *description,
                                             QWidget *parent)
    : ShearExperimentViewM1(static_cast<ExperimentSequencer *>(experiment), ExperimentType::ShearStaticM1,
                            description, parent)
{
}

ShearExperimentViewM1::ShearExperimentViewM1(KinematicShearExperimentM1 *experiment, QJsonObject *description,
                                             QWidget *parent)
    : ShearExperimentViewM1(static_cast<ExperimentSequencer *>(experiment), ExperimentType::ShearKinematicM1,
                            description, parent)
{
}

ShearExperimentViewM1::~ShearExperimentViewM1()
{
    delete ui;
}

void ShearExperimentViewM1::runFinishedNormally()
{
    ui->btnUnloadShearAfterFroze->setEnabled(true);
}

// The device is filled in before the checks, so on false it may still hold a drive; endUnloading()
// needs it to stop the polling.
bool ShearExperimentViewM1::shearDrive(LoadFrame **device, Measurements::Speed *speed) const
{
    Instrument *instrument = experiment()->instrument();
    *device = instrument ? instrument->units().shearDevice : nullptr;
    const UnitConfig *config = *device ? (*device)->unitConfig() : nullptr;
    if (!config || config->reducer.maxSpeed <= 0) {
        qWarning().noquote() << instrumentName() << UnloadClicked << "no shear device with a highest speed";
        return false;
    }
    *speed = Measurements::Speed::fromMillimetersPerMinute(config->reducer.maxSpeed);
    return true;
}

void ShearExperimentViewM1::endUnloading(LoadFrame *device, const char *why, int code)
{
    if (device)
        device->subscribeStepper(false);
    // Clearing the handle as well makes isUnloading() false again, so the next click is accepted.
    disconnect(m_endStopConnection);
    m_endStopConnection = {};
    ui->btnUnloadShearAfterFroze->setEnabled(true);
    qDebug().noquote() << instrumentName() << EndStopChanged << why << "endstop =" << code;
}

void ShearExperimentViewM1::on_btnUnloadShearAfterFroze_clicked()
{
    LoadFrame *device = nullptr;
    Measurements::Speed speed;
    if (isUnloading() || !shearDrive(&device, &speed))
        return;
    // The checks run left to right: controller, unlock, then move. A refusal leaves nothing
    // subscribed or connected, and the button stays enabled.
    if (!device->controller() || !device->controller()->unlock() || !device->moveDown(speed)) {
        qWarning().noquote() << instrumentName() << UnloadClicked << "the carriage refused to move down";
        return;
    }
    // One unloading at a time: the button comes back at its end.
    ui->btnUnloadShearAfterFroze->setEnabled(false);
    device->subscribeStepper(true);
    qDebug().noquote() << instrumentName() << UnloadClicked << "started polling";
    m_endStopConnection =
        connect(device, &StepperUnit::endstopChanged, this, &ShearExperimentViewM1::endStopChangedShearDevice);
    qDebug().noquote() << instrumentName() << UnloadClicked << "connected endstopChanged";
}

void ShearExperimentViewM1::endStopChangedShearDevice(int code)
{
    qDebug().noquote() << instrumentName() << EndStopChanged << "endstop =" << code;
    LoadFrame *device = nullptr;
    Measurements::Speed speed;
    if (code == StepperUnit::LowerEndstop) {
        if (!shearDrive(&device, &speed)) {
            endUnloading(device, "no drive", code);
            return;
        }
        // The timer is bound to this panel and dies with it. The drive is looked up afresh after
        // the pause, since it may be gone by then; the speed is the one found before.
        QTimer::singleShot(delay(UnloadPauseMs), this, [this, speed, code] {
            LoadFrame *drive = nullptr;
            Measurements::Speed unused;
            if (!shearDrive(&drive, &unused) || !drive->moveUp(speed))
                endUnloading(drive, "the carriage refused to move up", code);
        });
        qDebug().noquote() << instrumentName() << EndStopChanged << "moveUp"
                           << "endstop =" << code;
    } else if (code == StepperUnit::UpperEndstop) {
        // A false result changes nothing here: endUnloading() accepts a null device and still
        // restores the button.
        shearDrive(&device, &speed);
        endUnloading(device, "stop", code);
    }
}
