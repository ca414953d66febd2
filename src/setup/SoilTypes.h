#pragma once

// The soil and rock names a specimen's soil type points into: the position of
// a name is the soil type code a Specimen stores (-1: none). Index 0, "Другой",
// is the catch-all; the dispersed soils (1 to 8) come before the rocks (9 to
// 17). A combo box filled in list order has the code as its index.

#include <QStringList>

// The 18 names, built before main() runs (so untranslated) and never changed.
extern const QStringList soilTypes;

const QStringList &soilTypeList();
// The name of a code; "Не выбран" for -1 and every code outside the list.
QString soilTypeName(int soilType);
