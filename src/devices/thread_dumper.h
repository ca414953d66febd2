#pragma once

#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

// The writer of one bus client's protocol dump. The client builds the lines
// on the GUI thread and hands them over with enqueue(); this thread appends
// them to "modbus_dump/dump_<port>/<start time>.txt" in the working folder,
// so the GUI thread never waits for the disk. An empty line stops the writer
// after every line queued before it has been written.
class thread_dumper : public QThread
{
    Q_OBJECT
public:
    thread_dumper(QString portName, QObject *parent = nullptr);
    ~thread_dumper() override;

    void enqueue(const QString &line);

    // A port name made safe to be one folder name: every character that is
    // not a letter, a digit, '.', '-' or '_' becomes '_' ("/dev/ttyUSB0"
    // gives "_dev_ttyUSB0", "COM3" stays "COM3").
    static QString fileNameToken(const QString &portName);

protected:
    void run() override;

private slots:
    void requestFlush();

private:
    void writeLines();

    QMutex m_lock;
    QWaitCondition m_lineAvailable;
    QStringList m_pendingLines;
    QFile m_file;
    QTimer m_flushTimer;
    bool m_stopping = false;
    bool m_flushRequested = false;
};
