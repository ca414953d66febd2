// The program as it starts: the command line, the translations, the program
// log from the first line, and the shown main window. Each case runs
// a copy of the executable in a folder of its own (its settings.ini and
// ProgramLog live beside it), without instruments.

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

const QString WindowShown = QStringLiteral("main window shown after");

class Run
{
public:
    Run()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path();
        m_executable = m_dir.filePath(QStringLiteral("korven"));
        QVERIFY(QFile::copy(QStringLiteral(KORVEN_EXECUTABLE), m_executable));
        // Settings that load: no instruments, no warning box.
        QFile settings(m_dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Network]\n");
    }
    // Another copy of the same executable in the same folder.
    explicit Run(const Run &first)
        : m_folder(first.m_folder), m_executable(first.m_executable)
    {
    }
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start(const QStringList &arguments, const QString &locale = QStringLiteral("C.UTF-8"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LC_ALL"), locale);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(m_folder);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_stderr += m_process.readAllStandardError(); });
        m_clock.start();
        m_process.start(m_executable, arguments);
    }

    // Waits until standard error holds the text; the time it took, or -1.
    qint64 waitFor(const QString &text, int timeoutMs = 15000)
    {
        while (!QString::fromUtf8(m_stderr).contains(text)) {
            if (m_clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return -1;
            m_process.waitForReadyRead(50);
        }
        return m_clock.elapsed();
    }

    QString output() const { return QString::fromUtf8(m_stderr); }
    QProcess &process() { return m_process; }
    QString logFile() const
    {
        const QStringList files = logFiles();
        return files.size() == 1 ? QDir(m_folder).filePath(QStringLiteral("ProgramLog/") + files.first()) : QString();
    }
    QStringList logFiles() const
    {
        return QDir(QDir(m_folder).filePath(QStringLiteral("ProgramLog"))).entryList(QDir::Files, QDir::Name);
    }
    QString filePath(const QString &name) const { return QDir(m_folder).filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_executable;
    QProcess m_process;
    QByteArray m_stderr;
    QElapsedTimer m_clock;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void restoreOption_data();
    void restoreOption();
    void unknownOptionsEndBeforeAnyWindow_data();
    void unknownOptionsEndBeforeAnyWindow();
    void translations_data();
    void translations();
    void logBeginsWithStartup();
    void saysWhenItsWindowIsShown();
    void secondCopyRefused();
    void lockOfAGoneCopyDoesNotHold();
};

void TestStartup::restoreOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("restore");
    QTest::newRow("no arguments") << QStringList{} << "off";
    QTest::newRow("--restore") << QStringList{"--restore"} << "on";
    QTest::newRow("positional arguments ignored") << QStringList{"file.xml", "--restore", "other"} << "on";
    QTest::newRow("positional only") << QStringList{"file.xml"} << "off";
}

void TestStartup::restoreOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, restore);
    Run run;
    run.start(arguments);
    QVERIFY2(run.waitFor(WindowShown) >= 0, qPrintable(run.output()));
    QVERIFY2(run.output().contains(QStringLiteral("restore option: ") + restore), qPrintable(run.output()));
}

void TestStartup::unknownOptionsEndBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // With one dash the option is read as the letters r, e, s, ...
    QTest::newRow("-restore") << QStringList{"-restore"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("--version") << QStringList{"--version"};
    QTest::newRow("--resume") << QStringList{"--resume"};
}

void TestStartup::unknownOptionsEndBeforeAnyWindow()
{
    QFETCH(QStringList, arguments);
    Run run;
    run.start(arguments);
    QVERIFY(run.process().waitForFinished(15000));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 1);
    run.process().waitForReadyRead(100);
    const QString output = run.output() + QString::fromUtf8(run.process().readAllStandardError());
    // In Russian where the framework's translations are installed.
    QVERIFY2(output.contains(QStringLiteral("Unknown option")) || output.contains(QStringLiteral("Неизвестн")),
             qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("MainWindow")) && !output.contains(WindowShown), qPrintable(output));
}

void TestStartup::translations_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("loaded");
    // The program speaks Russian whatever the system's locale, the
    // framework's standard buttons included.
    QTest::newRow("ru_RU") << "ru_RU.UTF-8" << "translations: qt qtbase";
    QTest::newRow("another language") << "sw_KE.UTF-8" << "translations: qt qtbase";
    QTest::newRow("C") << "C.UTF-8" << "translations: qt qtbase";
}

void TestStartup::translations()
{
    QFETCH(QString, locale);
    QFETCH(QString, loaded);
    if (!QFile::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm")))
        QSKIP("the Russian translations of Qt are not installed (qttranslations5-l10n)");
    Run run;
    run.start({}, locale);
    // Without translation files the program starts all the same.
    QVERIFY2(run.waitFor(WindowShown) >= 0, qPrintable(run.output()));
    QVERIFY2(run.output().contains(loaded), qPrintable(run.output()));
}

void TestStartup::logBeginsWithStartup()
{
    Run run;
    run.start({QStringLiteral("--restore")});
    QVERIFY2(run.waitFor(WindowShown) >= 0, qPrintable(run.output()));
    QTRY_VERIFY(!run.logFile().isEmpty());
    QFile log(run.logFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 4);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}_\\d{2}_\\d{2}-\\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[INF\\] "));
    QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("int main(int, char**) start:")), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral("translations:")), qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(QStringLiteral("restore option: on")), qPrintable(lines[2]));
}

// The program says when its main window is shown, and after how long (the
// time itself is startbench's, a benchmark).
void TestStartup::saysWhenItsWindowIsShown()
{
    Run run;
    run.start({});
    QVERIFY2(run.waitFor(WindowShown, 60000) >= 0, qPrintable(run.output()));
    static const QRegularExpression shown(QStringLiteral("main window shown after (\\d+) ms"));
    QVERIFY2(shown.match(run.output()).hasMatch(), qPrintable(run.output()));
}

// A second copy on the settings folder of a running one says that the
// program runs already, and touches nothing of the first's: no program log,
// no settings, no search for instruments, no restore files.
void TestStartup::secondCopyRefused()
{
    Run first;
    first.start({});
    QVERIFY2(first.waitFor(WindowShown) >= 0, qPrintable(first.output()));
    QTRY_COMPARE_WITH_TIMEOUT(first.logFiles().size(), 1, 15000);
    QFile settings(first.filePath(QStringLiteral("settings.ini")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();

    Run second(first);
    second.start({QStringLiteral("--restore")});
    QVERIFY2(second.waitFor(QStringLiteral("program already running")) >= 0, qPrintable(second.output()));
    const QString said = second.output();
    QVERIFY2(said.contains(QStringLiteral("Программа уже запущена (процесс %1)").arg(first.process().processId())),
             qPrintable(said));
    // The box waits for the operator; meanwhile the second copy has done nothing else.
    QTest::qWait(1000);
    const QString all = second.output();
    QVERIFY2(!all.contains(QStringLiteral("restore option")) && !all.contains(WindowShown)
                 && !all.contains(QStringLiteral("MainWindow")),
             qPrintable(all));
    QCOMPARE(first.logFiles().size(), 1);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), settingsBefore);
    QCOMPARE(first.process().state(), QProcess::Running);
}

// A lock file left by a copy that no longer runs (killed, as by a power cut)
// does not keep the program out.
void TestStartup::lockOfAGoneCopyDoesNotHold()
{
    Run killed;
    killed.start({});
    QVERIFY2(killed.waitFor(WindowShown) >= 0, qPrintable(killed.output()));
    QVERIFY(TestSupport::killAndWait(killed.process()));
    QVERIFY(QFile::exists(killed.filePath(QStringLiteral("korven.lock"))));

    Run next(killed);
    next.start({});
    QVERIFY2(next.waitFor(WindowShown) >= 0, qPrintable(next.output()));
    QVERIFY(!next.output().contains(QStringLiteral("program already running")));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
