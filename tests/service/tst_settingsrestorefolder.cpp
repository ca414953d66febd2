// The restore folder changed in the settings dialog while a test runs: the
// change waits for the tests to end, the operator is told, and a restart
// before then still finds the running test's record; with no test running
// the change is made at once.

#include "ClientManager.h"
#include "Dialogs.h"
#include "DiscoveryRig.h"
#include "ExperimentManager.h"
#include "FormValues.h"
#include "Instrument.h"
#include "InstrumentManager.h"
#include "RestoreFileWriter.h"
#include "RestoreFolder.h"
#include "RestoreSamples.h"
#include "SettingsDialog.h"
#include "SettingsManager.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Port = QStringLiteral("ttyS77");
const QString Name = QStringLiteral("INSTR1@ttyS77");

QString fileRestorePath()
{
    QSettings file(SettingsManager::instance().settingsFilePath(), QSettings::IniFormat);
    return file.value(QStringLiteral("Paths/restorePath")).toString();
}

} // namespace

class TestSettingsRestoreFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void changeDuringATestWaitsForItsEnd();
    void changeWithNoTestIsMadeAtOnce();

private:
    // The operator types `folder` into the dialog's restore folder and
    // clicks Ok; the boxes shown meanwhile.
    QList<Dialogs::Request> changeInDialog(const QString &folder);
    QString folder(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
};

void TestSettingsRestoreFolder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    ClientManager::instance().setPortNameSource([] { return QStringList{Port}; });
    ClientManager::instance().scan();
    InstrumentManager::instance().addInstrument(Name);
    QVERIFY(InstrumentManager::instance().instrument(Name));
}

void TestSettingsRestoreFolder::init()
{
    SettingsManager &settings = SettingsManager::instance();
    settings.resetForTesting();
    QFile::remove(settings.settingsFilePath());
    QFile::remove(settings.backupFilePath());
    for (const char *name : {"old", "new"})
        QVERIFY(QDir(folder(name)).removeRecursively() && QDir().mkpath(folder(name)));
    settings.setServiceMode(true); // the poll period as typed: no question from setPollPeriod
    settings.setRestorePath(folder("old"));
    QVERIFY(settings.save() != SettingsManager::SaveResult::Failed);
}

void TestSettingsRestoreFolder::cleanupTestCase()
{
    if (Instrument *instrument = InstrumentManager::instance().instrument(Name))
        instrument->setState(Instrument::Ready);
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
}

QList<Dialogs::Request> TestSettingsRestoreFolder::changeInDialog(const QString &path)
{
    QList<Dialogs::Request> boxes;
    Dialogs::ScopedResponder responder([&boxes](const Dialogs::Request &request) {
        boxes << request;
        return Dialogs::Yes;
    });
    SettingsDialog dialog(nullptr, QStringList{Port});
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("editRestorePath"));
    edit->selectAll();
    QTest::keyClicks(edit, path);
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Questions about the changed file are not this test's.
    QList<Dialogs::Request> told;
    for (const Dialogs::Request &box : qAsConst(boxes)) {
        if (box.kind != Dialogs::Kind::Question)
            told << box;
    }
    return told;
}

// A test runs on the instrument with its record in the old folder; the
// operator picks another folder. The setting and "settings.ini" keep the old
// one, the operator reads where the records stay and when the new folder
// begins, and the dialog opened again shows the new one. A crash now: the
// restart reads "settings.ini" and scans, and the test is found. Once the
// test ends, the new folder is set and saved.
void TestSettingsRestoreFolder::changeDuringATestWaitsForItsEnd()
{
    Instrument *instrument = InstrumentManager::instance().instrument(Name);
    RestoreSamples::Experiment r = RestoreSamples::singleRecord(ExperimentType::CompressionStatic, 2, 0, 2, Name);
    const QByteArray companion =
        RestoreFileWriter::companionHead(int(ExperimentType::CompressionStatic)) + "</ExperimentTemplate>";
    QVERIFY(RestoreFileWriter::write(folder("old"), r.fileName, RestoreFileWriter::singleDocument(r),
                                     {{r.templateName, companion}}));
    delete r.specimen;
    instrument->setState(Instrument::Running);

    const QList<Dialogs::Request> told = changeInDialog(folder("new"));
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().kind, Dialogs::Kind::Information);
    QCOMPARE(told.first().title, QStringLiteral("Папка файлов восстановления"));
    QCOMPARE(told.first().text,
             QStringLiteral("Идёт испытание (%1): файлы восстановления идущих испытаний остаются в прежней папке "
                            "\"%2\". Новая папка \"%3\" начнёт действовать, когда все испытания завершатся.")
                 .arg(Name, folder("old"), folder("new")));
    QCOMPARE(SettingsManager::instance().restorePath(), folder("old"));
    QCOMPARE(fileRestorePath(), folder("old"));
    {
        SettingsDialog again(nullptr, QStringList{Port});
        QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("editRestorePath"))->text(), folder("new"));
    }
    // Ok again with the same folder tells nothing new.
    QVERIFY(changeInDialog(folder("new")).isEmpty());

    // The restart after a crash: the settings from the file, then the scan.
    QVERIFY(SettingsManager::instance().load());
    ExperimentManager::instance()->scan();
    QVERIFY(ExperimentManager::instance()->unfinishedRecord(Name).unfinished);
    QCOMPARE(ExperimentManager::instance()->experimentCount(), 1);

    instrument->setState(Instrument::Ready);
    QCOMPARE(SettingsManager::instance().restorePath(), folder("new"));
    QCOMPARE(fileRestorePath(), folder("new"));
    QCOMPARE(RestoreFolder::instance().pending(), QString());
    ExperimentManager::instance()->clearExperimentFiles();
}

void TestSettingsRestoreFolder::changeWithNoTestIsMadeAtOnce()
{
    QCOMPARE(InstrumentManager::instance().instrument(Name)->state(), int(Instrument::Ready));
    QVERIFY(changeInDialog(folder("new")).isEmpty());
    QCOMPARE(SettingsManager::instance().restorePath(), folder("new"));
    QCOMPARE(fileRestorePath(), folder("new"));
    QCOMPARE(RestoreFolder::instance().pending(), QString());
}

QTEST_MAIN(TestSettingsRestoreFolder)
#include "tst_settingsrestorefolder.moc"
