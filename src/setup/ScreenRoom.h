#pragma once

// A window whose contents lie in a scroll area takes the size of its contents
// where the screen has room for it, and scrolls where not: the window stays
// whole on the screen at any size of screen, with every control reachable.

#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace ScreenRoom {

// The part of the window's screen a window may take: the available geometry
// less a task bar that a window manager may not report.
QRect room(const QWidget *window);

// Sizes the window to its scroll area's contents within the room (the window's
// other controls and least size kept), scroll bars where the contents are
// larger, and moves a shown window that runs past the room back into it.
// Called again whenever the contents change their size.
void fit(QWidget *window, QScrollArea *area, QSize least = QSize());

// fit() once the events now queued (a page or a row just shown) have laid
// the contents out.
void fitLater(QWidget *window, QScrollArea *area, QSize least = QSize());

// As fit(), for a window the operator sizes himself (a plot's window): the
// size of its form, or more where the contents want it, within the room; not
// a fixed size.
void fitResizable(QWidget *window, QScrollArea *area);

// A window manager writes a window's title in its title bar, in a bold face
// beside its own icon and buttons, and cuts a title the window is too narrow
// for ("Введите имя шаблона" read "Введи…блона"). Makes the window (a box, a
// dialog) as wide as its whole title needs, within nine tenths of the room;
// a message box, which sizes itself to its grid when shown, through its grid.
void fitTitle(QWidget *window);

} // namespace ScreenRoom
