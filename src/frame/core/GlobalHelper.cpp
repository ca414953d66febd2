#include "GlobalHelper.h"

#include <QObject>

QObject *GlobalHelper::findTriaxialShearExperiment(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (o->inherits("TriaxialShearExperiment"))
            return o;
    }
    return nullptr;
}
