#include "GlobalHelper.h"

#include <QDebug>

int GlobalHelper::s_expectedSetCommandStage = 0;

void GlobalHelper::traceSetCommandStage(int stage)
{
    if (stage != s_expectedSetCommandStage)
        qDebug() << Q_FUNC_INFO << "stop";

    switch (stage) {
    case 0: s_expectedSetCommandStage = 1; break;
    case 1: s_expectedSetCommandStage = 2; break;
    case 2: s_expectedSetCommandStage = 0; break;
    default: break;
    }
}

int GlobalHelper::expectedSetCommandStage()
{
    return s_expectedSetCommandStage;
}
