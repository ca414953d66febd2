#include "ConsolidationTab.h"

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
    tabs->addTab(area, title);
    return area;
}

} // namespace ConsolidationTab
