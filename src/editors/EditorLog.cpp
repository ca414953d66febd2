/*
 * Finds, for a log line, the caption of the main tab above an object, trying each widget on its
 * parent chain as a page.
 */
#include "EditorLog.h"

#include <QTabWidget>
#include <QWidget>

namespace EditorLog {

QString instrumentName(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        QWidget *page = qobject_cast<QWidget *>(o);
        if (!page)
            continue;
        // The tab widget holds its pages in an inner stack, so it is no direct parent.
        for (QObject *up = page->parent(); up; up = up->parent()) {
            auto *tabs = qobject_cast<QTabWidget *>(up);
            if (!tabs || tabs->objectName() != QLatin1String("tabMain"))
                continue;
            const int i = tabs->indexOf(page);
            if (i >= 0)
                return tabs->tabText(i);
        }
    }
    return QStringLiteral("Неизвестный прибор");
}

} // namespace EditorLog
