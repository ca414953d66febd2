// The program's start-up as the operator waits for it: a copy of the
// executable in a folder of its own (settings without instruments) started
// offscreen three times; the time from the process start to the line the
// program writes once its main window is shown, best of the runs (the figure
// is the program's, not the machine's load). Exits 1 when the best run is not
// under one second.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 TargetMs = 1000;

// The time to a shown main window of one run, -1 when none was shown.
qint64 runOnce(const QString &executable, const QString &folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    process.start(executable, QStringList());
    qint64 shown = -1;
    while (clock.elapsed() < 15000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(20);
        output += process.readAllStandardError();
        if (output.contains("main window shown after")) {
            shown = clock.elapsed();
            break;
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString executable = dir.filePath(QStringLiteral("korven"));
    QFile settings(dir.filePath(QStringLiteral("settings.ini")));
    if (!dir.isValid() || !QFile::copy(QStringLiteral(KORVEN_EXECUTABLE), executable)
        || !settings.open(QIODevice::WriteOnly) || settings.write("[Network]\n") < 0) {
        std::fprintf(stderr, "startbench: cannot set up a copy of the program\n");
        return 2;
    }
    settings.close();
    qint64 best = -1;
    for (int i = 0; i < 3; ++i) {
        const qint64 shown = runOnce(executable, dir.path());
        std::printf("run %d: %lld ms\n", i + 1, static_cast<long long>(shown));
        if (shown >= 0 && (best < 0 || shown < best))
            best = shown;
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray average = load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0) : QByteArray("?");
    std::printf("start-up to a shown main window: best %lld ms (target under %lld ms), load %s\n",
                static_cast<long long>(best), static_cast<long long>(TargetMs), average.constData());
    return best >= 0 && best < TargetMs ? 0 : 1;
}
