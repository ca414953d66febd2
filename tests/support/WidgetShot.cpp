/*
 * Shows a widget and grabs it to an image once exposed; the settling wait keeps the event loop
 * running, so pending repaints can finish.
 */
#include "WidgetShot.h"

#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <cstdio>

bool TestSupport::saveWidgetShot(QWidget *widget, const QString &path, int settleMs)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        return false;
    QTest::qWait(settleMs);
    const bool saved = widget->grab().save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", qPrintable(path), widget->width(), widget->height());
    return saved;
}
