#pragma once

// The system settings: what SettingsManager keeps in "settings.ini" (bus and
// ports, paths, experiment options, help and diagnostics) and the record of
// every instrument found on the bus, one at a time on the first page.
//
// The widgets are a working copy: saveSettings() (Ok, Apply) writes them
// back, saves, asks whether to keep a file that changed and reloads. A new
// restore folder given while a test runs waits until the tests end. The
// service-mode switch takes effect at once, behind the access code. Closing
// the dialog re-binds the load frames' and shear devices' functions to the
// channels their records name.
//
// The main window must be the parent: the wheel filter also covers the spin
// and combo boxes of its own pages.

#include "InstrumentConfig.h"
#include "Measurements.h"

#include <QDialog>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <array>

namespace Ui {
class SettingsDialog;
}

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // The ports are the system's (SerialPorts::availablePortNames()).
    explicit SettingsDialog(QWidget *parent);
    // The ports as given (tests).
    SettingsDialog(QWidget *parent, const QStringList &availablePorts);
    ~SettingsDialog() override;

    // False when "settings.ini" could not be written: the operator is told
    // which file, the settings in memory are read back from it and the
    // widgets keep the edits.
    bool saveSettings();
    static QMap<QString, ReducerConfig> makeReducerTable();
    static Measurements::Length getStepDistance(const QString &ratio);
    static int getMaxSpeed(const QString &ratio);
    static QString portOfInstrument(const QString &name);
    // The ports of `available` that get an address row.
    static QStringList listedPorts(const QStringList &available);

signals:
    void dialogClosed();
    // The service mode was switched (on or off) and saved.
    void serviceModeChanged(bool on);

public slots:
    void onButtonBoxClicked(QAbstractButton *button);
    void updateDisplayPortSettings(const QString &text);
    void updatePollPeriodPort(const QString &displaySettingsPort);
    int calcPollPeriodMsOfCountInstrs(int countInstrs);

private slots:
    void on_btnSetDataSavePath_clicked();
    void on_btnSetDatabasePath_clicked();
    void on_btnSetArchivePath_clicked();
    void on_btnSetReportPath_clicked();
    void on_btnSetTemplatePath_clicked();
    void on_btnSetRestorePath_clicked();
    void on_chkServiceMode_stateChanged(int state);
    void on_cmbChamberType_currentIndexChanged(int index);
    void onChkUnitStepDistanceStateChanged(int state);
    void on_cmbInstrumentType_currentIndexChanged(int index);
    void on_btnClearSettings_clicked();
    void on_cmbInstrument_currentIndexChanged(const QString &text);
    void on_cmbLoadFrameReducerCurrentTextChanged(const QString &text);
    void on_cmbShearDeviceReducerCurrentTextChanged(const QString &text);
    void on_cmbVolumeter1ReducerCurrentTextChanged(const QString &text);
    void on_cmbVolumeter2ReducerCurrentTextChanged(const QString &text);

private:
    // The widgets of one volumeter group and the unit record they edit.
    struct VolumeterWidgets
    {
        const char *unitName;
        QDoubleSpinBox *multiplication, *pidScaling, *stepDistance, *maxPressure, *distance;
        QComboBox *reducer;
        QSpinBox *maxSpeed;
        QCheckBox *inversion;
    };
    std::array<VolumeterWidgets, 2> volumeterWidgets() const;

    void build(const QStringList &availablePorts);
    void askSaveConfirmation();
    void reportSaveFailure();
    // The restore folder of the page: set now, or, while a test runs, kept
    // waiting until the tests end (RestoreFolder), which the operator is told.
    void changeRestoreFolder(const QString &path);
    // The settings in memory, the dump switch and the poll intervals as the file says.
    void revertToFile();
    void buildPortRows(const QStringList &availablePorts);
    void updateModelVisibility();
    void resetChannelSelection();
    void applyModelDefaults(int model);
    void showGlobalSettings();
    void writePageTo(InstrumentConfig *config) const;
    // The period of the instrument's port; 0 when it has none (no row, or no addresses).
    int portPollPeriod(const QString &instrumentName) const;
    // Dump and poll intervals as the settings now say (after a reload).
    static void applyDumping(bool on);
    void checkChannels();
    void pickDirectory(QLineEdit *edit);
    static void selectText(QComboBox *box, const QString &text);
    static void setReducer(const QString &ratio, QDoubleSpinBox *stepDistance, QSpinBox *maxSpeed);

    Ui::SettingsDialog *ui;
    QStringList m_portNames;
    QVariantMap m_portAddresses;
    QMap<QString, int> m_portPollPeriods;
};
