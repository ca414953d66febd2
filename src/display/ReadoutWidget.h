#pragma once

// The live values of one unit in the service dialog: a grid of rows (caption,
// value, unit, a gauge button whose menu holds the row's sensor commands) for
// the unit's quantities, then three temperature rows read once a second from
// "temper.txt" in the working directory (one reader for every panel; the
// file is optional). create() picks the panel that fits
// the unit: volumeter, load frame (the shear device too) or auxiliary devices.
//
// The calibration dialog lives in a library above this one: it registers a
// factory here (setCalibrationDialogFactory). Without one the calibrate
// entries are disabled.

#include "Measurements.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QDialog;
class QGridLayout;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class Sensor;
class SensorUnit;
class StepperUnit;

class ReadoutWidget : public QWidget
{
    Q_OBJECT

public:
    // Builds the calibration dialog of `sensor` (with `stepper` for a volumeter,
    // else null) as a child of `parent`.
    using CalibrationDialogFactory = std::function<QDialog *(Sensor *sensor, StepperUnit *stepper, QWidget *parent)>;
    static void setCalibrationDialogFactory(CalibrationDialogFactory factory);

    // The panel of the unit's kind as a child of `parent`; null for any other
    // object, a null unit included.
    static ReadoutWidget *create(QObject *unit, QWidget *parent);
    ~ReadoutWidget() override;

    // The three temperatures (top, controller, bottom) of the last data line of
    // the file; empty when there is none, the file is absent, or it cannot be
    // opened (then with a warning in the program log). The file is read from its end, so the
    // cost does not grow with the file.
    static QStringList readTemperatureFile(const QString &path);

    // Whether the unit's values are current: not while the instrument's
    // port is away, when they stay shown, marked as the panels mark theirs.
    // The temperatures, read from their file, are not the board's.
    void setCurrent(bool current);

protected:
    ReadoutWidget(SensorUnit *unit, QWidget *parent);

    QLabel *createLabel(const QString &text, const QString &objectName, QSizePolicy::Policy horizontalPolicy,
                        Qt::Alignment alignment);
    QLabel *createValueLabel(const QString &objectName);
    QToolButton *createMenuButton();
    // One row: caption, value and unit labels; returns the value label.
    QLabel *addRow(int row, const QString &caption, const QString &captionName, const QString &valueName,
                   const QString &unit, const QString &unitName);
    // A menu entry whose choice runs `action`; the connection is kept.
    QAction *addEntry(QToolButton *button, const QString &text, std::function<void()> action);
    // A calibrate entry for the unit's sensor `sensorIndex`.
    void addCalibrateEntry(QToolButton *button, int sensorIndex, StepperUnit *stepper, const QString &titleSuffix);
    // A menu button in column 3 of the row.
    QToolButton *addMenuButton(int row);
    // The position row of a driven unit, with its zero entry.
    void addPositionRow(StepperUnit *unit, int row);
    // Shows every value of the unit's signal in the label, converted by
    // `toShown` and written with `decimals` decimals. The connection is kept.
    template <class Unit, class Value>
    void showValue(Unit *unit, void (Unit::*signal)(Value), QLabel *label, double (Value::*toShown)() const,
                   int decimals)
    {
        m_connections.append(connect(unit, signal, [label, toShown, decimals](Value value) {
            setValueText(label, (value.*toShown)(), decimals);
        }));
    }
    void addTemperatureRows(int firstRow);

    QGridLayout *m_layout;
    SensorUnit *m_unit;

private:
    static void setValueText(QLabel *label, double value, int decimals);
    void openCalibration(int sensorIndex, StepperUnit *stepper, const QString &titleSuffix);
    static void updateTemperatures();
    static QSet<ReadoutWidget *> &temperaturePanels();
    static QPointer<QTimer> &temperatureTimer();

    QList<QMetaObject::Connection> m_connections;
    QList<QLabel *> m_boardValues;
    std::array<QLabel *, 3> m_temperatures{};
};
