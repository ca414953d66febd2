#include "SimulatorFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace TestSupport {

namespace {

QString socatPath()
{
    const QString configured = QStringLiteral(KORVEN_SOCAT_PATH);
    return configured.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("socat")) : configured;
}

// /dev/ttyUSB90 ... /dev/ttyUSB97 are left to the run command's simulated
// instruments, so that the program can be tried by hand beside a test run.
QStringList deviceLinkCandidates()
{
    QStringList names;
    for (int n = 98; n <= 99; ++n)
        names << QStringLiteral("/dev/ttyUSB%1").arg(n);
    for (int n = 900; n <= 999; ++n)
        names << QStringLiteral("/dev/ttyUSB%1").arg(n);
    for (int n = 9000; n <= 9499; ++n)
        names << QStringLiteral("/dev/ttyUSB%1").arg(n);
    return names;
}

bool pathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A port lock another program holds (the serial port's own lock in /var/lock,
// left by a program whose board went away): the name opens for nobody else.
// A lock whose program has died (a runner a test killed, an earlier run) is
// removed here: left, it would come alive again for whichever later process
// of the same name gets its number, and refuse the port to the program of
// the test the name is handed to ("Permission error while locking the
// device").
bool portLockedByAnother(const QString &path)
{
    QFile lock(QStringLiteral("/var/lock/LCK..") + QFileInfo(path).fileName());
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    const qint64 pid = lock.readLine().trimmed().toLongLong();
    lock.close();
    if (pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
        return true;
    lock.remove();
    return false;
}

// A simulated board and its line stand for hardware of their own, which a
// busy computer does not slow down: their processes run ahead of the
// machine's other work (a starved board would answer late and read as a
// silent one) where the test may raise them (as root); otherwise they run as
// they are.
void runAheadOfTheMachine(const QProcess &process)
{
    if (process.processId() <= 0)
        return;
    // Each of its threads (a thread's priority is its own).
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process.processId());
    for (const QString &thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ::setpriority(PRIO_PROCESS, id_t(thread.toLongLong()), -10);
}

void stopProcess(QProcess *process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

} // namespace

SimulatorFixture::SimulatorFixture() = default;

SimulatorFixture::~SimulatorFixture()
{
    stop();
}

QString SimulatorFixture::simulatorPath()
{
    return QStringLiteral(KORVEN_BOARDSIM_PATH);
}

QString SimulatorFixture::unavailableReason()
{
    if (simulatorPath().isEmpty() || !QFileInfo(simulatorPath()).isExecutable())
        return QStringLiteral("korven-boardsim was not built (libmodbus missing?)");
    if (socatPath().isEmpty())
        return QStringLiteral("socat is not installed");
    return QString();
}

bool SimulatorFixture::fail(const QString &message)
{
    m_error = message;
    stop();
    return false;
}

bool SimulatorFixture::waitForPath(const QString &path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(path)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Takes a /dev/ttyUSB9N name that no other process holds and that is not in
// use. A name stays this process's until it ends, not only while its board
// runs: the program under test names its ports in its settings and opens a
// configured name again whenever it appears, so a name given to another test
// while an instrument of this one still waits for its board would put two
// programs on one board. Within the process, each new board gets a name no
// former board of it had while there is one: the program takes a board that
// appears under a former board's name for that board coming back.
bool SimulatorFixture::reserveDeviceLink()
{
    if (!QFileInfo(QStringLiteral("/dev")).isWritable())
        return false;
    // A name is this process's while it holds an exclusive lock on the name's
    // lock file, which the kernel lets go when the process ends however it
    // ends (a lock file that names a process id is taken for stale when that
    // process's program file was rebuilt under it, and the name went to a
    // second test while the first still used it).
    static std::map<QString, int> held;
    static QSet<QString> used;
    for (const bool fresh : {true, false}) {
        for (const QString &name : deviceLinkCandidates()) {
            if (fresh == used.contains(name))
                continue;
            // A link of a process that has died (a test killed at its time
            // limit leaves its line's links) may point at a terminal number
            // another test's line has since been given: a program still
            // opening the old name would talk to that test's board. Such a
            // link goes once its name's lock is free again.
            const bool leftOver = fresh && QFileInfo(name).isSymLink();
            if (pathTaken(name) && !leftOver)
                continue;
            if (fresh) {
                const QByteArray lockPath = QFile::encodeName(QDir(QDir::tempPath()).filePath(
                    QStringLiteral("korven-%1.flock").arg(QFileInfo(name).fileName())));
                const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                if (fd < 0)
                    continue;
                if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || portLockedByAnother(name)
                    || (leftOver && !QFile::remove(name))) {
                    ::close(fd);
                    continue;
                }
                held[name] = fd;
                used.insert(name);
            }
            m_portLink = name;
            return true;
        }
    }
    return false;
}

bool SimulatorFixture::start(const QStringList &simulatorOptions, LinkPlace place, int timeoutMs)
{
    stop();
    m_error.clear();
    m_log.clear();
    const QString reason = unavailableReason();
    if (!reason.isEmpty())
        return fail(reason);

    m_dir = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("korven-sim-XXXXXX")));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a temporary folder"));
    m_boardLink = m_dir->filePath(QStringLiteral("board"));
    if (place == LinkPlace::DeviceDir) {
        if (!reserveDeviceLink())
            return fail(QStringLiteral("no free /dev/ttyUSB9N name (or /dev is not writable)"));
    } else {
        m_portLink = m_dir->filePath(QStringLiteral("ttyUSB-board"));
    }
    m_options = simulatorOptions;
    m_timeoutMs = timeoutMs;
    return startProcesses() || fail(m_error);
}

bool SimulatorFixture::startProcesses()
{
    return startSocat() && startSimulator();
}

bool SimulatorFixture::startSocat()
{
    m_socat = std::make_unique<QProcess>();
    m_socat->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat->start(socatPath(), {QStringLiteral("pty,raw,echo=0,link=%1").arg(m_portLink),
                                 QStringLiteral("pty,raw,echo=0,link=%1").arg(m_boardLink)});
    if (!m_socat->waitForStarted(m_timeoutMs)) {
        m_error = QStringLiteral("socat did not start: %1").arg(m_socat->errorString());
        return false;
    }
    runAheadOfTheMachine(*m_socat);
    if (!waitForPath(m_portLink, m_timeoutMs) || !waitForPath(m_boardLink, m_timeoutMs)) {
        m_error = QStringLiteral("socat made no pty pair at %1 and %2").arg(m_portLink, m_boardLink);
        return false;
    }
    return true;
}

bool SimulatorFixture::startSimulator()
{
    // Standard error goes to a file so that a long trace never fills a pipe and stalls the board.
    m_logPath = m_dir->filePath(QStringLiteral("board.log"));
    m_simulator = std::make_unique<QProcess>();
    m_simulator->setStandardErrorFile(m_logPath, QIODevice::Append);
    m_simulator->start(simulatorPath(), QStringList(m_options) << QStringLiteral("--device") << m_boardLink);
    if (!m_simulator->waitForStarted(m_timeoutMs)) {
        m_error = QStringLiteral("korven-boardsim did not start: %1").arg(m_simulator->errorString());
        return false;
    }
    if (!awaitSimulatorReady())
        return false;
    runAheadOfTheMachine(*m_simulator);
    return true;
}

bool SimulatorFixture::awaitSimulatorReady()
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("ready")) {
        if (m_simulator->state() == QProcess::NotRunning || clock.elapsed() > m_timeoutMs) {
            m_simulator->waitForFinished(100);
            m_error = QStringLiteral("korven-boardsim did not get ready: %1").arg(QString::fromUtf8(simulatorLog()));
            return false;
        }
        m_simulator->waitForReadyRead(50);
        out += m_simulator->readAllStandardOutput();
    }
    return true;
}

bool SimulatorFixture::boardStaysOn() const
{
    return m_options.contains(QStringLiteral("--reattach"));
}

void SimulatorFixture::stopProcesses()
{
    if (m_simulator) {
        const bool endedByItself = m_simulator->state() == QProcess::NotRunning;
        stopProcess(m_simulator.get());
        m_lastExitCode = endedByItself && m_simulator->exitStatus() == QProcess::NormalExit ? m_simulator->exitCode() : -1;
        simulatorLog();
        m_simulator.reset();
    }
    if (m_socat) {
        stopProcess(m_socat.get());
        m_socat.reset();
    }
    // socat removes its links when it ends; a link left by a killed socat goes here.
    for (const QString &link : {m_portLink, m_boardLink}) {
        if (!link.isEmpty() && QFileInfo(link).isSymLink())
            QFile::remove(link);
    }
}

void SimulatorFixture::stop()
{
    stopProcesses();
    m_portLink.clear();
    m_boardLink.clear();
    m_logPath.clear();
    m_dir.reset();
}

bool SimulatorFixture::dropPort()
{
    if (!m_socat)
        return false;
    // The simulator sees its device go away and ends by itself, or, staying
    // on, waits for it.
    stopProcess(m_socat.get());
    m_socat.reset();
    for (const QString &link : {m_portLink, m_boardLink}) {
        if (!link.isEmpty() && QFileInfo(link).isSymLink())
            QFile::remove(link);
    }
    if (boardStaysOn() && m_simulator && m_simulator->state() == QProcess::Running)
        return true;
    if (m_simulator && !m_simulator->waitForFinished(3000))
        stopProcess(m_simulator.get());
    stopProcesses();
    return true;
}

bool SimulatorFixture::restorePort()
{
    if (!m_dir || m_socat)
        return false;
    m_error.clear();
    if (m_simulator && m_simulator->state() == QProcess::Running) {
        // A board that stayed on takes its device again.
        m_simulator->readAllStandardOutput();
        if (startSocat() && awaitSimulatorReady())
            return true;
    } else if (startProcesses()) {
        return true;
    }
    stopProcesses();
    return false;
}

int SimulatorFixture::simulatorExitCode() const
{
    return m_lastExitCode;
}

bool SimulatorFixture::isRunning() const
{
    return m_simulator && m_simulator->state() == QProcess::Running && m_socat
           && m_socat->state() == QProcess::Running;
}

QByteArray SimulatorFixture::simulatorLog()
{
    if (!m_logPath.isEmpty()) {
        QFile file(m_logPath);
        if (file.open(QIODevice::ReadOnly))
            m_log = file.readAll();
    }
    return m_log;
}

} // namespace TestSupport

namespace TestSupport {

bool SimulatorFixture::sendControl(const QByteArray &line)
{
    // A control that cannot be sent leaves the simulator running.
    if (!m_simulator || m_simulator->state() != QProcess::Running) {
        m_error = QStringLiteral("korven-boardsim is not running");
        return false;
    }
    if (m_simulator->write(line + '\n') != line.size() + 1 || !m_simulator->waitForBytesWritten(1000)) {
        m_error = QStringLiteral("korven-boardsim did not take the control \"%1\"").arg(QString::fromLatin1(line));
        return false;
    }
    return true;
}

bool SimulatorFixture::pinSensor(const QString &function, double value)
{
    return sendControl("pin " + function.toLatin1() + ' ' + QByteArray::number(value, 'g', 17));
}

bool SimulatorFixture::releaseSensor(const QString &function)
{
    return sendControl("release " + function.toLatin1());
}

bool SimulatorFixture::setDriveCounter(const QString &drive, qint64 steps)
{
    return sendControl("counter " + drive.toLatin1() + ' ' + QByteArray::number(steps));
}

bool SimulatorFixture::refuseCommands(const QString &function, int code, int count)
{
    QByteArray line = "refuse " + function.toLatin1();
    if (code >= 0)
        line += ' ' + QByteArray::number(code, 16);
    if (code >= 0 && count > 0)
        line += ' ' + QByteArray::number(count);
    return sendControl(line);
}

bool SimulatorFixture::acceptCommands(const QString &function)
{
    return sendControl("accept " + function.toLatin1());
}

bool SimulatorFixture::muteBoard()
{
    return sendControl("mute");
}

bool SimulatorFixture::unmuteBoard()
{
    return sendControl("unmute");
}

bool SimulatorFixture::slowAnswers(int delayMs)
{
    return sendControl("slow " + QByteArray::number(delayMs));
}

bool SimulatorFixture::restartBoard(double downSeconds)
{
    return sendControl("restart " + QByteArray::number(downSeconds, 'g', 6));
}

bool SimulatorFixture::restartBoardAfter(int code, double downSeconds)
{
    return sendControl("restart " + QByteArray::number(downSeconds, 'g', 6) + " after " + QByteArray::number(code, 16));
}

int SimulatorFixture::requestsHeardBeforeIdentity(const QByteArray &trace)
{
    const int unheard = trace.indexOf("(not heard");
    if (unheard < 0)
        return -1;
    // Every request but the identity read begins with its command word
    // written to register 0 (a read then fetches the function's block).
    static const QRegularExpression request(QStringLiteral("addr 1: write 0 "));
    static const QRegularExpression identity(QStringLiteral("addr 1: read 1 x1$"));
    int heard = 0;
    for (const QByteArray &bytes : trace.mid(unheard).split('\n')) {
        const QString line = QString::fromLatin1(bytes).trimmed();
        if (line.contains(QLatin1String("(not heard")))
            continue;
        if (line.contains(identity))
            return heard;
        if (line.contains(request))
            ++heard;
    }
    return -1;
}

bool SimulatorFixture::restartBoardAfterIdentityRead(double downSeconds)
{
    return sendControl("restart " + QByteArray::number(downSeconds, 'g', 6) + " after identity");
}

bool SimulatorFixture::restartBoardBefore(int code, double downSeconds)
{
    return sendControl("restart " + QByteArray::number(downSeconds, 'g', 6) + " before " + QByteArray::number(code, 16));
}

bool SimulatorFixture::loseCommand(int code)
{
    return sendControl("lose " + QByteArray::number(code, 16));
}

bool SimulatorFixture::loseCommands(const QString &function, int code, int count)
{
    return sendControl("lose " + QByteArray::number(code, 16) + ' ' + function.toLatin1() + ' '
                       + QByteArray::number(count));
}

bool SimulatorFixture::loseCommandsOf(const QString &function, int code, int count, qint32 value)
{
    return sendControl("lose " + QByteArray::number(code, 16) + ' ' + function.toLatin1() + ' '
                       + QByteArray::number(count) + ' ' + QByteArray::number(value));
}

bool SimulatorFixture::damageAnswers(AnswerDamage damage, int count, int function, int code)
{
    static const char *const kinds[] = {"crc", "tail", "cut"};
    QByteArray line = QByteArray("damage ") + kinds[int(damage)] + ' ' + QByteArray::number(count);
    if (function >= 0 || code >= 0)
        line += ' ' + QByteArray::number(function >= 0 ? function : 16);
    if (code >= 0)
        line += ' ' + QByteArray::number(code, 16);
    return sendControl(line);
}

double SimulatorFixture::specimenVolumeChange(int address, int timeoutMs)
{
    const int from = simulatorLog().size();
    if (!sendControl("specimen"))
        return std::numeric_limits<double>::quiet_NaN();
    const QRegularExpression answer(
        QStringLiteral("board %1: specimen volume change (\\S+) mm3").arg(address));
    double change = std::numeric_limits<double>::quiet_NaN();
    QTest::qWaitFor(
        [&] {
            const QRegularExpressionMatch match = answer.match(QString::fromUtf8(simulatorLog().mid(from)));
            if (match.hasMatch())
                change = match.captured(1).toDouble();
            return match.hasMatch();
        },
        timeoutMs);
    return change;
}

double SimulatorFixture::specimenForce(int axis, int address, int timeoutMs)
{
    return loadsAnswer(axis == 0 ? 1 : 2, address, timeoutMs);
}

double SimulatorFixture::specimenPeakForce(int axis, int address, int timeoutMs)
{
    return loadsAnswer(axis == 0 ? 3 : 4, address, timeoutMs);
}

double SimulatorFixture::loadsAnswer(int field, int address, int timeoutMs)
{
    const int from = simulatorLog().size();
    if (!sendControl("loads"))
        return std::numeric_limits<double>::quiet_NaN();
    const QRegularExpression answer(QStringLiteral("board %1: specimen loads SensLoad0 (\\S+) N, SensLoad1 (\\S+) N; "
                                                   "highest SensLoad0 (\\S+) N, SensLoad1 (\\S+) N")
                                        .arg(address));
    double force = std::numeric_limits<double>::quiet_NaN();
    QTest::qWaitFor(
        [&] {
            const QRegularExpressionMatch match = answer.match(QString::fromUtf8(simulatorLog().mid(from)));
            if (match.hasMatch())
                force = match.captured(field).toDouble();
            return match.hasMatch();
        },
        timeoutMs);
    return force;
}

QList<double> SimulatorFixture::forceZeros(const QByteArray &trace, const QString &sensor)
{
    const QRegularExpression zero(
        QStringLiteral("SensorNull %1: zero=(\\S+)").arg(QRegularExpression::escape(sensor)));
    QList<double> zeros;
    auto matches = zero.globalMatch(QString::fromUtf8(trace));
    while (matches.hasNext())
        zeros << matches.next().captured(1).toDouble();
    return zeros;
}

SimulatorFixture::DriveState SimulatorFixture::driveState(const QString &drive, int address, int timeoutMs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DriveState state{nan, nan, -1};
    const int from = simulatorLog().size();
    if (!sendControl("drives"))
        return state;
    const QRegularExpression answer(
        QStringLiteral("board %1: drive %2 at (\\S+) steps, rate (\\S+) steps/s, \\S+ mode (\\d+)")
            .arg(address)
            .arg(QRegularExpression::escape(drive)));
    QTest::qWaitFor(
        [&] {
            const QRegularExpressionMatch match = answer.match(QString::fromUtf8(simulatorLog().mid(from)));
            if (match.hasMatch())
                state = DriveState{match.captured(1).toDouble(), match.captured(2).toDouble(),
                                   match.captured(3).toInt()};
            return match.hasMatch();
        },
        timeoutMs);
    return state;
}

QList<double> SimulatorFixture::regulatorTargets(const QByteArray &trace, const QString &regulator)
{
    const QRegularExpression set(QStringLiteral("ControllerSet %1: target=(\\S+)").arg(regulator));
    QList<double> targets;
    auto matches = set.globalMatch(QString::fromUtf8(trace));
    while (matches.hasNext())
        targets << matches.next().captured(1).toDouble();
    return targets;
}

double SimulatorFixture::longestSlowAnswerGap(const QByteArray &trace)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\s*(\\S+)\\]"));
    static const QRegularExpression answer(QStringLiteral("^\\[\\s*(\\S+)\\] addr \\d+: answered \\d+ ms late"),
                                           QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(trace);
    const QRegularExpressionMatch first = stamp.match(text);
    if (!first.hasMatch())
        return 0.0;
    double last = first.captured(1).toDouble();
    double longest = 0.0;
    auto matches = answer.globalMatch(text);
    while (matches.hasNext()) {
        const double at = matches.next().captured(1).toDouble();
        longest = qMax(longest, at - last);
        last = at;
    }
    return longest;
}

QVector<double> SimulatorFixture::specimenVolumeChangesAtCellZero()
{
    static const QRegularExpression line(QStringLiteral("StepperNull ActVol1; specimen volume change (\\S+) mm3"));
    QVector<double> changes;
    auto matches = line.globalMatch(QString::fromUtf8(simulatorLog()));
    while (matches.hasNext())
        changes << matches.next().captured(1).toDouble();
    return changes;
}

} // namespace TestSupport
