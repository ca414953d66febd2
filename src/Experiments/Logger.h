#pragma once

// The record keeper of one experiment: its named data series, the data file
// (tab-separated, a fixed 13-column header, one row per stored measurement),
// experiment.json for a stage of a chained test, the message table and the
// test clock.

#include "ExperimentData.h"
#include "LogModel.h"
#include "Measurements.h"
#include "TestOutage.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

// Where a message is written from, filled in at the caller by the default
// arguments of Logger::info and Logger::warning.
#if defined(__GNUC__) || defined(__clang__)
#define KORVEN_CALLER_FUNCTION __builtin_FUNCTION()
#define KORVEN_CALLER_FILE __builtin_FILE()
#define KORVEN_CALLER_LINE __builtin_LINE()
#else
#define KORVEN_CALLER_FUNCTION nullptr
#define KORVEN_CALLER_FILE nullptr
#define KORVEN_CALLER_LINE 0
#endif

class Logger : public QObject
{
    Q_OBJECT

public:
    static constexpr int ExperimentFileSavePeriodMs = 3000;
    // The rows kept at most for a data file that takes no writes.
    static constexpr int MaxHeldRows = 100000;

    // experimentDescription: the set-up object shared with the sequencer and
    // the views; not owned, may be null.
    explicit Logger(QJsonObject *experimentDescription, QObject *parent = nullptr);
    ~Logger() override;

    // A new series (a child of the logger) under the name; an earlier series
    // of that name leaves the registry but stays a child.
    void addCurve(const QString &name);
    void addCurves(const QStringList &names);
    ExperimentData *curve(const QString &name) const;
    // The run broke off (failed): a run again's points do not continue the
    // curves from the failed run's last (ExperimentData::markBreak).
    void breakCurves();
    void addPoint(const QString &name, double value, const QDateTime &time);
    double lastValue(const QString &name) const; // NaN: no such series or empty

    // Opens the data file <testDataPath>/[<directory name>/]<fileName>.csv.
    // A new file never replaces an existing one: the name then gets "_2",
    // "_3", ... A restored logger appends to the file (created when missing)
    // and writes no header. The file name and the directory name are made
    // file-name-safe first. False, with a message in the table, when the data
    // folder is not set or the file cannot be opened.
    bool open(const QString &fileName);
    // Why the last open() failed ("папка "…" не найдена"; empty after one
    // that opened the file).
    const QString &openFailure() const { return m_openFailure; }
    // The next open() of a fresh file runs the test again after a run whose
    // data file is `fileName` (as relativeFileName gives it): when that file
    // holds its header and no row, the new run writes in its place, under its
    // name, so that the test keeps one data file. Once; empty: no such run.
    void setRunAgainOf(const QString &fileName) { m_runAgainOf = fileName; }
    // The data files of the test's earlier runs that failed and were run
    // again (as relativeFileName gives them), oldest first: the file a run
    // again writes in place of its failed run's follows them; that run's file
    // joins them when the run again writes a file of its own. A fresh test's
    // file has none. A resumed test's record carries them, so that its plots
    // read them back.
    void setEarlierFiles(const QStringList &files) { m_earlierFiles = files; }
    const QStringList &earlierFiles() const { return m_earlierFiles; }
    // One row; true when the whole row reached the file. A change of the
    // clock that the stamps saw is reported first (see setStartTime). A row
    // the file does not take (a full disk) is kept, with the rows after it,
    // and written before the next row once the file takes writes again; a
    // row written in part is cut off again, so no torn row stays. The
    // operator is told once per outage (writeFault) and when it ends.
    bool writeDataRow(double time, const QString &mode, int step);
    // While a test runs on a board that may restart between two reads of its
    // identity, a row's values count once an identity read that ends after
    // the row shows the board is still the same: with a confirmation set,
    // every row waits (`ask` is told, to have the identity read) until
    // confirmRows() writes it, or dropUnconfirmedRows() lets it go, the
    // board having restarted since. Without one (the default) a row goes
    // to the file at once.
    void setRowConfirmation(std::function<void()> ask) { m_confirmationAsk = std::move(ask); }
    // Every row waiting for confirmation goes to the file, in order.
    void confirmRows();
    // The rows waiting for confirmation are let go (their values may be the
    // restarted board's); their number.
    int dropUnconfirmedRows();
    int unconfirmedRowCount() const { return m_unconfirmedRows.size(); }
    // Test-time milliseconds from t until a row stamped then would carry a
    // later time than the last row this logger wrote (the time column counts
    // whole seconds): 0 when that is so already, or no row is written yet.
    qint64 msToNextRowTime(const QDateTime &t) const;
    // The instrument's reads the last stored scan took its values from
    // (InstrumentFunction::readCount() then; 0 before the first): the next
    // row holds only values read after them, whichever stage writes it.
    quint64 rowReadings() const { return m_rowReadings; }
    void setRowReadings(quint64 mark) { m_rowReadings = mark; }
    // The rows kept for a file that takes no writes.
    int heldRowCount() const { return m_heldRows.size(); }
    // Tries the kept rows once more; rows the file still does not take are
    // stated in the message table as a gap with their times. Rows waiting
    // for confirmation keep the file open until they are settled.
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    // The data file's path below the data folder, without ".csv".
    QString relativeFileName() const;

    // An operator message into the message table; the same text goes to the
    // program log after the instrument name and the place it was written
    // from, as every diagnostic line begins. The message is returned.
    QString info(const QString &message, const char *function = KORVEN_CALLER_FUNCTION,
                 const char *file = KORVEN_CALLER_FILE, int line = KORVEN_CALLER_LINE);
    QString warning(const QString &message, const char *function = KORVEN_CALLER_FUNCTION,
                    const char *file = KORVEN_CALLER_FILE, int line = KORVEN_CALLER_LINE);
    // What the operator is to know that is no fault (what a resume found):
    // information in the message table, a warning in the program log.
    QString notice(const QString &message, const char *function = KORVEN_CALLER_FUNCTION,
                   const char *file = KORVEN_CALLER_FILE, int line = KORVEN_CALLER_LINE);
    // The instrument the program log names for the messages.
    void setInstrumentName(const std::function<QString()> &name) { m_instrumentName = name; }
    LogModel *logModel() const { return m_logModel; }
    // A file of the test did not take a write: the message goes to the
    // message table and the program log and is handed to the panel
    // (writeFault) to be shown in a box that does not wait.
    void reportWriteFault(const QString &message, const char *function = KORVEN_CALLER_FUNCTION,
                          const char *file = KORVEN_CALLER_FILE, int line = KORVEN_CALLER_LINE);

    // The test's points, rows and steps are stamped by TestClock; a change of
    // the computer's clock that it saw after the start is written once to the
    // message table and the program log with the next data row.
    void setStartTime(const QDateTime &time);
    QDateTime startTime() const { return m_startTime; }
    void setTimeOffset(const Measurements::TimeInterval &offset) { m_timeOffset = offset; }
    // The test's time at the start time (none for a test that began there).
    Measurements::TimeInterval timeOffset() const { return m_timeOffset; }
    // The outages of the test the data file was written through, oldest
    // first; a new data file has none, but the file of a run again keeps
    // those of the runs before it (the test's time goes on). A resumed
    // test's record carries them.
    void setOutages(const TestOutages &outages) { m_outages = outages; }
    const TestOutages &outages() const { return m_outages; }
    // Time offset plus the whole seconds from the start time to t.
    Measurements::TimeInterval elapsedTime(const QDateTime &t) const;
    void setRestored(bool restored) { m_restored = restored; }
    // True while the logger appends to the rows of an earlier run of the test
    // and has written none of its own: the operation that starts now goes on
    // with the curve that is there and begins none (no row of zeros).
    bool continuesEarlierRows() const { return m_appending && m_rowsWritten == 0; }
    void setDirectoryName(const QString &name) { m_directoryName = name; }

    // The text as one path component: separators, characters that file
    // systems refuse, control characters and leading dots become "_", so it
    // can neither leave the folder nor name a folder or a hidden file.
    static QString safeFileToken(const QString &text);
    // The folder of a name "folder/name" (folders nested with "/") whose
    // every part is a safe file token, else empty.
    static QString dataSubfolder(const QString &fileName);
    // The set-up object a chained test keeps in its folder inside the data
    // folder: <testDataPath>/<directory name>/experiment.json.
    static QString setupFilePath(const QString &directoryName);
    // The header fields of the data file, in order.
    static QStringList dataFileColumns();

signals:
    // See reportWriteFault.
    void writeFault(const QString &message);

public slots:
    // Writes the set-up object to <testDataPath>/<directory name>/experiment.json
    // atomically: readers see the old or the new document, never a torn one.
    void saveExperimentFile();

private:
    bool isChainedStage() const;
    QString experimentKey() const;
    // Lists the data file under the stage's key in the set-up object.
    void listDataFile(const QString &key, const QString &fileName);
    bool openNewFile(const QString &basePath);
    // Says in the table why open() fails, keeps the reason (openFailure); false.
    bool refuseOpen(const QString &message, const QString &reason);
    // The file name open() writes under: that of the run it runs again when
    // that run's file holds no row (the file taken away), else `fileName`.
    QString runAgainName(const QString &fileName);
    bool openForAppend(const QString &path);
    QString programLogPrefix(const char *function, const char *file, int line) const;
    bool writeHeader();
    void noteClockChange();
    bool writeHeldRows();
    // A formed row into the file's queue (kept while the file takes no writes).
    bool queueRow(double time, const QByteArray &bytes);
    void closeFile();
    void stateHeldRowsAsGap();

    struct HeldRow
    {
        double time; // minutes
        QByteArray bytes;
    };

    QTimer m_saveTimer;
    QMap<QString, ExperimentData *> m_curves;
    QJsonObject *m_experiment;
    QDateTime m_startTime;
    LogModel *m_logModel;
    QFile m_file;
    QString m_dataFolder; // the data folder the file was opened in
    QString m_runAgainOf; // see setRunAgainOf
    QStringList m_earlierFiles; // see setEarlierFiles
    QString m_directoryName;
    QString m_openFailure;
    bool m_restored = false;
    bool m_appending = false;
    int m_rowsWritten = 0;
    double m_lastRowTime = -1.0; // minutes; negative: no row written since the file was opened
    quint64 m_rowReadings = 0;
    Measurements::TimeInterval m_timeOffset;
    TestOutages m_outages;
    std::function<QString()> m_instrumentName;
    int m_clockChanges = 0; // the clock changes already reported
    QVector<HeldRow> m_heldRows; // rows the data file has not taken yet
    std::function<void()> m_confirmationAsk;
    QVector<HeldRow> m_unconfirmedRows; // rows whose values no identity read has confirmed yet
    bool m_closeWhenConfirmed = false;  // close() came while rows waited for confirmation
    bool m_dataFileFault = false; // an outage of the data file reported
    // The times of the oldest rows let go while the file took none (more
    // than MaxHeldRows waiting): a gap stated once writes go on.
    double m_droppedFrom = 0;
    double m_droppedTo = 0;
    int m_droppedRows = 0;
    bool m_setupFileFault = false; // the same for experiment.json
};
