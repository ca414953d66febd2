#include "ConsolidationTab.h"

#include "WheelGuard.h"

#include <QScrollArea>
#include <QTabWidget>

namespace ConsolidationTab {

QWidget *add(QTabWidget *tabs, QWidget *widget, const QString &title)
{
    auto *area = new QScrollArea(tabs);
    area->setObjectName(QStringLiteral("scrollConsolidation"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(widget);
    // The wheel scrolls the tab: a choice or number box it passes over keeps
    // its value unless the operator has clicked into it.
    WheelGuard::install(widget);
    tabs->addTab(area, title);
    return area;
}

} // namespace ConsolidationTab
