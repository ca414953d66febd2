#pragma once

#include <QString>

class QWidget;

namespace TestSupport {

// For the screenshot programs: shows the widget, waits until it is exposed
// and has settled for `settleMs`, saves it as a PNG file and prints a line
// saying so. False when the widget was not exposed or the file not written.
bool saveWidgetShot(QWidget *widget, const QString &path, int settleMs = 100);

} // namespace TestSupport
