#pragma once

class QObject;

// Look-ups shared by the engine layers.
namespace GlobalHelper {

// The triaxial shear experiment among the object and its parents, found by
// class name; null when the object does not belong to one.
QObject *findTriaxialShearExperiment(QObject *object);

} // namespace GlobalHelper
