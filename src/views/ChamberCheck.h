#pragma once

// The working chamber a panel's test needs, checked once when the panel is
// built: a configuration that does not suit is shown to the operator in a box
// that does not wait, over the panel once it is shown (a panel built for a
// resumed test behind another instrument's tab says it when its tab is
// chosen), and the panel is built and works as usual.

#include <QString>

class ProcessVariables;
class QWidget;

namespace ChamberCheck {

// Warns (" Неправильный тип рабочей камеры") unless the instrument's
// configured chamber is an odometer; no configuration at hand warns too.
void requireOdometer(QWidget *panel, const QString &instrument, const ProcessVariables *variables);

} // namespace ChamberCheck
