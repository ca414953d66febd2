#include "ConsProcPluginInstance.h"

#include "ConsProcData.h"
#include "Dialogs.h"

#include <QDebug>

ConsProcPluginInstance::ConsProcPluginInstance(QObject *parent)
    : ConsProcInstanceInterface(parent)
{
}

ConsProcPluginInstance::~ConsProcPluginInstance() = default;

void ConsProcPluginInstance::initialize(void *) {}

void ConsProcPluginInstance::setExperimentData(const QList<ConsProcRecord> &list)
{
    m_calc.setExperimentData(list);
}

void ConsProcPluginInstance::experimentData(QList<ConsProcRecord> &list)
{
    m_calc.experimentData(list);
}

bool ConsProcPluginInstance::deferWhileBusy(Pending what, const ConsProcRecord &point)
{
    if (!m_busy)
        return false;
    m_pending.append({what, point});
    return true;
}

void ConsProcPluginInstance::runPending()
{
    while (!m_busy && !m_pending.isEmpty()) {
        const auto next = m_pending.takeFirst();
        switch (next.first) {
        case Pending::Add:
            addPoint(next.second);
            break;
        case Pending::Method1:
            addPointAndRecalcMethod1(next.second);
            break;
        case Pending::Method2:
            addPointAndRecalcMethod2(next.second);
            break;
        case Pending::All:
            addPointAndRecalcAll(next.second);
            break;
        case Pending::Step:
            startStep(next.second.eps, next.second.tMin);
            break;
        }
    }
}

void ConsProcPluginInstance::addPoint(const ConsProcRecord &point)
{
    if (deferWhileBusy(Pending::Add, point))
        return;
    m_calc.addPoint(point);
}

void ConsProcPluginInstance::reset()
{
    m_calc.resetAll();
}

void ConsProcPluginInstance::startStep(double heightCm, double timeOriginMinutes)
{
    // Carried as a point: the height in eps, the origin in tMin.
    if (deferWhileBusy(Pending::Step, {0, heightCm, timeOriginMinutes}))
        return;
    m_calc.clearStep();
    m_calc.setH(heightCm);
    m_calc.setTimeOrigin(timeOriginMinutes);
}

void ConsProcPluginInstance::addPointAndRecalcAll(const ConsProcRecord &point)
{
    if (deferWhileBusy(Pending::All, point))
        return;
    addPoint(point);
    Meth1Results r1;
    recalcMethod1(&r1);
    Meth2Results r2;
    recalcMethod2(&r2);
}

void ConsProcPluginInstance::addPointAndRecalcMethod1(const ConsProcRecord &point)
{
    if (deferWhileBusy(Pending::Method1, point))
        return;
    addPoint(point);
    Meth1Results results;
    recalcMethod1(&results);
}

void ConsProcPluginInstance::addPointAndRecalcMethod2(const ConsProcRecord &point)
{
    if (deferWhileBusy(Pending::Method2, point))
        return;
    addPoint(point);
    Meth2Results results;
    recalcMethod2(&results);
}

void ConsProcPluginInstance::setTimeOrigin(double minutes)
{
    m_calc.setTimeOrigin(minutes);
}

double ConsProcPluginInstance::timeOrigin()
{
    return m_calc.timeOrigin();
}

void ConsProcPluginInstance::setH(double centimeters)
{
    m_calc.setH(centimeters);
}

double ConsProcPluginInstance::h()
{
    return m_calc.h();
}

void ConsProcPluginInstance::setFt(double ft)
{
    m_calc.setFt(ft);
}

double ConsProcPluginInstance::ft()
{
    return m_calc.ft();
}

void ConsProcPluginInstance::setTemperature(double celsius)
{
    m_calc.setTemperature(celsius);
}

double ConsProcPluginInstance::temperature()
{
    return m_calc.temperature();
}

void ConsProcPluginInstance::setTimeFactor90(double value)
{
    m_calc.setTimeFactor90(value);
}

double ConsProcPluginInstance::timeFactor90()
{
    return m_calc.timeFactor90();
}

void ConsProcPluginInstance::setTimeFactor50(double value)
{
    m_calc.setTimeFactor50(value);
}

double ConsProcPluginInstance::timeFactor50()
{
    return m_calc.timeFactor50();
}

void ConsProcPluginInstance::execMethod1Dialog(Meth1Results *out)
{
    if (out)
        *out = m_calc.publishedMeth1Results();
}

void ConsProcPluginInstance::execMethod2Dialog(Meth2Results *out)
{
    if (out)
        *out = m_calc.publishedMeth2Results();
}

void ConsProcPluginInstance::recalcMethod1(Meth1Results *out)
{
    if (m_busy) {
        if (out)
            *out = m_calc.publishedMeth1Results();
        return;
    }
    m_busy = true;
    m_calc.restoreCommittedState();
    m_calc.recalcMethod1();
    m_calc.commitMeth1Results();
    m_busy = false;
    if (out)
        *out = m_calc.publishedMeth1Results();
    emit SignalMeth1Recalculated();
    onT100Recalculated();
    runPending();
}

void ConsProcPluginInstance::recalculateMethod1(Meth1Results *out)
{
    recalcMethod1(out);
}

void ConsProcPluginInstance::recalcMethod2(Meth2Results *out)
{
    if (m_busy) {
        if (out)
            *out = m_calc.publishedMeth2Results();
        return;
    }
    m_busy = true;
    m_calc.restoreCommittedState();
    m_calc.recalcMethod2();
    m_calc.commitMeth2Results();
    m_busy = false;
    if (out)
        *out = m_calc.publishedMeth2Results();
    emit SignalMeth2Recalculated();
    runPending();
}

void ConsProcPluginInstance::recalculateMethod2(Meth2Results *out)
{
    recalcMethod2(out);
}

void ConsProcPluginInstance::showMethod1Window(QWidget *) {}

bool ConsProcPluginInstance::refreshMethod1Window()
{
    return false;
}

void ConsProcPluginInstance::showMethod2Window(QWidget *) {}

bool ConsProcPluginInstance::refreshMethod2Window()
{
    return false;
}

Meth1Results ConsProcPluginInstance::method1Results()
{
    return m_calc.publishedMeth1Results();
}

void ConsProcPluginInstance::execDataDialog() {}

void ConsProcPluginInstance::execSaveDialog() {}

void ConsProcPluginInstance::execReadDialog() {}

void ConsProcPluginInstance::saveToFile(QString fileName)
{
    if (!writeConsProcData(fileName, &m_calc, AllData, ConsProcDataSections()))
        Dialogs::warning(nullptr, QString::fromUtf8("Ошибка!"),
                         QString::fromUtf8("Не удалось сохранить данные в файл") + QLatin1Char('\n') + fileName);
}

void ConsProcPluginInstance::loadFromFile(QString fileName)
{
    if (!readConsProcData(fileName, &m_calc, AllData, ConsProcDataSections()))
        Dialogs::warning(nullptr, QString::fromUtf8("Ошибка!"),
                         QString::fromUtf8("Не удалось считать данные из файла") + QLatin1Char('\n') + fileName);
}

int ConsProcPluginInstance::reservedOperation(void *)
{
    return 0;
}

QWidget *ConsProcPluginInstance::method1Window()
{
    return m_meth1Window;
}

QWidget *ConsProcPluginInstance::method2Window()
{
    return m_meth2Window;
}

QWidget *ConsProcPluginInstance::createMethod1Widget(QWidget *)
{
    return nullptr;
}

void ConsProcPluginInstance::redrawMethod1Widget(QWidget *) {}

QWidget *ConsProcPluginInstance::createMethod2Widget(QWidget *)
{
    return nullptr;
}

void ConsProcPluginInstance::redrawMethod2Widget(QWidget *) {}

// The online processing: automatic bounds and polynomial lines for all three
// lines, committed so that every recalculation starts from them.
QWidget *ConsProcPluginInstance::createCommonWidget(QWidget *)
{
    m_calc.resetData();
    m_calc.setAbLimitValtype(LimitAuto);
    m_calc.setAbMethod(LinePolynomial);
    m_calc.setC1LimitValtype(LimitAuto);
    m_calc.setC1Method(LinePolynomial);
    m_calc.setC2LimitValtype(LimitAuto);
    m_calc.setC2Method(LinePolynomial);
    m_calc.commitUserChoice();
    return nullptr;
}

void ConsProcPluginInstance::redrawCommonWidget(QWidget *) {}

void ConsProcPluginInstance::onOnlineWindowClosed()
{
    emit onlineWindowClosed();
}

void ConsProcPluginInstance::onT100Recalculated()
{
    emit t100Recalculated(m_calc.publishedMeth1Results().t100Valid);
}
