#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

// Reads a runner's standard output into `output` until it holds `line`, the
// runner ends or `timeoutMs` pass; whether the line came.
inline bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs, QByteArray *output)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (output->contains(line))
            return true;
        if (process.waitForReadyRead(200))
            *output += process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning) {
            *output += process.readAllStandardOutput();
            break;
        }
    }
    return output->contains(line);
}
