#pragma once

// One run of the stand-in of the triaxial panel (stage_host), or of another
// runner of this folder, as a process of its own, offscreen: its output lines
// with the moment each arrived.

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Host
{
#ifdef KORVEN_STAGE_HOST
    explicit Host(const QStringList &arguments)
        : Host(QStringLiteral(KORVEN_STAGE_HOST), arguments)
    {
    }
#endif
    // Any program of this folder that reports its progress line by line.
    Host(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        clock.start();
        process.start(program, arguments);
    }
    ~Host()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Waits for a line; its arrival in ms since the start, -1 on a timeout.
    qint64 waitFor(const QString &line, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const qint64 at = arrival(line);
            if (at >= 0)
                return at;
            if (!process.waitForReadyRead(200) && process.state() == QProcess::NotRunning) {
                take();
                return arrival(line);
            }
            take();
        }
        return -1;
    }
    qint64 arrival(const QString &line) const
    {
        for (const auto &seen : lines) {
            if (seen.first.startsWith(line))
                return seen.second;
        }
        return -1;
    }
    // The line's place among those written so far, -1 before it came (lines
    // read at once share their arrival: their order is this).
    int place(const QString &line) const
    {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).first.startsWith(line))
                return i;
        }
        return -1;
    }
    QString line(const QString &start) const
    {
        for (const auto &seen : lines) {
            if (seen.first.startsWith(start))
                return seen.first;
        }
        return QString();
    }
    // Whether a message of the stage's log ("log <stage>: ...") holds the text.
    bool logged(int stage, const QString &text) const
    {
        const QString start = QStringLiteral("log %1: ").arg(stage);
        for (const auto &seen : lines) {
            if (seen.first.startsWith(start) && seen.first.contains(text))
                return true;
        }
        return false;
    }
    // Every line so far and the last `errorChars` characters of standard error.
    QString output(int errorChars = 3000)
    {
        take();
        QStringList all;
        for (const auto &seen : lines)
            all << seen.first;
        return all.join('\n') + '\n' + QString::fromUtf8(process.readAllStandardError().right(errorChars));
    }
    void take()
    {
        buffer += process.readAllStandardOutput();
        int end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            lines << qMakePair(QString::fromUtf8(buffer.left(end)), clock.elapsed());
            buffer.remove(0, end + 1);
        }
    }

    QProcess process;
    QElapsedTimer clock;
    QByteArray buffer;
    QList<QPair<QString, qint64>> lines;
};
