#include "ConsolidationTab.h"

#include "CommonOnlineWidget.h"
#include "WheelGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace {

// Puts each method's details column under its plot while the tab is
// narrower than the plot and the column side by side need: the tab then
// scrolls down, not sideways.
class NarrowTab : public QObject
{
public:
    NarrowTab(QScrollArea *area, CommonOnlineWidget *widget)
        : QObject(area)
        , m_area(area)
        , m_widget(widget)
    {
        area->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area->viewport() && event->type() == QEvent::Resize)
            follow();
        return false;
    }

private:
    void follow()
    {
        if (!m_stacked)
            m_sideBySide = m_widget->minimumSizeHint().width();
        const bool stacked = m_area->viewport()->width() < m_sideBySide;
        if (stacked != m_stacked) {
            m_stacked = stacked;
            m_widget->setStacked(stacked);
        }
    }

    QScrollArea *m_area;
    CommonOnlineWidget *m_widget;
    bool m_stacked = false;
    int m_sideBySide = 0;
};

} // namespace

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
    if (auto *common = qobject_cast<CommonOnlineWidget *>(widget)) {
        new NarrowTab(area, common);
        // Details opened with "..." lie below the plot and the results in a
        // narrow tab, out of sight when the tab shows its top: the tab
        // scrolls to them once the layout has made room for them.
        QObject::connect(common, &CommonOnlineWidget::detailsShown, area, [area](QWidget *top) {
            const QPointer<QWidget> shown(top);
            QTimer::singleShot(0, area, [area, shown] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                if (!shown || !shown->isVisible())
                    return;
                // Whole where they fit, else from their beginning on.
                if (shown->height() <= area->viewport()->height())
                    area->ensureWidgetVisible(shown, 0, 0);
                else
                    area->verticalScrollBar()->setValue(shown->mapTo(area->widget(), QPoint(0, 0)).y());
            });
        });
    }
    tabs->addTab(area, title);
    return area;
}

} // namespace ConsolidationTab
