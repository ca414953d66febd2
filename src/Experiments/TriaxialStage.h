#pragma once

// The stages of the automatic triaxial test, in the order they run. The
// number is the one its restore file stores as ExperimentStage and its set-up
// as "currentStage"; the bit is the stage's in a template's
// ExperimentStages. Neither ever changes.

#include <QString>

struct TriaxialStageInfo
{
    int stage;
    int bit;
    // The caption of its tab while it is idle (a consolidation's tab takes
    // the caption of its consolidation type instead).
    const char *tabCaption;
    // Its name in the question about an unfinished test.
    const char *title;
};

// The row of a stage number; null for any other number.
const TriaxialStageInfo *triaxialStageInfo(int stage);
// The stage a test of the stage set `stages` (the bits of the present
// stages) goes on with once stage `stage` has ended: the next present one;
// -1 when none follows.
int nextTriaxialStage(int stages, int stage);
