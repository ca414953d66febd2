#pragma once

// Number and choice boxes that take the mouse wheel only while they hold the
// keyboard focus: a form scrolled with the pointer passing over a box leaves
// the box's value as it was (the wheel goes on to the scroll area around
// it); a box clicked or tabbed into takes the wheel as usual.

class QWidget;

namespace WheelGuard {

// Guards every spin box and combo box that root holds now (root's children
// and theirs); they no longer take the focus from the wheel itself.
void install(QWidget *root);

} // namespace WheelGuard
