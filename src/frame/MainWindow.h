#pragma once

#include "ExperimentManager.h"

#include <QMainWindow>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class MainWindow;
}

class ExperimentContainer;
class Instrument;
class Laboratory;
class QCloseEvent;
class QFileSystemWatcher;
class QLabel;
class QTimer;

// The program's only top-level window. It shows the state of the laboratory
// it is given (which brings up the managers and runs the search for
// instruments) and wires nothing of that chain.
//
// Tab 0 shows the search progress during a scan and then the instrument tiles
// (or "Устройства не обнаружены"); every opened instrument gets a tab of its
// own with an ExperimentContainer, titled with the instrument's name. The
// window offers and performs the resumption of unfinished experiments (on a
// tile click, after each scan with the "restore" option, and after the
// configured idle time), and it stops the running instruments before the
// program ends.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // settingsRead: what Laboratory::start said; false shows the settings
    // warning before the window can be shown.
    MainWindow(Laboratory &laboratory, bool settingsRead, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The "restore" command-line option: resume every unfinished experiment
    // without asking, but for a test the operator ended in this run.
    void setRestoreOption(bool restore);
    void updateWindowTitle();
    // A non-modal information box, child of the window; returns at once.
    // Invokable: GlobalHelper::showWarning reaches it through the meta-object.
    Q_INVOKABLE void showWarning(const QString &text);
    // Lets GlobalHelper read the tabs of a QTabWidget (the instrument names
    // of "tabMain"); the constructor installs it.
    static void installTabReader();
    void setManualRestoreOpen(bool open);
    // Whether a window of the instrument (its help tip) is to be in sight:
    // the instrument's tab is the one shown, or it has no tab (nor an empty
    // name, a window of no instrument).
    bool instrumentInSight(const QString &instrumentName) const;
    // Each help tip in sight with its instrument's tab only; the tab of an
    // instrument whose tip waits out of sight is marked, so that the operator
    // sees where a tip waits (the tips come one at a time: the next, of any
    // instrument, follows its "Готово").
    void showTipsInSight();

    // How long exit waits at most for the stop commands of the running
    // instruments to reach their controllers before the program ends.
    static constexpr int ExitStopTimeoutMs = 5000;
    // How long a resume waits for the drives to report where they stand.
    static constexpr int PositionWaitMs = 10000;

protected:
    void closeEvent(QCloseEvent *event) override;

public slots:
    void scanForInstruments();
    void onScanFinished();
    void onInstrumentSelected(Instrument *instrument);
    void onTabCloseRequested(int idx);
    void onInstrumentNeedsAttention(QString instrumentName);
    void onIdleTimeout();
    void on_actServiceMode_triggered();
    void on_actSettings_triggered();
    void on_actDatabase_triggered();
    void on_actExit_triggered();
    void on_actionAboutQt_triggered();
    void on_actionStylesEdit_triggered();
    void on_actAbout_triggered();
    void on_actionFeedback_triggered();
    void on_actionCalculator_triggered();
    void on_actionManualRestore_triggered();
    void on_actionRescanExperiments_triggered();
    void on_actionDeleteRestoreFiles_triggered();
    void on_actDebugMinibus_triggered();

private:
    // The operator did not resume the test that the record holds: a
    // notice that does not wait names each load the record says the test
    // set and the specimen still carries.
    void sayLoadsLeft(Instrument *instrument, const ExperimentManager::Experiment &record);
    // A search has begun: its progress in tab 0.
    void showScanStarted();
    void setTabZeroWidget(QWidget *page, const QString &title);
    void removeInstrumentTab(int index);
    // Stops every instrument whose test is running and removes its tab;
    // returns those instruments.
    QList<Instrument *> stopRunningInstruments();
    void confirmExit();
    // The exit question; its default answer is No while a test runs.
    bool askExit();
    void rescanExperiments();
    // The counts of instruments and unfinished tests in the status bar's
    // permanent label, which no menu or status tip covers.
    void showCounts();
    // The operator learns, once, that a restore file was refused and set aside.
    void showRefusedRestoreFile(const QString &instrumentName, const QString &fileName, const QString &reason,
                                const QString &setAsidePath);
    // The operator learns which instrument's drives the start-up found
    // moving and halted, and why, in a notice that does not wait.
    void showHaltedDrives(const QString &instrumentName, const QStringList &drives, const QString &loads);
    // Whether the controller kept its drives' positions is read from them, so
    // a resume waits until each watched drive has reported its position since
    // the program started: true while it waits (the selection is taken up
    // again once every drive has answered, or after PositionWaitMs with what
    // is known).
    bool awaitDrivePositions(Instrument *instrument);
    // Opens the instrument's tab; resumes the record when it is given.
    ExperimentContainer *openInstrumentTab(Instrument *instrument);
    // Stops the running instruments, then ends the event loop with exit code 0
    // once their stop commands have been carried out (or after
    // ExitStopTimeoutMs).
    void exitProgram();

    Laboratory &m_lab;
    std::unique_ptr<Ui::MainWindow> m_ui;
    QMap<Instrument *, ExperimentContainer *> m_containers;
    QMap<QWidget *, Instrument *> m_instruments;
    QTimer *m_idleTimer;
    QTimer *m_flushTimer;
    // The restore folder: the count of unfinished tests follows its files.
    QFileSystemWatcher *m_restoreWatch;
    int m_shownExperimentCount = -1;
    QStringList m_shownWaiting;
    QLabel *m_countsLabel;
    bool m_restoreOption = false;
    // Instruments whose running test the operator ended by closing its tab:
    // their unfinished test is not resumed by itself (after a scan with the
    // "restore" option or after the idle time), and a tile click asks first.
    // An instrument leaves the set when its tab opens again.
    QSet<QString> m_endedByOperator;
    // Instruments whose resume waits for drive positions (the wait's context),
    // and those whose wait is over.
    QMap<Instrument *, QObject *> m_positionWaits;
    QSet<Instrument *> m_positionWaitsOver;
    // Instruments whose resume question is on screen: the box runs an event
    // loop of its own, in which a selection of the same instrument (its tile,
    // the idle resume, the end of a position wait) only waits for the answer.
    QSet<Instrument *> m_resumeQuestions;
    bool m_manualRestoreOpen = false;
    bool m_exiting = false;
};
