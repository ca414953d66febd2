// The settings dialog without instruments: every global key from its widget to
// "settings.ini" and back, the save question, the port rows and their poll
// periods, the reducer table, the model groups and defaults, the wheel filter.

#include "ApplicationDir.h"
#include "Dialogs.h"
#include "FormValues.h"
#include "SettingsDialog.h"
#include "SettingsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <unistd.h>

namespace {

using FormValues::button;
using FormValues::fileBytes;

// Takes write permission from a file or folder for as long as it lives. A
// process run as root writes regardless of permissions: it acts as "nobody"
// meanwhile, as an operator's program would.
class ReadOnlyScope
{
public:
    // Reads the current modes before changing them, so that the destructor can put them back.
    // Members initialise in declaration order, so m_folder is known by the time its own
    // permissions are read. For a folder target m_folder stays empty and the second permission set
    // is unused.
    ReadOnlyScope(const QString &path, bool isFolder)
        : m_path(path)
        , m_folder(isFolder ? QString() : QFileInfo(path).absolutePath())
        , m_permissions(QFile::permissions(path))
        , m_folderPermissions(isFolder ? QFile::Permissions() : QFile::permissions(m_folder))
    {
        // The two masks are combined below. Every read mask carries the execute bits too, because
        // a folder without them can't be entered and even reading the files in it would fail.
        const QFile::Permissions write = QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther;
        if (isFolder) {
            // Without write permission on the folder, no file in it can be created, renamed or
            // removed, which also defeats a save that writes a new file and renames it into place.
            QFile::setPermissions(path, readable);
        } else {
            // Only the file is read-only: its folder takes new files from anybody.
            QFile::setPermissions(m_folder, readable | write);
            // Only the write bits go, so the program can still read the file back after its save
            // has failed.
            QFile::setPermissions(path, m_permissions & ~write);
        }
        // Comes last, since "nobody" may not change the modes of files owned by root. Only the
        // effective user changes; the real one stays root, which is what lets the destructor
        // switch back.
        if (geteuid() == 0)
            m_droppedRoot = seteuid(65534) == 0;
    }
    ~ReadOnlyScope()
    {
        // Root has to be regained before the modes are restored, for the same ownership reason. If
        // that fails the process is ended, as all later tests would otherwise run as the wrong
        // user.
        if (m_droppedRoot && seteuid(0) != 0)
            qFatal("cannot become root again");
        QFile::setPermissions(m_path, m_permissions);
        // An empty m_folder marks the folder case, where m_path was the only thing changed.
        if (!m_folder.isEmpty())
            QFile::setPermissions(m_folder, m_folderPermissions);
    }
    // A copy would restore the modes and the user a second time, possibly while the first scope is
    // still meant to hold.
    ReadOnlyScope(const ReadOnlyScope &) = delete;
    ReadOnlyScope &operator=(const ReadOnlyScope &) = delete;

private:
    QString m_path;
    // The folder around a read-only file; empty when the target is itself a folder.
    QString m_folder;
    QFile::Permissions m_permissions;
    QFile::Permissions m_folderPermissions;
    // Set only when the switch away from root succeeded, so a run as an ordinary user never tries
    // to become root.
    bool m_droppedRoot = false;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with a "_data" twin once per row of that
// twin. init() and cleanup() run around every row, so each row begins with freshly written
// settings. Most tests install a Dialogs::ScopedResponder, which answers the dialog's questions in
// place of a user and lets the test check what was asked.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void globalKeysRoundTrip_data();
    void globalKeysRoundTrip();
    void applyStaysOkAndCancelClose();
    void cancelAndNoLeaveTheFile();
    void anUnchangedSaveAsksNothing();
    void anUnwritableFileKeepsTheDialogOpen_data();
    void anUnwritableFileKeepsTheDialogOpen();
    void pathPickersUseNativeSeparators();
    void wheelIsSwallowedExceptOnPortRows();
    void portDisplay_data();
    void portDisplay();
    void portAddressValidator_data();
    void portAddressValidator();
    void absentPortTextsSurvive();
    void reducerTable();
    void modelGroups_data();
    void modelGroups();
    void resetToModelDefaults();
    void stepDistanceNeverZero();

private:
    // One folder for the whole run, so files left by one test are still there when the next
    // begins; init() removes them.
    QTemporaryDir m_dir;
};

// Puts the settings into a known state before every row. The application folder is redirected
// first, so that the manager is reset and asked for its paths with the temporary folder already in
// force.
void TestSettingsDialog::init()
{
    QVERIFY(m_dir.isValid());
    ApplicationDir::setOverride(m_dir.path());
    SettingsManager::instance().resetForTesting();
    // The results are ignored on purpose: before the first test there is nothing to remove, and
    // remove() then just returns false.
    QFile::remove(SettingsManager::instance().settingsFilePath());
    QFile::remove(SettingsManager::instance().backupFilePath());
    // A first save: the file and its backup exist from here on.
    SettingsManager::instance().save();
}

void TestSettingsDialog::cleanup()
{
    // The manager is a singleton shared by all tests, so values set in one must not reach the
    // next.
    SettingsManager::instance().resetForTesting();
}

// Each row names a widget, the value to put in it, the key it should be stored under and the text
// expected for that key in the file.
void TestSettingsDialog::globalKeysRoundTrip_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fileText");

    // The widget's name doubles as the row's name, so a failure points straight to the widget. The
    // file text is decoded as UTF-8 because one of the paths holds Cyrillic letters.
    const auto row = [](const char *widget, const QVariant &value, const char *key, const char *fileText) {
        QTest::newRow(widget) << QString::fromLatin1(widget) << value << QString::fromLatin1(key)
                              << QString::fromUtf8(fileText);
    };
    row("spinPollPeriod", 2500, "Network/pollPeriod", "2500"); // in service mode: stored as typed
    row("spinTimeout", 400, "Network/timeout", "400");
    row("spinTimeoutCount", 7, "Network/timeoutCountKey", "7");
    row("chkEnableAvoidIdenticalRequest", true, "Network/avoidIdenticalRequestKey", "true");
    row("chkEnableAutoStart", false, "Network/enableAutoStart", "false");
    row("chkEnableIdleRestore", true, "Network/enableIdleRestore", "true");
    row("spinIdleRestoreTime", 45, "Network/idleRestoreTime", "45");
    row("chkDigitSeparate", false, "Paths/digitSeparate", "false");
    row("editDataSavePath", QStringLiteral("/data/протоколы"), "Paths/testDataPath", "/data/протоколы");
    row("editDatabasePath", QStringLiteral("/data/base.db"), "Paths/dataBasePath", "/data/base.db");
    row("editArchivePath", QStringLiteral("/data/archive"), "Paths/archivePath", "/data/archive");
    row("editReportPath", QStringLiteral("/data/reports"), "Paths/reportPath", "/data/reports");
    row("editTemplatePath", QStringLiteral("/data/templates"), "Paths/templatePath", "/data/templates");
    row("editRestorePath", QStringLiteral("/data/restore"), "Paths/restorePath", "/data/restore");
    row("chkSpecimenChange", false, "Experiment/specimenChange", "false");
    row("chkEnableSensorReadAll", true, "Experiment/enableReadAllSensors", "true");
    // 0.125, like 3.5 and 1.25 below, is exact in binary, so the value survives the trip through
    // text and compares equal without a tolerance.
    row("spinDiffStepDeformKinematic", 0.125, "Experiment/diffStepDeformKinematic", "0.125");
    row("spinMaxCriterionCount", 5, "Experiment/maxCritetionCount", "5");
    row("chkEnableTips", false, "Misc/enableTips", "false");
    row("chkDumpingEnable", true, "Misc/enableDumpingProtocol", "true");
    row("chkHelpDebugFilter", true, "Misc/enableDebugFilter", "true");
    row("spinRangePressure", 3.5, "Misc/rangePressureVolumeter", "3.5");
    row("spinRangeForce", 1.25, "Misc/rangeForceLoadFrame", "1.25");
}

// Follows one value the whole way round: set in a widget, saved with OK, read from the file by
// key, loaded into a reset manager and shown by a second dialog. A key that is written but not
// read, or the reverse, fails at one of the two comparisons.
void TestSettingsDialog::globalKeysRoundTrip()
{
    QFETCH(QString, widget);
    QFETCH(QVariant, value);
    QFETCH(QString, key);
    QFETCH(QString, fileText);

    SettingsManager &settings = SettingsManager::instance();
    settings.setServiceMode(true);
    settings.save();
    int questions = 0;
    // Agrees to whatever is asked: Yes where that is offered, as in the overwrite question, and
    // otherwise Ok, as in a plain message.
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) -> Dialogs::Button {
        ++questions;
        return request.buttons.contains(Dialogs::Yes) ? Dialogs::Yes : Dialogs::Ok;
    });
    {
        // The inner block destroys this dialog before the file is examined, so nothing checked
        // below comes from its widgets.
        SettingsDialog dialog(nullptr, QStringList());
        QWidget *edited = dialog.findChild<QWidget *>(widget);
        QVERIFY(edited);
        FormValues::set(edited, value);
        button(&dialog, QDialogButtonBox::Ok)->click();
    }
    // The test opens the file with its own QSettings, so the key and its text are checked without
    // going through the manager's getters.
    QSettings file(settings.settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(key).toString(), fileText);

    // Resetting before load() drops the value held in memory; what the second dialog shows must
    // then have come from the load.
    settings.resetForTesting();
    QVERIFY(settings.load());
    SettingsDialog fresh(nullptr, QStringList());
    QCOMPARE(FormValues::value(fresh.findChild<QWidget *>(widget)), value);
}

// Takes one dialog through its three buttons. Apply stores the edit and leaves the window open,
// while Cancel and OK both close it.
void TestSettingsDialog::applyStaysOkAndCancelClose()
{
    Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::Yes; });
    SettingsDialog dialog(nullptr, QStringList());
    dialog.show();
    dialog.findChild<QSpinBox *>(QStringLiteral("spinTimeout"))->setValue(321);
    button(&dialog, QDialogButtonBox::Apply)->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(SettingsManager::instance().timeout(), 321);
    button(&dialog, QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog.isVisible());
    dialog.show();
    // By now the edit has already been stored by Apply, so this also covers OK with nothing new to
    // save.
    button(&dialog, QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog.isVisible());
}

// Tries the two ways of abandoning an edit, comparing the file byte for byte with its state
// beforehand. Cancel must not even ask; OK asks once, and the answer No must leave both the file
// and the manager's timeout as they were.
void TestSettingsDialog::cancelAndNoLeaveTheFile()
{
    SettingsManager &settings = SettingsManager::instance();
    const QByteArray before = fileBytes(settings.settingsFilePath());
    QVERIFY(!before.isEmpty());
    QList<Dialogs::Request> asked;
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) {
        asked << request;
        return Dialogs::No;
    });
    {
        SettingsDialog dialog(nullptr, QStringList());
        dialog.findChild<QSpinBox *>(QStringLiteral("spinTimeout"))->setValue(777);
        button(&dialog, QDialogButtonBox::Cancel)->click();
    }
    // Checked before the second dialog opens, so that a question or a write caused by Cancel can't
    // be mistaken for one caused by OK.
    QCOMPARE(fileBytes(settings.settingsFilePath()), before);
    QVERIFY(asked.isEmpty());

    {
        SettingsDialog dialog(nullptr, QStringList());
        dialog.findChild<QSpinBox *>(QStringLiteral("spinTimeout"))->setValue(777);
        button(&dialog, QDialogButtonBox::Ok)->click();
    }
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Сохранение"));
    QCOMPARE(asked[0].text, QStringLiteral("Желаете перезаписать изменения?"));
    // With No as the default button, pressing Enter by reflex keeps the old settings.
    QCOMPARE(asked[0].defaultButton, Dialogs::Button(Dialogs::No));
    QCOMPARE(fileBytes(settings.settingsFilePath()), before);
    QCOMPARE(settings.timeout(), 250); // as read back from the restored file
}

// Saves twice without an edit. The second call shows that the first didn't itself leave a
// difference that would bring up the question.
void TestSettingsDialog::anUnchangedSaveAsksNothing()
{
    int asked = 0;
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &) {
        ++asked;
        return Dialogs::Yes;
    });
    SettingsDialog dialog(nullptr, QStringList());
    dialog.saveSettings();
    dialog.saveSettings();
    QCOMPARE(asked, 0);
}

void TestSettingsDialog::anUnwritableFileKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only folder") << true;
}

// Tries to save an edit while the file or its folder is read-only, then again once it is writable.
// The failed attempt must cost nothing: file, backup and typed value all stay, and the dialog
// remains open for another try.
void TestSettingsDialog::anUnwritableFileKeepsTheDialogOpen()
{
    QFETCH(bool, folder);
    SettingsManager &settings = SettingsManager::instance();
    // A backup that differs from the file, as after any earlier changed save.
    settings.setTimeout(300);
    QCOMPARE(settings.save(), SettingsManager::SaveResult::Changed);
    const QString path = settings.settingsFilePath();
    const QByteArray file = fileBytes(path);
    const QByteArray backup = fileBytes(settings.backupFilePath());
    // A precondition for the checks below: were the two files equal, a backup wrongly copied over
    // the file, or the file over its backup, would go unnoticed.
    QVERIFY(file != backup);

    QList<Dialogs::Request> asked;
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) -> Dialogs::Button {
        asked << request;
        return request.buttons.contains(Dialogs::Yes) ? Dialogs::Yes : Dialogs::Ok;
    });
    SettingsDialog dialog(nullptr, QStringList());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *timeout = dialog.findChild<QSpinBox *>(QStringLiteral("spinTimeout"));
    timeout->setValue(777);
    {
        // Covers the click alone. The checks that follow run after the scope has ended, with the
        // permissions and the user restored, so they can read both files.
        ReadOnlyScope readOnly(folder ? m_dir.path() : path, folder);
        QTest::mouseClick(button(&dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    }
    // Exactly one message is expected, the error naming the file; the overwrite question must not
    // appear for a save that can't be done.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, Dialogs::Kind::Critical);
    QVERIFY2(asked[0].text.contains(QDir::toNativeSeparators(path)), qPrintable(asked[0].text));
    QVERIFY(dialog.isVisible());
    QCOMPARE(timeout->value(), 777);
    QCOMPARE(fileBytes(path), file);
    QCOMPARE(fileBytes(settings.backupFilePath()), backup);
    // The program goes on with what the file says.
    QCOMPARE(settings.timeout(), 300);

    // Writable again: the same edits are saved.
    asked.clear();
    // Nothing is typed again: the 777 stored here is the value the dialog kept through the failed
    // attempt.
    QTest::mouseClick(button(&dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(settings.timeout(), 777);
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Network/timeout")).toInt(), 777);
}

// The responder captures the answer by reference, so one responder serves both pickers: a path
// stands for a choice, an empty string for a cancelled picker.
void TestSettingsDialog::pathPickersUseNativeSeparators()
{
    QList<Dialogs::Request> asked;
    QString answer = QStringLiteral("/data/base.db");
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) -> Dialogs::Button {
        asked << request;
        if (answer.isEmpty())
            return Dialogs::Cancel;
        *request.input = answer;
        return Dialogs::Ok;
    });
    SettingsDialog dialog(nullptr, QStringList());
    auto *database = dialog.findChild<QLineEdit *>(QStringLiteral("editDatabasePath"));
    database->setText(QStringLiteral("/old"));
    // Calls the button's slot by name. Dialog and test share a thread, so the call is direct and
    // the picker has been answered when it returns.
    QMetaObject::invokeMethod(&dialog, "on_btnSetDatabasePath_clicked");
    QCOMPARE(asked.last().kind, Dialogs::Kind::OpenFile);
    QCOMPARE(database->text(), QDir::toNativeSeparators(answer));

    auto *restore = dialog.findChild<QLineEdit *>(QStringLiteral("editRestorePath"));
    restore->setText(QStringLiteral("/start"));
    answer.clear();
    QMetaObject::invokeMethod(&dialog, "on_btnSetRestorePath_clicked");
    QCOMPARE(asked.last().kind, Dialogs::Kind::Directory);
    QCOMPARE(restore->text(), QStringLiteral("/start")); // cancelled: unchanged
}

// The wheel must not change a value by accident, neither in the dialog's fields nor in those of
// its parent window. The spin boxes in the port rows are the exception.
void TestSettingsDialog::wheelIsSwallowedExceptOnPortRows()
{
    QWidget mainWindow;
    // Created before the dialog, with a focus policy that accepts the wheel, so that the change to
    // StrongFocus checked below is the dialog's doing.
    auto *ownBox = new QSpinBox(&mainWindow);
    ownBox->setFocusPolicy(Qt::WheelFocus);
    auto *dialog = new SettingsDialog(&mainWindow, {QStringLiteral("COM3")});
    const auto wheel = [](QWidget *target) {
        // An angle delta of 120 is one notch of an ordinary wheel. sendEvent() delivers it at
        // once, straight to the widget, so neither focus nor pointer position matters.
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        return QCoreApplication::sendEvent(target, &event);
    };
    auto *timeout = dialog->findChild<QSpinBox *>(QStringLiteral("spinTimeout"));
    const int before = timeout->value();
    wheel(timeout);
    QCOMPARE(timeout->value(), before);
    QCOMPARE(ownBox->focusPolicy(), Qt::StrongFocus);
    ownBox->setValue(5);
    wheel(ownBox);
    QCOMPARE(ownBox->value(), 5);

    // A row's address field and its period box both carry the port's name as object name, so they
    // are told apart by the type asked for.
    auto *portSpin = dialog->findChild<QSpinBox *>(QStringLiteral("COM3"));
    QVERIFY(portSpin);
    wheel(portSpin);
    QCOMPARE(portSpin->value(), 100); // one wheel step of 100
    // Deleting a child takes it off its parent's list, so mainWindow won't delete it again. Had a
    // check returned early, the parent would have deleted it.
    delete dialog;
}

// All the expected periods fit 600 ms per distinct address, rounded up to a whole second: 3
// addresses give 1800, so 2000 ms; 5 give exactly 3000; 6 give 3600, so 4000; 32 give 19200, so
// 20000. No address gives 0.
void TestSettingsDialog::portDisplay_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QList<int>>("periods");

    QTest::newRow("range and empty") << QStringList{"COM3", "COM4"} << QStringList{"1-3", ""}
                                     << "COM3:\t 1 2 3 \t2000ms\nCOM4:\t \t0ms\n" << QList<int>{2000, 0};
    // Lines are sorted by port name as text, so COM10 precedes COM3. The periods column stays in
    // the order of the ports column.
    QTest::newRow("key order") << QStringList{"COM3", "COM10"} << QStringList{"1", "2"}
                               << "COM10:\t 2 \t1000ms\nCOM3:\t 1 \t1000ms\n" << QList<int>{1000, 1000};
    QTest::newRow("1, 5, 6, 32 addresses") << QStringList{"A", "B", "C", "D"}
                                           << QStringList{"1", "1-5", "1-6", "1-32"}
                                           << "A:\t 1 \t1000ms\nB:\t 1 2 3 4 5 \t3000ms\n"
                                              "C:\t 1 2 3 4 5 6 \t4000ms\n"
                                              "D:\t 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 "
                                              "27 28 29 30 31 32 \t20000ms\n"
                                           << QList<int>{1000, 3000, 4000, 20000};
    // "5-2" is read as 2 to 5, the open "7-" as 7 alone, and in "1,1,2" the repeated 1 counts
    // once, which leaves two addresses and 2000 ms.
    QTest::newRow("reversed, single, repeated") << QStringList{"P1", "P2", "P3"} << QStringList{"5-2", "7-", "1,1,2"}
                                                << "P1:\t 2 3 4 5 \t3000ms\nP2:\t 7 \t1000ms\nP3:\t 1 2 \t2000ms\n"
                                                << QList<int>{3000, 1000, 2000};
}

void TestSettingsDialog::portDisplay()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, texts);
    QFETCH(QString, display);
    QFETCH(QList<int>, periods);

    // These three names are added to every row's ports and must get no address field; the exact
    // comparison of the label also proves that they add no line to it.
    SettingsDialog dialog(nullptr, ports + QStringList{"ttyS0", "COM1", "NULL_1"});
    for (const QString &skipped : {"ttyS0", "COM1", "NULL_1"})
        QVERIFY(!dialog.findChild<QLineEdit *>(skipped));
    // The label and the period boxes must follow each change of text immediately, as nothing is
    // saved or confirmed here.
    for (int i = 0; i < ports.size(); ++i)
        dialog.findChild<QLineEdit *>(ports[i])->setText(texts[i]);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lblDisplayInstrs"))->text(), display);
    for (int i = 0; i < ports.size(); ++i)
        QCOMPARE(dialog.findChild<QSpinBox *>(ports[i])->value(), periods[i]);
}

// A refused character is dropped and typing goes on: in "1,,2" the second comma is lost and the 2
// still lands, giving "1,2".
void TestSettingsDialog::portAddressValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("numbers and separators") << "1-3,10,7-" << "1-3,10,7-";
    QTest::newRow("letter") << "1,a" << "1,";
    QTest::newRow("space") << "1, 2" << "1,2";
    QTest::newRow("third figure") << "123" << "12";
    QTest::newRow("two separators") << "1,,2" << "1,2";
    QTest::newRow("separator first") << ",1" << "1";
}

void TestSettingsDialog::portAddressValidator()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    SettingsDialog dialog(nullptr, {QStringLiteral("COM3")});
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("COM3"));
    // Sends the characters one key at a time, so each is judged against the text accepted so far,
    // as with a real user.
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
}

// Stored addresses of ports without a row must survive a save. ttyUSB90 isn't among the ports
// passed in, and COM1 is passed but gets no row, so neither has a field that could supply its
// text.
void TestSettingsDialog::absentPortTextsSurvive()
{
    SettingsManager &settings = SettingsManager::instance();
    settings.setAddresses({{"ttyUSB90", "1-3"}, {"COM1", "4"}});
    Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::Yes; });
    SettingsDialog dialog(nullptr, {QStringLiteral("COM5"), QStringLiteral("COM1")});
    dialog.findChild<QLineEdit *>(QStringLiteral("COM5"))->setText(QStringLiteral("2"));
    dialog.saveSettings();
    const QVariantMap expected{{"ttyUSB90", "1-3"}, {"COM1", "4"}, {"COM5", "2"}};
    QCOMPARE(settings.addresses(), expected);
    QSettings file(settings.settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Network/addresses")).toMap().value("ttyUSB90").toString(),
             QStringLiteral("1-3"));
}

// Choosing a reducer fills in step distance and top speed. The entries are in text order, which
// puts "1:100" before "1:20", with the empty "no reducer" entry first.
void TestSettingsDialog::reducerTable()
{
    SettingsDialog dialog(nullptr, QStringList());
    auto *box = dialog.findChild<QComboBox *>(QStringLiteral("cmbLoadFrameReducer"));
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    QCOMPARE(entries, (QStringList{"", "1:10", "1:100", "1:20", "1:250", "1:40", "1:5", "1:50", "1:80"}));

    auto *step = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("spinLoadFrameStepDistance"));
    auto *speed = dialog.findChild<QSpinBox *>(QStringLiteral("spinLoadFrameMaxSpeed"));
    box->setCurrentText(QStringLiteral("1:80"));
    // Comparing the shown text checks the five decimals as well and avoids comparing rounded
    // doubles.
    QCOMPARE(step->text(), QStringLiteral("0.03905"));
    QCOMPARE(speed->value(), 24);
    box->setCurrentText(QStringLiteral("1:250"));
    QCOMPARE(step->text(), QStringLiteral("0.02490"));
    QCOMPARE(speed->value(), 21);
    box->setCurrentText(QString());
    QCOMPARE(step->text(), QStringLiteral("1.00000"));
    QCOMPARE(speed->value(), 0);

    // ignoreMessage() must come before the call, and it also fails the test if the message never
    // appears. An unknown ratio gives a step of 1 µm and a speed of 1, whereas the empty entry
    // above gives a speed of 0.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getStepDistance.*нет такого редуктора 1:3"));
    QCOMPARE(SettingsDialog::getStepDistance(QStringLiteral("1:3")).toMicrometers(), 1.0);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getMaxSpeed.*нет такого редуктора 1:3"));
    QCOMPARE(SettingsDialog::getMaxSpeed(QStringLiteral("1:3")), 1);
}

// The model is the index in the combo box. The group names must be listed in the order in which
// the test's loop visits them, since the joined text is compared.
void TestSettingsDialog::modelGroups_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << 0 << "grpLoadFrame";
    QTest::newRow("5") << 5 << "grpLoadFrame grpShearDevice";
    QTest::newRow("6") << 6 << "grpLoadFrame grpShearDevice grpVolumeter1 grpVolumeter2";
    QTest::newRow("9") << 9 << "grpLoadFrame grpVolumeter1";
    QTest::newRow("13") << 13 << "grpLoadFrame grpVolumeter1 grpVolumeter2";
}

void TestSettingsDialog::modelGroups()
{
    QFETCH(int, model);
    QFETCH(QString, shown);
    SettingsDialog dialog(nullptr, QStringList());
    dialog.findChild<QComboBox *>(QStringLiteral("cmbInstrumentType"))->setCurrentIndex(model);
    QStringList visible;
    for (const char *group : {"grpLoadFrame", "grpShearDevice", "grpVolumeter1", "grpVolumeter2"}) {
        // The dialog is never shown, so isVisible() would be false for every group; isHidden()
        // tells whether a group was hidden explicitly.
        if (!dialog.findChild<QGroupBox *>(QLatin1String(group))->isHidden())
            visible << QLatin1String(group);
    }
    QCOMPARE(visible.join(' '), shown);
    QVERIFY(!dialog.findChild<QGroupBox *>(QStringLiteral("grpChamberSettings"))->isHidden());
}

// Checks the guarded reset: the tick arms the button, the click writes the model's defaults into
// the widgets, and the button is disarmed again.
void TestSettingsDialog::resetToModelDefaults()
{
    SettingsDialog dialog(nullptr, QStringList());
    const auto value = [&](const char *name) { return FormValues::value(dialog.findChild<QWidget *>(QLatin1String(name))); };
    auto *model = dialog.findChild<QComboBox *>(QStringLiteral("cmbInstrumentType"));
    auto *tick = dialog.findChild<QCheckBox *>(QStringLiteral("chkClearSettings"));
    auto *reset = dialog.findChild<QPushButton *>(QStringLiteral("btnClearSettings"));
    // Without instruments the page is disabled; the reset works on its widgets alike.
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("tabInstrument"))->isEnabled());
    // A button on a disabled page is itself disabled and click() would do nothing. With the page
    // enabled, the next check shows that the missing tick alone still blocks the button.
    dialog.findChild<QWidget *>(QStringLiteral("tabInstrument"))->setEnabled(true);
    QVERIFY(!reset->isEnabled());

    model->setCurrentIndex(13);
    tick->setChecked(true);
    QVERIFY(reset->isEnabled());
    reset->click();
    QVERIFY(!reset->isEnabled());
    QCOMPARE(value("spinLoadFrameFriction").toInt(), 500);
    QCOMPARE(value("spinLoadFrameScaling").toDouble(), 30.0);
    QCOMPARE(value("spinLoadFrameSpeed").toDouble(), 3.0);
    QCOMPARE(value("spinLoadFrameMaxForce").toDouble(), 240000.0);
    // The reducer and the speed of 21 below belong together: it is the same pair that
    // reducerTable() expects for "1:250".
    QCOMPARE(value("cmbLoadFrameReducer").toString(), QStringLiteral("1:250"));
    QCOMPARE(value("spinLoadFrameMaxSpeed").toInt(), 21);
    QCOMPARE(value("spinVolumeter1MaxPressure").toDouble(), 15000000.0);
    QCOMPARE(value("spinVolumeter2MaxPressure").toDouble(), 15000000.0);
    QCOMPARE(value("spinVolumeter1Distance").toDouble(), 250.0);
    QCOMPARE(value("spinVolumeter2Distance").toDouble(), 250.0);
    QCOMPARE(value("cmbShearDeviceReducer").toString(), QString());
    QCOMPARE(value("cmbShearDeviceActLoad").toString(), QStringLiteral("ActShear0"));
    QCOMPARE(value("cmbChamberType").toString(), QStringLiteral("Камера тип А"));

    // Model 12 writes what model 8 writes.
    const QStringList fields{"spinLoadFrameFriction", "spinLoadFrameScaling", "spinLoadFrameMaxForce",
                             "spinLoadFrameDistance", "cmbLoadFrameReducer", "spinChamberPistonDiameter",
                             "cmbChamberType", "spinLoadFrameStepDistance"};
    // Both lists are filled in the order of the fields, so they compare position by position.
    QVariantList of8, of12;
    for (int m : {8, 12}) {
        model->setCurrentIndex(m);
        // Needed on each pass, because the previous reset left the button disabled.
        tick->setChecked(true);
        reset->click();
        for (const QString &field : fields)
            (m == 8 ? of8 : of12) << value(field.toLatin1().constData());
    }
    QCOMPARE(of12, of8);
}

void TestSettingsDialog::stepDistanceNeverZero()
{
    SettingsDialog dialog(nullptr, QStringList());
    auto *step = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("spinLoadFrameStepDistance"));
    // Zero must be raised to the smallest value that five decimals can show, 0.00001.
    step->setValue(0.0);
    QVERIFY(step->value() > 0.0);
    QCOMPARE(step->text(), QStringLiteral("0.00001"));
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
