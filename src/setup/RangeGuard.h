#pragma once

// Number boxes that refuse a number typed beyond their range instead of
// dropping the keystroke: a box of at most 200 mm takes "1", "2", "3" and
// would silently keep 123 of a typed 1234. A keystroke that makes the text a
// number outside the box's range is refused with a box that names the number,
// the range and the value kept (the one the box held when the operator began
// typing), which the box shows again, selected for a new entry. Numbers in
// range, and the boxes of table cells that take numbers beyond their range to
// refuse them themselves, are left alone.
//
// Text boxes of limited length are guarded the same way: a keystroke or a
// paste that would take the text beyond the box's length is refused, the text
// stays as it was, and a box of the same title says how long the text may be,
// instead of the characters beyond the limit being dropped without a word.

class QObject;

namespace RangeGuard {

// Guards every number and limited text box of the program's windows, those opened later
// included (an event filter on the application); once.
void install(QObject *application);

} // namespace RangeGuard
