#pragma once

// Drives the units of one instrument by hand, outside any experiment: the
// operator picks an instrument and one of its five units, watches its live
// readouts and endstops, moves it up and down at the slider's speed (a load
// frame's drive down stopped at the first force reading above its maximum,
// and refused while the force stays above it: ManualFrameDrive), gives
// its controller a set point, cancels or unloads it, tunes it, and fills a
// volumeter. In service mode the instrument commands (reset, disconnect,
// emergency stop, state override) are offered too.

#include <QDialog>
#include <QTimer>
#include <array>

namespace Ui {
class ServiceDialog;
}

class Instrument;
class ManualFrameDrive;
class ReadoutWidget;
class StepperUnit;

namespace Measurements {
class Force;
class Speed;
}

class ServiceDialog : public QDialog
{
    Q_OBJECT

public:
    enum FillState { FillIdle = 0, FillSeekUpper = 1, FillSeekLower = 2, FillReturnHalf = 3 };
    static constexpr double FillSpeedMmPerMin = 50.0;
    static constexpr int FillDescentMs = 5000;

    explicit ServiceDialog(QWidget *parent);
    ~ServiceDialog() override;

    // The return time of a fill after a stroke of `strokeMm` from the top.
    static int fillReturnMs(double strokeMm);

signals:
    void dialogClosed();

private slots:
    void onInstrumentChanged(int instrumentIdx);
    void onUnitChanged(int unitIdx);
    void onUnitStateChanged(int state);
    void onMotionRefused(int state);
    void onDrivesHaltedAtReturn(const QList<StepperUnit *> &units);
    void onEndstopChanged(int endstop);
    // The instrument's port went away (true) or is back (false).
    void onConnectionLostChanged(bool lost);
    void onFillVolumeterTimerTimeout();
    void on_btnTouchMoveUp_clicked();
    void on_btnTouchMoveDown_clicked();
    void on_btnTouchStop_clicked();
    void on_sliderSpeed_valueChanged(int value);
    void on_btnTouchControllerSet_clicked();
    void on_btnTouchControllerCancel_clicked();
    void on_btnTouchControllerUnload_clicked();
    void on_btnTune_clicked();
    void on_btnTouchVolumeterFill_clicked();
    void on_spinSetPoint_valueChanged(double value);
    void on_cmbStatus_currentIndexChanged(int index);
    void on_btnInstumentReset_clicked();
    void on_btnEmergencyDisconnect_clicked();
    void on_btnEmergencyStop_clicked();
    void on_btnEnableUnitPolling_clicked();
    void printParameters();
    void setMaxSpeed(int speed);

private:
    void setReadoutsVisible(bool visible);
    void setUnitControlsVisible(bool visible, bool showPrompt);
    // The window as large as its contents within the screen, less the room
    // of a task bar and the window frame; the contents scroll beyond that.
    void fitToScreen();
    StepperUnit *stepperUnit() const;
    // The fill slot of the selected unit: 0 cell volumeter, 1 pore volumeter, else -1.
    int fillIndex() const;
    void endFill(int index);
    bool isConnectionLost() const;
    // The notice of a lost port, and the commands that can reach the board:
    // none while the port is away, no move into an active endstop.
    void updateCommandControls();
    // The dialog's own subscription of the selected unit's sensors and drive.
    void pollUnit(bool on);
    // The motion button of the unit's state as the board confirmed it.
    void showUnitState();
    // A motion at the slider's speed of 0 is refused with a notice that
    // says why (the settings' maximum speed of 0, or the slider): true.
    bool refuseStillMotion();
    // The notice of a motion command the board did not take; hidden when empty.
    void showMotionNotice(const QString &text);
    // A drive down of the selected unit; a load frame's goes through its
    // manual drive, which stops it at the first force above the maximum.
    void driveDown(const Measurements::Speed &speed);
    void onOverloadStopped(const Measurements::Force &force);
    void onOverloadRefused(const Measurements::Force &force);
    // The force and the unit's maximum, as the notices of an overload say them.
    QString overloadText(const Measurements::Force &force) const;

    Ui::ServiceDialog *ui;
    std::array<double, 4> m_setPoints{};
    std::array<int, 2> m_fillStates{};
    QTimer m_fillTimer;
    Instrument *m_instrument = nullptr;
    QObject *m_unit = nullptr;
    ReadoutWidget *m_readout = nullptr;
    ManualFrameDrive *m_frameDrive = nullptr; // of a selected load frame
    QString m_overloadNotice;                 // shown once the board has taken the stop
    int m_endstops = 0; // of the selected unit, as last reported
    bool m_unitPolled = false;
};
