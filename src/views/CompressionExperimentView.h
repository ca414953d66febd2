#pragma once

#include "AbstractExperimentView.h"
#include "ExperimentType.h"
#include "Measurements.h"
#include "PanelRestoreFile.h"
#include "PanelRows.h"
#include "ResumeTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

class AbstractExperiment;
class CompressionKinematicExperiment;
class CompressionRelaxationExperiment;
class CompressionStaticExperiment;
class ConsolidationProcessor;
class ExperimentData;
class QXmlStreamReader;
class PanelCurves;
class Ui_CompressionExperimentView;

// The panel of the one-dimensional compression test on one load frame: static
// (stepped, 17), kinematic (constant rate, 18) and relaxation (19). It edits
// the programme and the automation boxes, runs the test through its control
// row, shows the vertical pressure and deformation with their curves, keeps
// the settings section of the templates and the restore file of a running
// test, and resumes a test from the record of its restore file.
//
// The operations are reached by their places in the experiment's lists: the
// loading at main [0], the load-frame adjustment at initial [1], the parking
// at finishing [0].
class CompressionExperimentView : public AbstractExperimentView
{
    Q_OBJECT

public:
    // From the answer to a subsidence prompt to the next step.
    static constexpr int SubsidenceRunDelayMs = 5000;
    // The lock of the run buttons after the static loading starts.
    static constexpr int StartDelayMs = PanelRows::StartDelayMs;
    // From a normal finish to the deletion of the restore file.
    static constexpr int DeleteFileDelayMs = 2000;

    CompressionExperimentView(CompressionStaticExperiment *experiment, QJsonObject *description, QWidget *parent);
    CompressionExperimentView(CompressionKinematicExperiment *experiment, QJsonObject *description, QWidget *parent);
    CompressionExperimentView(CompressionRelaxationExperiment *experiment, QJsonObject *description, QWidget *parent);
    ~CompressionExperimentView() override;

    // Warns (non-modal) when the instrument's chamber is not an odometer.
    void checkChamberType() override;

    ExperimentType experimentType() const { return m_type; }
    // The restore file's path; empty before the first start or resume.
    QString restoreFileName() const { return m_restoreFile.path(); }
    double stepBeginTime() const { return m_stepBeginTime; }
    void setStepBeginTime(double minutes) { m_stepBeginTime = minutes; }

    // The "CompressionSettings" section of the present settings, one line.
    QByteArray settingsSection() const;
    // Where the test stands, as the restore file stores it; `now` is the
    // moment of TimeReal.
    ExperimentManager::Experiment restoreStatus(const QDateTime &now) const;
    // The series a curve of the panel shows under the logger's series name:
    // after a resume, the first run's points and then the logger's. Null for
    // a series the panel does not plot.
    ExperimentData *plottedSeries(const QString &name) const;
    // Test hook: the delays above, shortened (the values keep their order).
    void setDelayScale(double scale) { m_delayScale = scale; }

    // What is left of a kinematic target after `deform` of it is done:
    // millimetres (kind 0) or percent of the height (kind 1).
    static double remainingKinematicTarget(int kind, double target, const Measurements::Length &deform,
                                           const Measurements::Length &height);

public slots:
    void enableExperimentUI() override;
    void disableExperimentUI() override;
    void clearExperimentSettings() override;
    void getExperimentSettings(QString filename) override;
    void setExperimentSettings(QString filename) override;
    void onExperimentStart() override;
    void onExperimentFinished() override;
    void onEmergencyStop() override;
    void setRestoredState(ExperimentManager::Experiment *r_experiment) override;
    void saveCurrentData() override;
    void writeRecord() override { writeExperimentFile(); }
    void onReconnectionEvent(int reason) override;

private slots:
    void steppedOperationStarted();
    void steppedOperationFinished();
    void steppedOperationStartDelay();
    void relaxationOperationStarted();
    void relaxationOperationFinished();
    void subsidence();
    void subsidenceRelaxation();
    void subsidenceRun();
    void writeExperimentFile();
    void on_btnSpecimenView_clicked();

private:
    CompressionExperimentView(AbstractExperiment *experiment, ExperimentType type, QJsonObject *description,
                              QWidget *parent);
    void setupReadouts();
    void setupConnections();
    void setupPlots();
    // The series a plot draws for the logger's series of that name.
    ExperimentData *plotted(const QString &name);
    void setupConsolidation(bool clearOnStep);
    // The run wiring of a stepped loading (static or relaxation).
    template <typename Operation>
    void wireRun(Operation *operation);

    QString instrumentName() const;
    int delay(int ms) const;
    // Reads one "CompressionSettings" element; false with the reader's error raised.
    bool readSection(QXmlStreamReader &xml);
    bool readStaticSteps(QXmlStreamReader &xml);
    bool readRelaxationSteps(QXmlStreamReader &xml);
    void restoreError();

    Ui_CompressionExperimentView *ui;
    AbstractExperiment *m_experiment;
    ConsolidationProcessor *m_consolidation = nullptr;
    const ExperimentType m_type;
    PanelRestoreFile m_restoreFile;
    double m_stepBeginTime = -1.0;
    // The step a resume takes up again keeps its begin.
    ResumeTime::StepBegin m_resumedStepBegin;
    double m_delayScale = 1.0;
    // An emergency stop ended this run: its restore file stays for a resume.
    bool m_emergencyStopped = false;
    PanelCurves *m_curves;
    QList<QMetaObject::Connection> m_runConnections;
    QMetaObject::Connection m_emergencyConnection;
};
