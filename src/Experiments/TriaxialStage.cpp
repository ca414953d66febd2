/*
 * Answers stage lookups from one constant table, by number or by what follows in a bit set.
 */
#include "TriaxialStage.h"

namespace {

const TriaxialStageInfo Stages[] = {
    {0, 1, "ВФС", "Восстановление фазового состава"},
    {1, 2, "Консолидация", "Консолидация"},
    {2, 4, "Уплотнение", "Уплотнение"},
    {3, 8, "Девиаторное нагружение", "Девиаторное нагружение"},
};

} // namespace

const TriaxialStageInfo *triaxialStageInfo(int stage)
{
    for (const TriaxialStageInfo &info : Stages) {
        if (info.stage == stage)
            return &info;
    }
    return nullptr;
}

int nextTriaxialStage(int stages, int stage)
{
    for (const TriaxialStageInfo &info : Stages) {
        // The first match is the next stage only because rows ascend: stages 9 (bits 1 and 8)
        // after stage 0 gives 3.
        if (info.stage > stage && (stages & info.bit))
            return info.stage;
    }
    return -1;
}
