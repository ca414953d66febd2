#include "thread_dumper.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

namespace {

const int FlushPeriodMs = 3000;

} // namespace

thread_dumper::thread_dumper(QString portName, QObject *parent)
    : QThread(parent)
{
    const QString folder
        = QDir::current().filePath(QStringLiteral("modbus_dump/dump_%1").arg(fileNameToken(portName)));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss"));
    if (QDir().mkpath(folder)) {
        // A writer started within the same second as an earlier one must not
        // truncate that one's file: the later file gets a numbered name.
        for (int attempt = 1; attempt < 1000 && !m_file.isOpen(); ++attempt) {
            const QString name = attempt == 1 ? QStringLiteral("%1.txt").arg(stamp)
                                              : QStringLiteral("%1_%2.txt").arg(stamp).arg(attempt);
            m_file.setFileName(QDir(folder).filePath(name));
            if (m_file.exists())
                continue;
            m_file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::NewOnly);
        }
    }
    if (m_file.isOpen())
        qDebug() << Q_FUNC_INFO << "dumping file open" << m_file.fileName();
    else
        qDebug() << Q_FUNC_INFO << "dumping_file not open" << folder;

    m_flushTimer.setInterval(FlushPeriodMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &thread_dumper::requestFlush);
    m_flushTimer.start();
}

thread_dumper::~thread_dumper()
{
    if (isRunning()) {
        // Never left running: stop after the lines already queued.
        enqueue(QString());
        wait();
    }
    m_file.close();
    m_flushTimer.stop();
    qDebug() << Q_FUNC_INFO << "~thread_dumper" << QThread::currentThreadId();
}

QString thread_dumper::fileNameToken(const QString &portName)
{
    QString token = portName;
    for (QChar &c : token) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
            || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!plain)
            c = QLatin1Char('_');
    }
    return token;
}

void thread_dumper::enqueue(const QString &line)
{
    QMutexLocker locker(&m_lock);
    m_pendingLines.append(line);
    m_lineAvailable.wakeOne();
}

void thread_dumper::run()
{
    qDebug() << Q_FUNC_INFO << "run dumper" << QThread::currentThreadId();
    writeLines();
}

// The flush timer runs on the thread that created the writer; it only asks
// the writer thread to flush, so the file is touched by one thread at a time.
void thread_dumper::requestFlush()
{
    QMutexLocker locker(&m_lock);
    m_flushRequested = true;
    m_lineAvailable.wakeOne();
}

void thread_dumper::writeLines()
{
    QStringList batch;
    bool flush = false;
    while (!m_stopping) {
        {
            QMutexLocker locker(&m_lock);
            while (m_pendingLines.isEmpty() && !m_flushRequested)
                m_lineAvailable.wait(&m_lock);
            // Take everything up to and including a stop line; lines queued
            // after the stop line are not written.
            while (!m_pendingLines.isEmpty() && !m_stopping) {
                QString line = m_pendingLines.takeFirst();
                if (line.isEmpty())
                    m_stopping = true;
                else
                    batch.append(std::move(line));
            }
            flush = m_flushRequested || m_stopping;
            m_flushRequested = false;
        }
        if (m_file.isOpen()) {
            for (const QString &line : qAsConst(batch))
                m_file.write(line.toUtf8());
            if (flush)
                m_file.flush();
        }
        batch.clear();
    }
}
