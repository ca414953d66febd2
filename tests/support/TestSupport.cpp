/*
 * Ends child processes, shares test rows out among parallel runs, reads tab-separated data files
 * and diverts a standard stream into a temporary file. The data rows and the report on a process
 * that will not die both read through the same whole-file helper. A capture swaps the stream's
 * descriptor on construction, and taking the text swaps it back; destruction does so too before
 * the file is removed.
 */
#include "TestSupport.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QtTest/qtestcase.h>
#include <QTemporaryFile>
#include <fcntl.h>
#include <unistd.h>

namespace TestSupport {

bool killAndWait(QProcess &process)
{
    // Taken before the kill, since processId() is 0 once the process has ended.
    const qint64 pid = process.processId();
    process.kill();
    if (process.state() == QProcess::NotRunning || process.waitForFinished(120000))
        return true;
    // What holds it, for the failure's report.
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    qWarning().noquote() << "killed process" << pid << "still there:" << process.state() << process.error()
                         << process.errorString() << readFile(proc + QStringLiteral("stat")).trimmed()
                         << "wchan" << readFile(proc + QStringLiteral("wchan")) << "stack"
                         << readFile(proc + QStringLiteral("stack")).trimmed();
    return false;
}

bool rowInThisShard()
{
    static const QByteArray given = qgetenv("KORVEN_TEST_SHARD");
    const QList<QByteArray> fields = given.split('/');
    bool knownShard = false;
    bool knownCount = false;
    const int shard = fields.size() == 2 ? fields.at(0).toInt(&knownShard) : 0;
    const int count = fields.size() == 2 ? fields.at(1).toInt(&knownCount) : 0;
    // A missing or malformed value, a single shard or a number outside 1 to count runs every row.
    if (!knownShard || !knownCount || count < 2 || shard < 1 || shard > count)
        return true;
    // The rows of one function are dealt out in turn, starting at a shard
    // that depends on the function's name only, so that functions without
    // rows spread over the shards too.
    static QHash<QByteArray, int> calls;
    const QByteArray function = QTest::currentTestFunction();
    // Each call counts as one row, so a row must ask exactly once or the later rows shift to other
    // shards.
    const int row = calls[function]++;
    uint start = 0;
    for (const char c : function)
        start = start * 31 + uchar(c);
    // With 3 shards and a start of 1 modulo 3, rows 0, 1 and 2 run in shards 2, 3 and 1.
    return int((start + uint(row)) % uint(count)) == shard - 1;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QList<QStringList> dataFileRows(const QString &path)
{
    QList<QStringList> rows;
    for (const QByteArray &line : readFile(path).split('\n')) {
        const QStringList cells = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (!line.isEmpty() && cells.first() != QLatin1String("Time"))
            rows << cells;
    }
    return rows;
}

double dataFileNumber(const QString &cell)
{
    return QString(cell).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

StreamCapture::StreamCapture(FILE *stream)
    : m_stream(stream)
{
    QTemporaryFile file;
    file.setAutoRemove(false);
    if (!file.open())
        return;
    m_path = file.fileName();
    file.close();
    // Text buffered earlier goes to the old target, not into the capture.
    std::fflush(m_stream);
    m_savedFd = ::dup(::fileno(m_stream));
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_TRUNC);
    ::dup2(fd, ::fileno(m_stream));
    ::close(fd);
    m_active = true;
}

StreamCapture::~StreamCapture()
{
    take();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

QByteArray StreamCapture::take()
{
    if (m_active) {
        // Buffered text must reach the file before the descriptor is switched back, or it would be
        // missing from the capture.
        std::fflush(m_stream);
        ::dup2(m_savedFd, ::fileno(m_stream));
        ::close(m_savedFd);
        m_active = false;
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_captured = file.readAll();
    }
    return m_captured;
}

} // namespace TestSupport
