#pragma once

// The "Консолидация" tab of a panel. The consolidation processing widget
// needs more height than a panel's tab has on a low screen (its plot beside
// the details column); the tab holds it in a scroll area, so that it keeps
// the size it needs and scrolls there instead of squeezing its plot and
// cutting its captions. Where the tab is large enough, nothing scrolls. Nor
// does the widget widen the panel past a small screen: in a narrow tab (the
// direct-shear panel's, beside its programme) it scrolls sideways. The mouse
// wheel scrolls the tab over its choice and number boxes; a box takes the
// wheel only once clicked or tabbed into. Details opened with the widget's
// "..." button are scrolled into view.

class QString;
class QTabWidget;
class QWidget;

namespace ConsolidationTab {

// Adds the widget to the tabs under the title, in a scroll area that becomes
// the tab's page and is returned; the widget is the scroll area's.
QWidget *add(QTabWidget *tabs, QWidget *widget, const QString &title);

} // namespace ConsolidationTab
