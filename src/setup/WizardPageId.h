#pragma once

// The ids under which the experiment wizard registers its pages; 3 to 7 are
// unused. A page's nextId() returns one of them, or -1 on the last page.
namespace WizardPageId {
enum Id : int {
    Specimen = 0,
    TypeTriaxial = 1,
    CheckVfs = 2, // reached by no route
    CheckVpd = 8, // reached by no route
    CheckConsolidation = 9, // reached by no route
    Consolidation = 10, // reached by no route
    Deviator = 11,
    CompressionDouble = 12,
    CompressionRelaxation = 13,
    CompressionDoubleFrost = 14,
    ShearKinematic = 15,
    ShearStatic = 16,
    TriaxialRocky = 17,
    Close = 18,
};
} // namespace WizardPageId
