// The settings dialog's instrument page with instruments listed on ports that
// are never opened: every page field from its widget to "settings.ini" and
// back, the stored values as the page shows and saves them, the fields the
// page does not show, the ports' poll periods, the answer No and the channel
// check on closing.

#include "ClientManager.h"
#include "Controller.h"
#include "DiscoveryRig.h"
#include "Dialogs.h"
#include "FormValues.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentManager.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "Sensor.h"
#include "SettingsDialog.h"
#include "SettingsManager.h"
#include "Stepper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both names carry the port after the "@", so the dialog's single row for this port concerns two
// instruments. Name is also the group under "Instrument/" that the file checks read.
const QString Port = QStringLiteral("ttyPAGE1");
const QString Name = QStringLiteral("INSTR1@ttyPAGE1");
const QString Other = QStringLiteral("INSTR2@ttyPAGE1");

// Reduces a field to the text an operator would read, so that two dialogs can be compared whatever
// the widget type. Spin boxes give their formatted text, decimals included, not the number behind
// it. Any other type, and a null pointer from a failed findChild, gives an empty string, which
// then fails against a non-empty expectation instead of crashing.
QString shown(QWidget *widget)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
        return spin->text();
    if (auto *check = qobject_cast<QCheckBox *>(widget))
        return check->isChecked() ? QStringLiteral("ticked") : QStringLiteral("open");
    if (auto *box = qobject_cast<QComboBox *>(widget))
        return box->currentText();
    return QString();
}

// Reads one key of the first instrument through a QSettings object of its own, so a check sees
// what was written out and not what SettingsManager holds in memory. A missing key yields an
// invalid QVariant, which converts to 0 or to an empty string.
QVariant fileValue(const QString &key)
{
    QSettings file(SettingsManager::instance().settingsFilePath(), QSettings::IniFormat);
    return file.value(QStringLiteral("Instrument/%1/%2").arg(Name, key));
}

using FormValues::button;
using FormValues::fileBytes;

} // namespace

// Qt Test runs the private slots in declaration order, calls init() before each test function and
// each data row, and feeds a "_data" slot to the slot of the same name. The managers are
// singletons, so the two instruments added in initTestCase() live through the whole run, while
// settings and files start anew each time.
class TestSettingsInstrumentPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void pageFieldsRoundTrip_data();
    void pageFieldsRoundTrip();
    void storedValuesShownAndSaved_data();
    void storedValuesShownAndSaved();
    void fieldsThePageDoesNotShowSurvive();
    void portPeriodsReachTheRecords();
    void answerNoPutsDumpAndPollBack();
    void channelCheckOnClosing();

private:
    QTemporaryDir m_dir;
};

void TestSettingsInstrumentPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    // The substituted source must be in place before scan(), so that the scan works from this one
    // made-up name and not from the computer's own ports. The instruments come after it because
    // their names refer to that port.
    ClientManager::instance().setPortNameSource([] { return QStringList{Port}; });
    ClientManager::instance().scan();
    InstrumentManager::instance().addInstrument(Name);
    InstrumentManager::instance().addInstrument(Other);
    QCOMPARE(InstrumentManager::instance().instrumentNames(), (QStringList{Name, Other}));
}

// Clears memory first and the files second, then saves, so each row starts with an existing
// "settings.ini" that has nothing left from the row before. Removing a file that is not there just
// returns false, which is ignored here.
void TestSettingsInstrumentPage::init()
{
    SettingsManager &settings = SettingsManager::instance();
    settings.resetForTesting();
    QFile::remove(settings.settingsFilePath());
    QFile::remove(settings.backupFilePath());
    settings.setServiceMode(true); // the global poll period as typed, no question from setPollPeriod
    settings.save();
}

void TestSettingsInstrumentPage::cleanupTestCase()
{
    // The managers outlive this object, so both the instruments and the substituted port source
    // are taken out of them at the end.
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
}

// Each row gives a widget, the value to enter, the key it must reach and the value expected there.
// Entered and stored values differ where the page shows a caption or a tick but the file holds a
// number.
void TestSettingsInstrumentPage::pageFieldsRoundTrip_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("fileValue");

    // The widget's name doubles as the row's name, so a failure names the field. The type of the
    // last argument matters too: a string makes the test compare text, anything else compares as
    // double.
    const auto row = [](const char *widget, const QVariant &value, const char *key, const QVariant &file) {
        QTest::newRow(widget) << QString::fromLatin1(widget) << value << QString::fromLatin1(key) << file;
    };
    row("cmbInstrumentType", SettingsManager::instrumentTypeCaption(6), "instrumentType", 6);
    // The combo box is set by its caption but stored as a number: this caption must arrive as 2,
    // just as the type caption above must arrive as 6.
    row("cmbChamberType", QStringLiteral("Одометр"), "triaxialChamberType", 2);
    row("spinChamberPistonDiameter", 22.5, "triaxialPistonDiameter", 22.5);
    row("spinPistonWeight", 35, "pistonWeight", 35);
    row("spinLoadFrameFriction", -42, "loadFrameFriction", -42);
    row("spinLoadFrameScaling", 250, "loadFrameScaling", 250);
    row("spinLoadFrameSpeed", 2.5, "loadFrameAdjustSpeed", 2.5);
    row("spinLoadFrameCorrection", 1.7, "loadFrameAdjustCoefficient", 1.7);
    row("spinLoadFrameDeviatorMultNNproch", 1.234, "loadFrameMultDeviatorNNprochn", 1.234);
    row("spinLoadFrameDeviatorMultCNproch", 2.5, "loadFrameMultDeviatorCNprochn", 2.5);
    row("spinLoadFrameDeviatorMultCDproch", 0.75, "loadFrameMultDeviatorCDprochn", 0.75);
    row("spinLoadFrameDeviatorMultCDdeform", 1.6, "loadFrameMultDeviatorCDdeform", 1.6);
    row("cmbLoadFrameReducer", QStringLiteral("1:100"), "loadFrameReducer", QStringLiteral("1:100"));
    row("spinLoadFrameMaxSpeed", 40, "loadFrameMaxSpeed", 40);
    row("spinLoadFrameMaxForce", 12345.5, "loadFrameMaxForce", 12345.5);
    // The tick is stored as a direction number: open gives 0 here, and ticked gives 1 in the
    // volumeter rows below.
    row("chkLoadFrameInversion", false, "loadFrameDirection", 0);
    row("spinLoadFrameDistance", 75.25, "loadFrameDistance", 75.25);
    row("cmbLoadFrameSensLoad", QStringLiteral("SensLoad1"), "loadFrameSensLoad", QStringLiteral("SensLoad1"));
    row("cmbLoadFrameSensDeform", QStringLiteral("SensDeform1"), "loadFrameSensDeform", QStringLiteral("SensDeform1"));
    // The frame is given the shear names here and the shear device gets the load names further
    // down, so a channel choice is saved as picked, not tied to its unit.
    row("cmbLoadFrameActLoad", QStringLiteral("ActShear0"), "loadFrameActLoad", QStringLiteral("ActShear0"));
    row("cmbLoadFrameCtrlLoad", QStringLiteral("CtrlShear0"), "loadFrameCtrlLoad", QStringLiteral("CtrlShear0"));
    row("chkLoadFrameFilterEnable", true, "loadFrameFilterEnable", true);
    row("spinLoadFrameFilterRange", 4.5, "loadFrameFilterRange", 4.5);
    row("spinLoadFrameFilterSpeedReaction", 7, "loadFrameFilterSpeedReaction", 7);
    row("spinShearDeviceFriction", 12, "shearDeviceFriction", 12);
    row("spinShearDeviceScaling", 110, "shearDeviceScaling", 110);
    row("cmbShearDeviceReducer", QStringLiteral("1:20"), "shearDeviceReducer", QStringLiteral("1:20"));
    row("spinShearDeviceMaxSpeed", 90, "shearDeviceMaxSpeed", 90);
    row("spinShearDeviceMaxForce", 8500, "shearDeviceMaxForce", 8500);
    row("chkShearDeviceInversion", false, "shearDeviceDirection", 0);
    row("spinShearDeviceDistance", 85, "shearDeviceDistance", 85);
    // Widget names and keys do not match word for word in this group: SensShear is stored under
    // SensLoad, while ActLoad and CtrlLoad are stored under ActShear and CtrlShear.
    row("cmbShearDeviceSensShear", QStringLiteral("SensLoad0"), "shearDeviceSensLoad", QStringLiteral("SensLoad0"));
    row("cmbShearDeviceSensDeform", QStringLiteral("SensDeform0"), "shearDeviceSensDeform", QStringLiteral("SensDeform0"));
    row("cmbShearDeviceActLoad", QStringLiteral("ActLoad0"), "shearDeviceActShear", QStringLiteral("ActLoad0"));
    row("cmbShearDeviceCtrlLoad", QStringLiteral("CtrlLoad0"), "shearDeviceCtrlShear", QStringLiteral("CtrlLoad0"));
    row("chkShearDeviceFilterEnable", true, "shearDeviceFilterEnable", true);
    row("spinShearDeviceFilterRange", 2.25, "shearDeviceFilterRange", 2.25);
    row("spinShearDeviceFilterSpeedReaction", 9, "shearDeviceFilterSpeedReaction", 9);
    // Of the Volumeter1 fields this is the one whose key lacks the "cellVolumeter" prefix. The
    // Volumeter2 fields all use "poreVolumeter", the multiplication included.
    row("spinVolumeter1Multiplication", 1.5, "volumeterMultiplicationCoefficient", 1.5);
    row("spinVolumeter1PIDScaling", 80, "cellVolumeterPIDScallingExperiment", 80);
    row("cmbVolumeter1Reducer", QStringLiteral("1:5"), "cellVolumeterReducer", QStringLiteral("1:5"));
    row("spinVolumeter1MaxSpeed", 150, "cellVolumeterMaxSpeed", 150);
    row("spinVolumeter1MaxPressure", 1700000.0, "cellVolumeterMaxPressure", 1700000.0);
    row("chkVolumeter1Inversion", true, "cellVolumeterDirection", 1);
    row("spinVolumeter1Distance", 150, "cellVolumeterDistance", 150);
    row("spinVolumeter2Multiplication", 2.5, "poreVolumeterMultiplicationCoefficient", 2.5);
    row("spinVolumeter2PIDScaling", 60, "poreVolumeterPIDScallingExperiment", 60);
    row("cmbVolumeter2Reducer", QStringLiteral("1:50"), "poreVolumeterReducer", QStringLiteral("1:50"));
    row("spinVolumeter2MaxSpeed", 30, "poreVolumeterMaxSpeed", 30);
    row("spinVolumeter2MaxPressure", 900000.0, "poreVolumeterMaxPressure", 900000.0);
    row("chkVolumeter2Inversion", true, "poreVolumeterDirection", 1);
    row("spinVolumeter2Distance", 120, "poreVolumeterDistance", 120);
}

// Edits one field, saves with Ok, checks the file, then reloads the settings and checks that a
// second dialog shows the same text.
void TestSettingsInstrumentPage::pageFieldsRoundTrip()
{
    QFETCH(QString, widget);
    QFETCH(QVariant, value);
    QFETCH(QString, key);
    QFETCH(QVariant, fileValue);

    // Any box the dialogs raise is answered Yes in code, so no click waits for an operator. The
    // responder stays in scope for the second dialog as well.
    Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::Yes; });
    QString before;
    {
        SettingsDialog dialog(nullptr, QStringList{Port});
        QWidget *edited = dialog.findChild<QWidget *>(widget);
        QVERIFY(edited);
        FormValues::set(edited, value);
        // Taken after the edit, so it already includes whatever rounding or formatting the widget
        // applies. It is declared outside the block because the first dialog is gone when the
        // comparison is made.
        before = shown(edited);
        button(&dialog, QDialogButtonBox::Ok)->click();
    }
    // The "::" is needed: QFETCH has declared a local variable fileValue that hides the function.
    const QVariant stored = ::fileValue(key);
    // Numbers are compared as doubles because an ini file holds text: a stored "6" and the
    // expected integer 6 both become 6.0.
    if (fileValue.type() == QVariant::String)
        QCOMPARE(stored.toString(), fileValue.toString());
    else
        QCOMPARE(stored.toDouble(), fileValue.toDouble());

    SettingsManager &settings = SettingsManager::instance();
    // Without the reset and the load, the second dialog could show values still in memory, and the
    // way back from the file would go untested.
    settings.resetForTesting();
    QVERIFY(settings.load());
    SettingsDialog fresh(nullptr, QStringList{Port});
    QCOMPARE(shown(fresh.findChild<QWidget *>(widget)), before);
}

// Here the stored text, the text shown and the number saved may all differ: opening and saving the
// page without an edit rewrites the value as the page holds it.
void TestSettingsInstrumentPage::storedValuesShownAndSaved_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<double>("saved");

    QTest::newRow("friction 10.7") << "loadFrameFriction" << "10.7" << "spinLoadFrameFriction" << "10" << 10.0;
    // Together with the row above this fixes truncation towards zero: 10.7 becomes 10, where
    // rounding would give 11, and -3.5 becomes -3, where rounding down would give -4.
    QTest::newRow("friction -3.5") << "loadFrameFriction" << "-3.5" << "spinLoadFrameFriction" << "-3" << -3.0;
    // A nonzero direction other than 1 shows as ticked and is normalised to 1 on saving.
    QTest::newRow("direction -1") << "loadFrameDirection" << "-1" << "chkLoadFrameInversion" << "ticked" << 1.0;
    QTest::newRow("2800 kPa") << "cellVolumeterMaxPressure" << "2800000" << "spinVolumeter1MaxPressure"
                              << "2800000.0" << 2800000.0;
    // The test stores reducer 1:80 in each row. This one shows that a step distance stored next to
    // it is kept, with five decimals.
    QTest::newRow("1:80 with 0.05 um") << "loadFrameStepDistance" << "0.05" << "spinLoadFrameStepDistance"
                                       << "0.05000" << 0.05;
    // 1.5 comes back as 1. As 0.05 keeps its fraction in the row above, this is an upper limit of
    // the field and not a cut to whole numbers.
    QTest::newRow("1.5 um") << "loadFrameStepDistance" << "1.5" << "spinLoadFrameStepDistance" << "1.00000" << 1.0;
}

void TestSettingsInstrumentPage::storedValuesShownAndSaved()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, widget);
    QFETCH(QString, shownText);
    QFETCH(double, saved);

    SettingsManager &settings = SettingsManager::instance();
    {
        // The block matters: the QSettings destructor writes pending changes out, so the file is
        // complete before load() reads it.
        QSettings file(settings.settingsFilePath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Instrument/%1/loadFrameReducer").arg(Name), QStringLiteral("1:80"));
        file.setValue(QStringLiteral("Instrument/%1/%2").arg(Name, key), stored);
    }
    QVERIFY(settings.load());
    Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::Yes; });
    SettingsDialog dialog(nullptr, QStringList{Port});
    QCOMPARE(shown(dialog.findChild<QWidget *>(widget)), shownText);
    QCOMPARE(shown(dialog.findChild<QWidget *>(QStringLiteral("cmbLoadFrameReducer"))), QStringLiteral("1:80"));
    // Saves directly with no field touched, so the number checked next comes from the page's own
    // reading of the stored value.
    dialog.saveSettings();
    QCOMPARE(fileValue(key).toDouble(), saved);
}

// Sets the cell volumeter's filter, which has no field on the page, then changes an unrelated
// field and saves. The filter must come through, so saving may not rebuild the record from the
// widgets alone.
void TestSettingsInstrumentPage::fieldsThePageDoesNotShowSurvive()
{
    SettingsManager &settings = SettingsManager::instance();
    InstrumentConfig *config = settings.instrumentConfig(Name);
    UnitConfig *cell = config->unitConfig(QStringLiteral("cellVolumeter"));
    cell->filter.enabled = true;
    // 7.5 and 1.5 are exact in binary, so the float fields compare equal to the double literals
    // below.
    cell->filter.range = 7.5f;
    cell->filter.speedReaction = 1.5f;
    settings.save();

    Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::Yes; });
    {
        SettingsDialog dialog(nullptr, QStringList{Port});
        // A real edit, checked in the file first, proves that the save took place and that the
        // filter values were not merely left in an unwritten file.
        dialog.findChild<QSpinBox *>(QStringLiteral("spinLoadFrameFriction"))->setValue(11);
        dialog.saveSettings();
    }
    QCOMPARE(fileValue(QStringLiteral("loadFrameFriction")).toDouble(), 11.0);
    QCOMPARE(fileValue(QStringLiteral("cellVolumeterFilterEnable")).toString(), QStringLiteral("true"));
    QCOMPARE(fileValue(QStringLiteral("cellVolumeterFilterRange")).toDouble(), 7.5);
    QCOMPARE(fileValue(QStringLiteral("cellVolumeterFilterSpeedReaction")).toDouble(), 1.5);
}

// Follows a port's period from its address row to the records of both instruments and on to their
// live sensors. 700 is a starting value that differs from the computed 3000, so a kept period and
// a new one cannot be confused.
void TestSettingsInstrumentPage::portPeriodsReachTheRecords()
{
    SettingsManager &settings = SettingsManager::instance();
    settings.instrumentConfig(Name)->pollPeriodPort = 700;
    settings.instrumentConfig(Other)->pollPeriodPort = 700;
    Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::Yes; });

    // An empty address text computes 0 ms: the instruments keep their period.
    {
        SettingsDialog dialog(nullptr, QStringList{Port});
        // The row's line edit has the port name as its object name.
        dialog.findChild<QLineEdit *>(Port)->setText(QString());
        dialog.saveSettings();
    }
    QCOMPARE(settings.instrumentConfig(Name)->pollPeriodPort, 700);
    QCOMPARE(settings.instrumentConfig(Other)->pollPeriodPort, 700);
    // Without a row for the port neither.
    {
        SettingsDialog dialog(nullptr, QStringList());
        dialog.saveSettings();
    }
    QCOMPARE(settings.instrumentConfig(Other)->pollPeriodPort, 700);

    {
        SettingsDialog dialog(nullptr, QStringList{Port});
        dialog.findChild<QLineEdit *>(Port)->setText(QStringLiteral("1-4"));
        dialog.saveSettings();
    }
    QCOMPARE(settings.instrumentConfig(Name)->pollPeriodPort, 3000);
    QCOMPARE(settings.instrumentConfig(Other)->pollPeriodPort, 3000);
    // The records alone would not show that polling changed, so a load frame sensor of each live
    // instrument is asked too.
    for (Instrument *instrument : InstrumentManager::instance().instruments())
        QCOMPARE(instrument->units().loadFrame->sensor(0)->pollInterval(), 3000);
}

// Changes the address range and the dump tick, clicks Ok and answers No. File, settings, client
// and sensors must all be as before.
void TestSettingsInstrumentPage::answerNoPutsDumpAndPollBack()
{
    SettingsManager &settings = SettingsManager::instance();
    settings.instrumentConfig(Name)->pollPeriodPort = 900;
    settings.instrumentConfig(Other)->pollPeriodPort = 900;
    settings.save();
    // Carries the 900 from the records into the sensors, so that records, file and sensors agree
    // before the dialog opens. The file's bytes are taken only after the save.
    InstrumentManager::instance().updatePollIntervals();
    const QByteArray before = fileBytes(settings.settingsFilePath());
    MinibusClient *client = ClientManager::instance().clientAt(0);
    QVERIFY(client);
    QVERIFY(!client->isDumpingEnabled());

    Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::No; });
    {
        SettingsDialog dialog(nullptr, QStringList{Port});
        dialog.findChild<QLineEdit *>(Port)->setText(QStringLiteral("1-2"));
        dialog.findChild<QCheckBox *>(QStringLiteral("chkDumpingEnable"))->setChecked(true);
        button(&dialog, QDialogButtonBox::Ok)->click();
    }
    // Comparing whole files catches a change to any key, not only to the two edited ones.
    QCOMPARE(fileBytes(settings.settingsFilePath()), before);
    QVERIFY(!settings.enableDumpingProtocol());
    QVERIFY(!client->isDumpingEnabled());
    QCOMPARE(settings.instrumentConfig(Name)->pollPeriodPort, 900);
    for (Instrument *instrument : InstrumentManager::instance().instruments())
        QCOMPARE(instrument->units().loadFrame->sensor(0)->pollInterval(), 900);
}

// Sets the live stepper and its configured channel apart, then expects closing the dialog to log
// the difference and move the stepper to the configured register. It changes the instrument
// itself, which init() does not restore, so a test added after it would start with the stepper at
// 12.
void TestSettingsInstrumentPage::channelCheckOnClosing()
{
    SettingsManager &settings = SettingsManager::instance();
    Instrument *instrument = InstrumentManager::instance().instrument(Name);
    LoadFrame *frame = instrument->units().loadFrame;
    frame->stepper()->setRegisterAddress(InstrumentFunction::registerFromName(QStringLiteral("ActLoad0")));
    settings.instrumentConfig(Name)->unitConfig(QStringLiteral("loadFrame"))->channels.actuator =
        QStringLiteral("ActShear0");
    // ignoreMessage must come before the action. It also makes the message compulsory: the test
    // fails if no matching line is logged.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("INSTR1@ttyPAGE1\nКаналы stepper рамы1 не совпадают, "
                                                       "текущий=ActLoad0 настроен=ActShear0"));
    {
        SettingsDialog dialog(nullptr, QStringList{Port});
        // Cancel is used on purpose: the check belongs to closing and does not depend on saving.
        button(&dialog, QDialogButtonBox::Cancel)->click();
    }
    // 12 is the address of ActShear0, the configured channel, so the configuration wins over the
    // stepper's earlier ActLoad0.
    QCOMPARE(frame->stepper()->registerAddress(), 12);

    // A name that is no register leaves the function where it is, with a log line.
    settings.instrumentConfig(Name)->unitConfig(QStringLiteral("loadFrame"))->channels.controller =
        QStringLiteral("CtrlNowhere");
    const int controller = frame->controller()->registerAddress();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("INSTR1@ttyPAGE1 channel CtrlNowhere is not a register"));
    {
        // Opened and destroyed with no button clicked. The stepper already matches its
        // configuration by now, so only the controller's warning is expected.
        SettingsDialog dialog(nullptr, QStringList{Port});
    }
    QCOMPARE(frame->controller()->registerAddress(), controller);
    // With 0 on both sides, the equality above would also hold for a controller that had no
    // register at all.
    QVERIFY(controller != 0);
}

QTEST_MAIN(TestSettingsInstrumentPage)
#include "tst_settingsinstrumentpage.moc"
