// The sensor calibration dialog on a board: live values, the point rows, the
// raw code taken into a row, and which readouts offer the zeroing.

#include "CalibrationDialog.h"
#include "Dialogs.h"
#include "LoadFrame.h"
#include "ReadoutWidget.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Volumeter.h"
#include "bus/UnitRig.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

// Opens the dialog on sensors of a UnitRig, which plays the board: it reports values to the
// sensors and records the commands they cause. The tests follow a reading from the sensor to the
// labels and into a point row, then look at what the buttons send. Each rig is declared before its
// dialogs, so it outlives them and their sensor stays valid until they are gone.
class TestCalibrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void rowsStopAtPointTen();
    void valuesShowCutTowardZero_data();
    void valuesShowCutTowardZero();
    void takeClampsTheRawCode_data();
    void takeClampsTheRawCode();
    void zeroButtonOnlyForAVolumeter();
    void saveSendsNothing();
    void closingKeepsOtherSubscribers();
};

void TestCalibrationDialog::rowsStopAtPointTen()
{
    UnitRig rig;
    CalibrationDialog dialog(rig.units().loadFrame->sensor(0), nullptr, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Тарирование датчика"));
    auto *add = dialog.findChild<QPushButton *>(QStringLiteral("pushButton"));
    // Searches the dialog anew on each call, because the add button creates labels. The prefix
    // leaves out labels that do not belong to a point row.
    const auto labels = [&] {
        QStringList texts;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            if (label->text().startsWith(QStringLiteral("Точка ")))
                texts << label->text();
        return texts;
    };
    QCOMPARE(labels(), (QStringList{"Точка 0", "Точка 1"}));
    // More clicks than there is room for: 2 rows + 12 would be 14, but the dialog stops at 11,
    // points 0 to 10.
    for (int i = 0; i < 12; ++i)
        add->click();
    QCOMPARE(labels().size(), 11);
    QVERIFY(labels().contains(QStringLiteral("Точка 10")));
    // The input group and the add button work while still locked.
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("grpInput"))->isEnabled());
    auto *value = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("spinValue0"));
    value->setValue(-1.0);
    QCOMPARE(value->value(), 0.0);
    QCOMPARE(value->decimals(), 3);
}

void TestCalibrationDialog::valuesShowCutTowardZero_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    // Rounding would show 13, and for the next row rounding down would show -4; cutting toward
    // zero gives 12 and -3.
    QTest::newRow("12.9") << 12.9 << "12";
    QTest::newRow("-3.7") << -3.7 << "-3";
}

void TestCalibrationDialog::valuesShowCutTowardZero()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    UnitRig rig;
    LoadFrame *frame = rig.units().loadFrame;
    rig.reportFloat(frame->sensor(0)->functionIndex(), float(value));
    rig.report(frame->sensor(0)->functionIndex(), 0);
    CalibrationDialog dialog(frame->sensor(0), nullptr, nullptr);
    // Calls the slot by name. Within one thread this is a direct call, so the label can be read on
    // the next line. Renaming the slot or changing its argument type still compiles, and the call
    // then fails only at run time.
    QMetaObject::invokeMethod(&dialog, "onMeasuredValueChanged", Q_ARG(double, value));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblBigValue"))->text(), shown);
    QMetaObject::invokeMethod(&dialog, "onAdcValueChanged", Q_ARG(int, 4711));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblBigAdcValue"))->text(), QStringLiteral("4711"));
}

void TestCalibrationDialog::takeClampsTheRawCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("taken");
    QTest::newRow("in range") << 1234 << 1234;
    // A row holds codes from 0 to 65535; anything outside is moved to the nearer end.
    QTest::newRow("-5") << -5 << 0;
    QTest::newRow("70000") << 70000 << 65535;
}

void TestCalibrationDialog::takeClampsTheRawCode()
{
    QFETCH(int, code);
    QFETCH(int, taken);
    UnitRig rig;
    Sensor *sensor = rig.units().loadFrame->sensor(0);
    rig.report(sensor->functionIndex(), code);
    CalibrationDialog dialog(sensor, nullptr, nullptr);
    QTRY_COMPARE(sensor->adcValue(), code);
    // Waits until the label shows the code, so the click does not take an older one. Sensor and
    // label keep the unclamped value, for example -5; only the row gets 0.
    QTRY_COMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblBigAdcValue"))->text(), QString::number(code));
    dialog.findChild<QPushButton *>(QStringLiteral("btnTake1"))->click();
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("spinAdc1"))->value(), taken);
}

void TestCalibrationDialog::zeroButtonOnlyForAVolumeter()
{
    UnitRig rig;
    // Set after the rig is built, since a rig starts from fresh settings. With passwords off, the
    // enable button unlocks without a prompt.
    SettingsManager::instance().setEnablePasswords(false);
    CalibrationDialog::registerWithReadouts();
    {
        CalibrationDialog frame(rig.units().loadFrame->sensor(0), nullptr, nullptr);
        // Without a volumeter the button is not created at all, rather than just disabled.
        QVERIFY(!frame.findChild<QPushButton *>(QStringLiteral("btnZero")));
    }
    CalibrationDialog volumeter(rig.units().cellVolumeter->sensor(0), rig.units().cellVolumeter, nullptr);
    auto *zero = volumeter.findChild<QPushButton *>(QStringLiteral("btnZero"));
    QVERIFY(zero && !zero->isEnabled());
    volumeter.findChild<QPushButton *>(QStringLiteral("btnCalEnable"))->click();
    QVERIFY(zero->isEnabled());
    // Empties the record, so that the codes read below come from the zero click alone.
    rig.takeSent();
    zero->click();
    const QList<int> codes = UnitRig::codes(rig.takeSent());
    QVERIFY2(codes.contains(ControllerCommand::SensorNull), qPrintable(QString::number(codes.size())));
}

void TestCalibrationDialog::saveSendsNothing()
{
    UnitRig rig;
    SettingsManager::instance().setEnablePasswords(false);
    CalibrationDialog dialog(rig.units().cellVolumeter->sensor(0), rig.units().cellVolumeter, nullptr);
    dialog.findChild<QPushButton *>(QStringLiteral("btnCalEnable"))->click();
    rig.takeSent();
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("btnSave"));
    QVERIFY(save->isEnabled());
    save->click();
    // Other commands would be accepted here; the rule is that saving sends no SensorCalStore.
    for (const SentCommand &command : rig.takeSent())
        QVERIFY(command.code() != ControllerCommand::SensorCalStore);
}

void TestCalibrationDialog::closingKeepsOtherSubscribers()
{
    UnitRig rig;
    Sensor *sensor = rig.units().loadFrame->sensor(0);
    // On the heap, so that it can be deleted while the second dialog on the same sensor is still
    // open.
    auto *first = new CalibrationDialog(sensor, nullptr, nullptr);
    CalibrationDialog second(sensor, nullptr, nullptr);
    delete first;
    // Only the second dialog's subscription is left: closing one dialog must not drop those of
    // others.
    QCOMPARE(sensor->subscriberCount(2), 1);
    // Puts a different number in the label first, so the 77 can only come from the sensor's
    // signal, which shows that the second dialog is still connected.
    QMetaObject::invokeMethod(&second, "onAdcValueChanged", Q_ARG(int, 9));
    emit sensor->adcValueChanged(77);
    QCOMPARE(second.findChild<QLabel *>(QStringLiteral("lblBigAdcValue"))->text(), QStringLiteral("77"));
}

QTEST_MAIN(TestCalibrationDialog)
#include "tst_calibrationdialog.moc"
