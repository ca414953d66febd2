// The access code guarding calibration, tuning and the service mode: which
// entries unlock, what a refusal and a cancel do, and that the code never
// reaches the settings files or the log.

#include "AccessCode.h"
#include "ApplicationDir.h"
#include "CalibrationDialog.h"
#include "Dialogs.h"
#include "SettingsDialog.h"
#include "SettingsManager.h"
#include "TuneDialog.h"
#include "Volumeter.h"
#include "bus/UnitRig.h"
#include "LoadFrame.h"
#include "Sensor.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The entry that matches the built-in hash. The tests also search the hash, the settings files and
// the log for it, so it should be a text that cannot turn up there by chance.
const QString TheCode = QStringLiteral("TalwenMirok");

// What the operator does at the prompt: a typed text and Ok, or Cancel.
struct Entry
{
    // When false, the prompt is answered with Cancel and the text is never copied, so a row may
    // carry the right code and still has to stay locked.
    bool confirm = true;
    QString text;
};

// Collects every program log line.
QStringList &logLines()
{
    // A Qt message handler is a plain function without a context pointer, so the lines live in a
    // static that the handler and the tests share. init() empties it before each test.
    static QStringList lines;
    return lines;
}

// Does not pass messages on to the previous handler: while a test runs, program output ends up
// only in logLines().
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    logLines() << text;
}

} // namespace

// Drives the real dialogs while a scoped responder answers their prompts in place of the operator.
// init() and cleanup() run around each test function and each data row, so every row starts with
// reset settings and an empty log. The entries table crosses three uses with five entries;
// runUse() performs one of them and reports whether it unlocked, and entries() then checks the
// recorded requests and the stored settings.
class TestAccessPrompt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void derivesTheStandardKey();
    void entries_data();
    void entries();
    void withoutPasswordsNothingIsAsked();
    void serviceModeSwitchesTheTitleSignalAndPasswords();
    void theCodeIsNeverStoredOrLogged();
    void aSitesOwnCodeReplacesTheDefault();

private:
    // Runs the use with the entry; returns whether it unlocked and what was asked.
    bool runUse(const QString &use, const Entry &entry, QList<Dialogs::Request> *asked);

    // One folder for the whole test object, not one per test, which is why cleanup() has to delete
    // the settings files itself.
    QTemporaryDir m_dir;
    QtMessageHandler m_previousHandler = nullptr;
};

void TestAccessPrompt::init()
{
    QVERIFY(m_dir.isValid());
    // The override comes before the reset, so that the reset and all later settings work happen
    // with the temporary folder in place.
    ApplicationDir::setOverride(m_dir.path());
    SettingsManager::instance().resetForTesting();
    logLines().clear();
    // Installed last, so messages from the reset itself are not collected. The returned handler is
    // kept for cleanup().
    m_previousHandler = qInstallMessageHandler(collect);
}

void TestAccessPrompt::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
    // Without this the next row could find the settings of the previous one. The results are
    // ignored because a test need not have written either file.
    QFile::remove(SettingsManager::instance().settingsFilePath());
    QFile::remove(SettingsManager::instance().backupFilePath());
}

void TestAccessPrompt::derivesTheStandardKey()
{
    // PBKDF2-HMAC-SHA-256 of "passwd" with salt "salt", one and 80000 rounds (RFC 7914, section 11).
    QCOMPARE(AccessCode::pbkdf2Sha256("passwd", "salt", 1, 32).toHex(),
             QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
    // 64 bytes are two SHA-256 blocks, so this vector also covers the block counter, which the
    // 32-byte one above does not get past its first value.
    QCOMPARE(AccessCode::pbkdf2Sha256("Password", "NaCl", 80000, 64).toHex(),
             QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                        "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
    QVERIFY(AccessCode::matches(TheCode, AccessCode::builtInHash()));
    QVERIFY(!AccessCode::builtInHash().contains(TheCode, Qt::CaseInsensitive));
    // The second field is not a number: a malformed stored hash has to be refused, not matched.
    QVERIFY(!AccessCode::matches(TheCode, QStringLiteral("pbkdf2-sha256:x:00:00")));
}

// Returns true only if the controls were locked before and open afterwards. Any use other than
// "calibration" and "tuning" takes the service mode path at the end.
bool TestAccessPrompt::runUse(const QString &use, const Entry &entry, QList<Dialogs::Request> *asked)
{
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) -> Dialogs::Button {
        // Recorded before it is answered, so cancelled prompts are listed too. Callers look only
        // at the kind, texts and echo mode of these copies, not at the input pointer, whose target
        // belongs to the dialog.
        asked->append(request);
        // Warnings and other messages are acknowledged, so the dialog can carry on after a wrong
        // entry.
        if (request.kind != Dialogs::Kind::TextInput)
            return Dialogs::Ok;
        if (!entry.confirm)
            return Dialogs::Cancel;
        *request.input = entry.text;
        return Dialogs::Ok;
    });
    // A rig starts from fresh settings: the password switch is kept across it.
    const bool passwords = SettingsManager::instance().enablePasswords();
    if (use == QLatin1String("calibration")) {
        UnitRig rig;
        SettingsManager::instance().setEnablePasswords(passwords);
        CalibrationDialog dialog(rig.units().cellVolumeter->sensor(0), rig.units().cellVolumeter, nullptr);
        auto *save = dialog.findChild<QPushButton *>(QStringLiteral("btnSave"));
        auto *zero = dialog.findChild<QPushButton *>(QStringLiteral("btnZero"));
        auto *enable = dialog.findChild<QPushButton *>(QStringLiteral("btnCalEnable"));
        // The buttons must exist and start locked. If they do not, no prompt is ever raised, and
        // entries() fails on its empty request list even in rows that expect a refusal.
        if (!save || !zero || !enable || save->isEnabled() || zero->isEnabled())
            return false;
        enable->click();
        // Unlocking also disables the enable button itself, so a granted code cannot be asked for
        // twice in one dialog.
        return save->isEnabled() && zero->isEnabled() && !enable->isEnabled();
    }
    if (use == QLatin1String("tuning")) {
        UnitRig rig;
        SettingsManager::instance().setEnablePasswords(passwords);
        TuneDialog dialog(rig.units().loadFrame->controller(), nullptr);
        auto *panel = dialog.findChild<QWidget *>(QStringLiteral("wgtTuning"));
        auto *enable = dialog.findChild<QPushButton *>(QStringLiteral("btnEnableTuning"));
        if (!panel || !enable || panel->isEnabled())
            return false;
        enable->click();
        return panel->isEnabled() && !enable->isEnabled();
    }
    SettingsDialog dialog(nullptr, QStringList());
    auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("chkServiceMode"));
    // setChecked() emits the toggle signal synchronously, so the prompt has been answered and the
    // settings changed by the time it returns.
    box->setChecked(true);
    const bool on = SettingsManager::instance().serviceMode();
    // A granted use needs both: the setting switched on and the box still ticked.
    if (on != box->isChecked())
        return false;
    return on;
}

void TestAccessPrompt::entries_data()
{
    QTest::addColumn<QString>("use");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unlocks");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("warning");

    // The warning is kept per use because the service mode's text ends with an exclamation mark
    // and the other two do not.
    const struct
    {
        const char *use, *title, *warning;
    } uses[] = {
        {"calibration", "Пароль тарировки", "Вы ввели неверный пароль"},
        {"tuning", "Пароль тюнинга", "Вы ввели неверный пароль"},
        {"service mode", "Разблокировка сервисного режима", "Вы ввели неверный пароль!"},
    };
    for (const auto &use : uses) {
        // Adds one row for the current use, named for example "tuning, padded". A warning is
        // expected only for a confirmed entry that is refused; the right code and a cancel both
        // expect none.
        const auto row = [&](const char *entry, bool confirm, const QString &text, bool unlocks) {
            QTest::addRow("%s, %s", use.use, entry)
                << QString::fromUtf8(use.use) << confirm << text << unlocks << QString::fromUtf8(use.title)
                << (confirm && !unlocks ? QString::fromUtf8(use.warning) : QString());
        };
        row("right code", true, TheCode, true);
        row("empty", true, QString(), false);
        // This row and the next require an exact match: the entry is neither case-folded nor
        // trimmed before the comparison.
        row("other case", true, QStringLiteral("talwenmirok"), false);
        row("padded", true, QStringLiteral(" TalwenMirok "), false);
        row("cancelled", false, TheCode, false);
    }
}

void TestAccessPrompt::entries()
{
    QFETCH(QString, use);
    QFETCH(bool, confirm);
    QFETCH(QString, text);
    QFETCH(bool, unlocks);
    QFETCH(QString, title);
    QFETCH(QString, warning);

    QList<Dialogs::Request> asked;
    QCOMPARE(runUse(use, Entry{confirm, text}, &asked), unlocks);

    // Has to come before the first() calls below, which are not allowed on an empty list.
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.first().kind, Dialogs::Kind::TextInput);
    QCOMPARE(asked.first().title, title);
    QCOMPARE(asked.first().text, QStringLiteral("Введите пароль:"));
    QCOMPARE(asked.first().echo, Dialogs::Echo::Password);
    QStringList warnings;
    // Skips the prompt itself. Requests of other kinds are passed over, so only warnings count for
    // the comparison below.
    for (const Dialogs::Request &request : asked.mid(1)) {
        if (request.kind == Dialogs::Kind::Warning) {
            QCOMPARE(request.title, QStringLiteral("Неверный пароль"));
            warnings << request.text;
        }
    }
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    if (use == QLatin1String("service mode")) {
        // Refused or cancelled: switched off and written so; granted: on and no passwords.
        QCOMPARE(SettingsManager::instance().serviceMode(), unlocks);
        QCOMPARE(SettingsManager::instance().enablePasswords(), !unlocks);
        // Reads the file through its own QSettings, so the check covers what was written and not
        // just the manager's value in memory.
        QSettings file(SettingsManager::instance().settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Misc/serviceMode")).toBool(), unlocks);
    }
}

void TestAccessPrompt::withoutPasswordsNothingIsAsked()
{
    SettingsManager::instance().setEnablePasswords(false);
    for (const char *use : {"calibration", "tuning"}) {
        QList<Dialogs::Request> asked;
        // The entry is a cancel: should a prompt appear after all, the use would stay locked and
        // this check would fail as well as the next one.
        QVERIFY2(runUse(QLatin1String(use), Entry{false, QString()}, &asked), use);
        QVERIFY2(asked.isEmpty(), use);
    }
}

void TestAccessPrompt::serviceModeSwitchesTheTitleSignalAndPasswords()
{
    Dialogs::ScopedResponder responder([](const Dialogs::Request &request) -> Dialogs::Button {
        // Only a text prompt carries an input to fill; other requests are simply confirmed.
        if (request.input)
            *request.input = TheCode;
        return Dialogs::Ok;
    });
    SettingsDialog dialog(nullptr, QStringList());
    // Created before the box is ticked, since a spy records only signals emitted after its
    // construction.
    QSignalSpy switched(&dialog, &SettingsDialog::serviceModeChanged);
    auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("chkServiceMode"));
    box->setChecked(true);
    QCOMPARE(switched.count(), 1);
    QCOMPARE(switched.at(0).at(0).toBool(), true);
    QSettings file(SettingsManager::instance().settingsFilePath(), QSettings::IniFormat);
    // Compared as a string, to pin the exact text in the file and not just something that converts
    // to true.
    QCOMPARE(file.value(QStringLiteral("Misc/serviceMode")).toString(), QStringLiteral("true"));
    QVERIFY(!SettingsManager::instance().enablePasswords());

    // Ticking again while on asks nothing; unticking never asks and switches off.
    box->setChecked(false);
    QCOMPARE(switched.count(), 2);
    QCOMPARE(switched.at(1).at(0).toBool(), false);
    QVERIFY(!SettingsManager::instance().serviceMode());
    // Leaving the service mode brings the password prompts back, the reverse of what ticking did.
    QVERIFY(SettingsManager::instance().enablePasswords());
}

void TestAccessPrompt::theCodeIsNeverStoredOrLogged()
{
    // A wrong entry first, then the code.
    const QString wrongEntry = QStringLiteral("Wrong-Entry-42");
    int prompts = 0;
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) -> Dialogs::Button {
        // The counter goes up only for text prompts, not for the warning between them: the first
        // prompt gets the wrong entry, every later one the code.
        if (request.input)
            *request.input = prompts++ == 0 ? wrongEntry : TheCode;
        return Dialogs::Ok;
    });
    {
        SettingsDialog dialog(nullptr, QStringList());
        dialog.findChild<QCheckBox *>(QStringLiteral("chkServiceMode"))->setChecked(true);
        // The refusal must also have unticked the box: setChecked(true) on a box that is already
        // ticked emits nothing, and the second prompt would never come.
        QVERIFY(!SettingsManager::instance().serviceMode());
        dialog.findChild<QCheckBox *>(QStringLiteral("chkServiceMode"))->setChecked(true);
        dialog.findChild<QCheckBox *>(QStringLiteral("chkServiceMode"))->setChecked(false);
        dialog.findChild<QCheckBox *>(QStringLiteral("chkServiceMode"))->setChecked(true);
        dialog.saveSettings();
    }
    for (const QString &path : {SettingsManager::instance().settingsFilePath(), SettingsManager::instance().backupFilePath()}) {
        QFile file(path);
        // Both files must exist after the save, the backup included.
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray content = file.readAll();
        // Both sides are lowercased, so a copy of the code in another case is found too.
        QVERIFY2(!content.toLower().contains(TheCode.toLower().toUtf8()), qPrintable(path));
        QVERIFY2(!content.contains(wrongEntry.toUtf8()), qPrintable(path));
        QVERIFY2(!content.contains("accessCode"), qPrintable(path)); // nothing written by a save
    }
    // Without any collected line the loop below would pass without checking anything.
    QVERIFY(!logLines().isEmpty());
    for (const QString &line : logLines()) {
        QVERIFY2(!line.contains(TheCode, Qt::CaseInsensitive), qPrintable(line));
        QVERIFY2(!line.contains(wrongEntry), qPrintable(line));
    }
}

void TestAccessPrompt::aSitesOwnCodeReplacesTheDefault()
{
    const QString own = QStringLiteral("Пароль площадки 7");
    // The fixed salt makes the hash the same on every run, and 1000 rounds keep the derivation
    // quick.
    const QString hash = AccessCode::makeHash(own, QByteArray::fromHex("00112233445566778899aabbccddeeff"), 1000);
    {
        // The block matters: QSettings writes its pending changes when destroyed, so the hash is
        // in the file before load() reads it.
        QSettings file(SettingsManager::instance().settingsFilePath(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Misc/accessCodeHash"), hash);
    }
    QVERIFY(SettingsManager::instance().load());
    QCOMPARE(SettingsManager::instance().accessCodeHash(), hash);
    QVERIFY(AccessCode::isGranted(own));
    // The site's hash takes the place of the built-in one; the two are not accepted side by side.
    QVERIFY(!AccessCode::isGranted(TheCode));

    // A save keeps the site's hash in the file.
    QCOMPARE(int(SettingsManager::instance().save()) != 0, true);
    QSettings file(SettingsManager::instance().settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Misc/accessCodeHash")).toString(), hash);
}

QTEST_MAIN(TestAccessPrompt)
#include "tst_accessprompt.moc"
