#pragma once

// The one way to a consolidation calculation: feed it points, set its
// parameters, recalculate either method and read the results, open its
// windows and widgets, save and load its data file. The operations keep
// their order; new ones go at the end.

#include "ConsProcTypes.h"

#include <QObject>

class QWidget;

class ConsProcInstanceInterface : public QObject
{
    Q_OBJECT

public:
    explicit ConsProcInstanceInterface(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    ~ConsProcInstanceInterface() override = default;

    virtual void initialize(void *reserved) = 0;
    virtual void setExperimentData(const QList<ConsProcRecord> &list) = 0;
    virtual void experimentData(QList<ConsProcRecord> &list) = 0;
    virtual void addPoint(const ConsProcRecord &point) = 0;
    virtual void reset() = 0;
    virtual void addPointAndRecalcAll(const ConsProcRecord &point) = 0;
    virtual void addPointAndRecalcMethod1(const ConsProcRecord &point) = 0;
    virtual void addPointAndRecalcMethod2(const ConsProcRecord &point) = 0;
    virtual void setTimeOrigin(double minutes) = 0;
    virtual double timeOrigin() = 0;
    virtual void setH(double centimeters) = 0;
    virtual double h() = 0;
    virtual void setFt(double ft) = 0;
    virtual double ft() = 0;
    virtual void setTemperature(double celsius) = 0;
    virtual double temperature() = 0;
    virtual void setTimeFactor90(double value) = 0;
    virtual double timeFactor90() = 0;
    virtual void setTimeFactor50(double value) = 0;
    virtual double timeFactor50() = 0;
    virtual void execMethod1Dialog(Meth1Results *out) = 0;
    virtual void execMethod2Dialog(Meth2Results *out) = 0;
    virtual void recalcMethod1(Meth1Results *out) = 0;
    virtual void recalculateMethod1(Meth1Results *out) = 0;
    virtual void recalcMethod2(Meth2Results *out) = 0;
    virtual void recalculateMethod2(Meth2Results *out) = 0;
    virtual void showMethod1Window(QWidget *parent) = 0;
    virtual bool refreshMethod1Window() = 0;
    virtual void showMethod2Window(QWidget *parent) = 0;
    virtual bool refreshMethod2Window() = 0;
    virtual Meth1Results method1Results() = 0;
    virtual void execDataDialog() = 0;
    virtual void execSaveDialog() = 0;
    virtual void execReadDialog() = 0;
    virtual void saveToFile(QString fileName) = 0;
    virtual void loadFromFile(QString fileName) = 0;
    virtual int reservedOperation(void *reserved) = 0;
    virtual QWidget *method1Window() = 0;
    virtual QWidget *method2Window() = 0;
    virtual QWidget *createMethod1Widget(QWidget *parent) = 0;
    virtual void redrawMethod1Widget(QWidget *widget) = 0;
    virtual QWidget *createMethod2Widget(QWidget *parent) = 0;
    virtual void redrawMethod2Widget(QWidget *widget) = 0;
    virtual QWidget *createCommonWidget(QWidget *parent) = 0;
    virtual void redrawCommonWidget(QWidget *widget) = 0;
    // A new loading step: the points, the internal data and the results go;
    // the parameters and the committed choices stay; h is the given height.
    virtual void startStep(double heightCm, double timeOriginMinutes) = 0;
    // The step's load was reached at this time (minutes on the scale of the
    // points, as startStep's origin): what came before was its approach.
    // Known only within a span: it came no earlier than `fromMinutes`, and
    // was applied no later than `appliedByMinutes` (NaN: no span; see
    // ConsProcCalc::setLoadReached).
    virtual void loadReached(double tMinutes, double fromMinutes, double appliedByMinutes) = 0;
    // The step's readings broke off after this time (the program was cut)
    // and came back only after the outage: no construction is drawn across
    // it (ConsProcCalc::setOutage).
    virtual void readingsBrokeOff(double tMinutes) = 0;

signals:
    void onlineWindowClosed();
    void t100Recalculated(bool valid);
};
