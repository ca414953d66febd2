/*
 * Reads the fault rules given as text on the command line, renders them back for the trace, and
 * holds the two name tables. The drive names equal the first four function names in the same
 * order, so an index found in the short list also serves in the long one; entries must keep their
 * places in both.
 */
#include "SimConfig.h"

#include <QStringList>

namespace BoardSim {

bool FaultRule::parse(const QString &text, FaultRule *rule)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1Char('@')) || t.startsWith(QLatin1Char('#'))) {
        const int every = t.mid(1).toInt(&ok);
        if (!ok || every < 1)
            return false;
        rule->kind = t.startsWith(QLatin1Char('@')) ? EveryNth : OnlyNth;
        rule->every = every;
        return true;
    }
    const double p = t.toDouble(&ok);
    if (!ok || !(p >= 0.0 && p <= 1.0))
        return false;
    rule->kind = p > 0.0 ? Probability : Never;
    rule->probability = p;
    return true;
}

QString FaultRule::describe() const
{
    switch (kind) {
    case Probability: return QStringLiteral("p=%1").arg(probability);
    case EveryNth: return QStringLiteral("every %1").arg(every);
    case OnlyNth: return QStringLiteral("request %1 alone").arg(every);
    default: return QStringLiteral("never");
    }
}

const QStringList &driveNames()
{
    static const QStringList names{"ActVol0", "ActVol1", "ActLoad0", "ActShear0"};
    return names;
}

const QStringList &functionNames()
{
    static const QStringList names{"ActVol0",    "ActVol1",    "ActLoad0",    "ActShear0",   "SensPress0",
                                   "SensPress1", "SensPress2", "SensLoad0",   "SensLoad1",   "SensDeform0",
                                   "SensDeform1", "CtrlVol0",  "CtrlVol1",    "CtrlLoad0",   "CtrlShear0"};
    return names;
}

} // namespace BoardSim
