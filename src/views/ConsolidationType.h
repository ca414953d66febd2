#pragma once

// The two consolidations of the triaxial test's consolidation stage. The
// number is the position in the stage's type box and the "ConsolidationType"
// of its template section; the caption is the box's entry and the stage's tab
// title. Neither ever changes.

enum class ConsolidationType {
    // Stepped cell pressure, the step table.
    Isotropic = 0,
    // The anisotropic state: soil weight and anisotropic pressure.
    Anisotropic = 1,
};

struct ConsolidationTypeInfo
{
    ConsolidationType type;
    const char *caption;
};

// The row of a code; null for a code that is no consolidation type.
const ConsolidationTypeInfo *consolidationTypeInfo(int code);
