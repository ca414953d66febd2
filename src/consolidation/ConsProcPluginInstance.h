#pragma once

// The processing instance behind ConsProcInstanceInterface: one calculation
// record and the operations on it, and the windows that show it: the modal
// and modeless method windows, the online widgets and the data dialogs. Each
// window works on this record and must not outlive the instance.

#include "ConsProcCalc.h"
#include "ConsProcInstanceInterface.h"

#include <QPointer>
#include <QVector>

class Meth1Dialog;
class Meth2Dialog;

class ConsProcPluginInstance : public ConsProcInstanceInterface
{
    Q_OBJECT

public:
    explicit ConsProcPluginInstance(QObject *parent = nullptr);
    ~ConsProcPluginInstance() override;

    void initialize(void *reserved) override;
    void setExperimentData(const QList<ConsProcRecord> &list) override;
    void experimentData(QList<ConsProcRecord> &list) override;
    void addPoint(const ConsProcRecord &point) override;
    void reset() override;
    void addPointAndRecalcAll(const ConsProcRecord &point) override;
    void addPointAndRecalcMethod1(const ConsProcRecord &point) override;
    void addPointAndRecalcMethod2(const ConsProcRecord &point) override;
    void setTimeOrigin(double minutes) override;
    double timeOrigin() override;
    void setH(double centimeters) override;
    double h() override;
    void setFt(double ft) override;
    double ft() override;
    void setTemperature(double celsius) override;
    double temperature() override;
    void setTimeFactor90(double value) override;
    double timeFactor90() override;
    void setTimeFactor50(double value) override;
    double timeFactor50() override;
    void execMethod1Dialog(Meth1Results *out) override;
    void execMethod2Dialog(Meth2Results *out) override;
    void recalcMethod1(Meth1Results *out) override;
    void recalculateMethod1(Meth1Results *out) override;
    void recalcMethod2(Meth2Results *out) override;
    void recalculateMethod2(Meth2Results *out) override;
    void showMethod1Window(QWidget *parent) override;
    bool refreshMethod1Window() override;
    void showMethod2Window(QWidget *parent) override;
    bool refreshMethod2Window() override;
    Meth1Results method1Results() override;
    void execDataDialog() override;
    void execSaveDialog() override;
    void execReadDialog() override;
    void saveToFile(QString fileName) override;
    void loadFromFile(QString fileName) override;
    int reservedOperation(void *reserved) override;
    QWidget *method1Window() override;
    QWidget *method2Window() override;
    QWidget *createMethod1Widget(QWidget *parent) override;
    void redrawMethod1Widget(QWidget *widget) override;
    QWidget *createMethod2Widget(QWidget *parent) override;
    void redrawMethod2Widget(QWidget *widget) override;
    QWidget *createCommonWidget(QWidget *parent) override;
    void redrawCommonWidget(QWidget *widget) override;
    void startStep(double heightCm, double timeOriginMinutes) override;
    void loadReached(double tMinutes, double fromMinutes, double appliedByMinutes) override;
    void readingsBrokeOff(double tMinutes) override;

    ConsProcCalc &calc() { return m_calc; }

signals:
    void SignalMeth1Recalculated();
    void SignalMeth2Recalculated();

private slots:
    void onOnlineWindowClosed();
    void onT100Recalculated();

private:
    // A recalculation may show a box whose event loop delivers more points;
    // they wait until the running one has finished.
    // A new step that arrives then waits too: the running one reads the points.
    enum class Pending { Add, Method1, Method2, All, Step, Load, Outage };
    // `more`: a third number of the call (a load's appliedBy).
    bool deferWhileBusy(Pending what, const ConsProcRecord &point, double more = 0.0);
    void runPending();

    ConsProcCalc m_calc;
    // The modeless method windows, made by the first show and kept; their
    // parent owns them.
    QPointer<Meth1Dialog> m_meth1Window;
    QPointer<Meth2Dialog> m_meth2Window;
    bool m_busy = false;
    struct PendingCall
    {
        Pending what;
        ConsProcRecord point;
        double more;
    };
    QVector<PendingCall> m_pending;
};
