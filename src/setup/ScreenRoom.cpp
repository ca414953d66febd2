#include "ScreenRoom.h"

#include <QFontMetrics>
#include <QBoxLayout>
#include <QGridLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Room kept for a task bar and for a window manager's frame that the
// window does not know yet (before it is first shown).
constexpr int TaskBarMargin = 48;
constexpr int FrameMargin = 40;
// A title bar's icon and its buttons beside the title.
constexpr int TitleBarControlsWidth = 120;

QScreen *screenOf(const QWidget *window)
{
    QScreen *screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// A shown window that runs past the room moves back into it.
void moveInto(QWidget *window, const QRect &space)
{
    if (!window->isVisible())
        return;
    const QRect outer = window->frameGeometry();
    int x = window->x();
    int y = window->y();
    if (outer.bottom() > space.bottom())
        y = std::max(space.top(), space.bottom() - outer.height());
    if (outer.right() > space.right())
        x = std::max(space.left(), space.right() - outer.width());
    if (x != window->x() || y != window->y())
        window->move(x, y);
}

// The size fit() gives the window, and the most the room leaves it.
struct Fitted
{
    QSize size;
    QSize most;
};

Fitted fittedSize(QWidget *window, QScrollArea *area, QSize least)
{
    QWidget *contents = area->widget();
    if (contents->layout())
        contents->layout()->activate();
    const QRect space = ScreenRoom::room(window);
    const int frameHeight = std::max(window->frameGeometry().height() - window->height(), FrameMargin);
    const int frameWidth = std::max(window->frameGeometry().width() - window->width(), 0);
    const int maxWidth = space.width() - frameWidth;
    const int maxHeight = space.height() - frameHeight;

    // The window's other controls (buttons below the area, margins) take what
    // its layout wants beyond the area.
    QSize around(0, 0);
    if (QLayout *layout = window->layout()) {
        layout->activate();
        around = (layout->sizeHint() - area->sizeHint()).expandedTo(QSize(0, 0));
    }
    const int areaFrame = 2 * area->frameWidth();
    const int barWidth = area->verticalScrollBar()->sizeHint().width();
    const int barHeight = area->horizontalScrollBar()->sizeHint().height();

    QSize wanted = contents->sizeHint().expandedTo(contents->minimumSizeHint());
    int width = std::max(wanted.width() + areaFrame + around.width(), least.width());
    width = std::min(width, maxWidth);
    const int innerWidth = width - areaFrame - around.width();
    if (contents->hasHeightForWidth())
        wanted.setHeight(std::max(wanted.height(), contents->heightForWidth(innerWidth)));
    const bool wide = wanted.width() > innerWidth;
    int height = wanted.height() + areaFrame + around.height() + (wide ? barHeight : 0);
    height = std::max(height, least.height());
    const bool tall = height > maxHeight;
    if (tall) {
        height = maxHeight;
        // The vertical bar takes its width from the contents, not from the room.
        width = std::min(maxWidth, width + barWidth);
    }
    return {QSize(width, height), QSize(maxWidth, maxHeight)};
}

void widenForTitle(QWidget *window)
{
    QFont bold = window->font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + TitleBarControlsWidth;
    const QRect space = ScreenRoom::room(window);
    const int width = space.isValid() ? std::min(wanted, space.width() * 9 / 10) : wanted;
    // A layout that sets the window's least size (a message box's grid, an
    // input window's column) takes the width as a row of its own.
    QLayout *layout = window->layout();
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
        return;
    }
    if (auto *column = qobject_cast<QBoxLayout *>(layout); column && column->direction() == QBoxLayout::TopToBottom) {
        column->addSpacerItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
        return;
    }
    if (window->maximumWidth() < width)
        window->setMaximumWidth(width);
    window->setMinimumWidth(std::max(window->minimumWidth(), width));
}

// Widens its window as the window is polished, just before it is first
// sized and shown: its layout is made by then.
class TitleWidener : public QObject
{
public:
    explicit TitleWidener(QWidget *window)
        : QObject(window)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            watched->removeEventFilter(this);
            widenForTitle(static_cast<QWidget *>(watched));
            deleteLater();
        }
        return false;
    }
};

} // namespace

namespace ScreenRoom {

QRect room(const QWidget *window)
{
    QScreen *screen = screenOf(window);
    return screen ? screen->availableGeometry().adjusted(0, 0, 0, -TaskBarMargin) : QRect();
}

void fit(QWidget *window, QScrollArea *area, QSize least)
{
    if (!area->widget())
        return;
    window->setFixedSize(fittedSize(window, area, least).size);
    moveInto(window, room(window));
}

void fitLater(QWidget *window, QScrollArea *area, QSize least)
{
    QPointer<QWidget> guardedWindow(window);
    QPointer<QScrollArea> guardedArea(area);
    QTimer::singleShot(0, window, [guardedWindow, guardedArea, least] {
        if (guardedWindow && guardedArea)
            fit(guardedWindow, guardedArea, least);
    });
}

void fitResizable(QWidget *window, QScrollArea *area)
{
    if (!area->widget())
        return;
    const Fitted fitted = fittedSize(window, area, QSize());
    window->resize(window->size().expandedTo(fitted.size).boundedTo(fitted.most));
    moveInto(window, room(window));
}

void fitTitle(QWidget *window)
{
    // A window that makes its layout as it is first shown (an input window)
    // is widened then, before it takes its size.
    if (!window->layout() && !window->testAttribute(Qt::WA_WState_Polished)) {
        window->installEventFilter(new TitleWidener(window));
        return;
    }
    widenForTitle(window);
}

} // namespace ScreenRoom
