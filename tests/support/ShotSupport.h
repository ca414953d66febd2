#pragma once

// For the programs that render windows to PNG files for a visual check (the
// *_shots programs; they need a display, e.g. under xvfb-run).

#include <QTest>
#include <QWidget>
#include <cstdio>

namespace TestSupport {

// Shows the widget, waits until it is on screen and saves a picture of it;
// prints the path and the size.
inline bool saveShot(QWidget *widget, const QString &path)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        return false;
    QTest::qWait(100);
    const bool saved = widget->grab().save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", qPrintable(path), widget->width(), widget->height());
    return saved;
}

} // namespace TestSupport
