/*
 * Keeps number and choice boxes from changing while the wheel only passes over them. install()
 * hangs one filter object on the root widget and attaches it to the boxes found below; the filter
 * then swallows the wheel events of a box without focus.
 */
#include "WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace {

class WheelFilter : public QObject
{
public:
    explicit WheelFilter(QObject *parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("wheelGuard"));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *box = qobject_cast<QWidget *>(watched);
        if (box && box->hasFocus())
            return false;
        // Not for this box: the parents (a scroll area) may take it.
        event->ignore();
        return true;
    }
};

} // namespace

namespace WheelGuard {

void install(QWidget *root)
{
    if (!root)
        return;
    // The filter is found again by its object name among root's direct children, so a second
    // install on the same root reuses it.
    QObject *filter = root->findChild<QObject *>(QStringLiteral("wheelGuard"), Qt::FindDirectChildrenOnly);
    if (!filter)
        filter = new WheelFilter(root);
    const auto guard = [filter](QWidget *box) {
        box->removeEventFilter(filter);
        box->installEventFilter(filter);
        // With a policy that takes focus from the wheel, the first turn could focus the box and
        // the next ones would pass the filter.
        box->setFocusPolicy(Qt::StrongFocus);
    };
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>())
        guard(box);
    for (QComboBox *box : root->findChildren<QComboBox *>())
        guard(box);
}

} // namespace WheelGuard
