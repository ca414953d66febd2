#pragma once

// What the settings of an instrument of a model are made from: the reducers
// its drives are built with, and the capacity of its load frame.

#include "InstrumentConfig.h"

#include <QMap>
#include <QString>

// The reducers by their ratio text ("1:10", ...; the empty text: none known):
// the travel per motor step and the highest speed of each.
QMap<QString, ReducerConfig> reducerTable();

// The capacity of the model's load frame (and of its second loading unit,
// the shear carriage or the second frame), tonnes; 0 for a code that is no
// model.
double instrumentModelCapacityTonnes(int code);
