#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>

class QProcess;

namespace TestSupport {

// Kills the process as a crash or the operator would and waits until it is
// gone: its end is the kernel's, which a stalled machine has drawn out past a
// minute. False when it is still there.
bool killAndWait(QProcess &process);

// The whole content of a file; empty when it cannot be read.
QByteArray readFile(const QString &path);

// The rows of a tab-separated data file, split into cells, without its header
// line (the one that begins with "Time"); empty when the file cannot be read.
QList<QStringList> dataFileRows(const QString &path);
// A number of a data file, written with a decimal comma or point.
double dataFileNumber(const QString &cell);

// Captures what the process writes to one of its standard streams (stdout or
// stderr) at the file-descriptor level while the object lives.
class StreamCapture
{
public:
    explicit StreamCapture(FILE *stream);
    ~StreamCapture();
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;
    // Stops capturing (if still capturing) and returns what was written.
    QByteArray take();

private:
    FILE *m_stream;
    int m_savedFd = -1;
    QString m_path;
    QByteArray m_captured;
    bool m_active = false;
};

// A long test is run as several CTest entries at once (korven_add_test
// SHARDS n sets KORVEN_TEST_SHARD="k/n" in the k-th, from 1): every row of a
// function that calls KORVEN_SHARDED_ROW() first (or the function itself,
// when it has no rows) runs in exactly one of them and is skipped in the
// others. Without the variable everything runs.
bool rowInThisShard();

} // namespace TestSupport

#define KORVEN_SHARDED_ROW()                                                                       \
    do {                                                                                           \
        if (!TestSupport::rowInThisShard())                                                        \
            QSKIP("runs in another shard of this test");                                           \
    } while (false)
