#pragma once

#include <QString>
#include <QVector>
#include <functional>

class QObject;

// Look-ups along the object tree, for code deep inside an instrument tab that
// needs its instrument, its container or the main window without being handed
// them. An object's chain is the object itself, then its parent, its parent's
// parent and so on. Everything runs on the GUI thread.
//
// The library links no widget set: widgets are told apart by
// QObject::isWidgetType, classes by name (QObject::inherits), and the tabs of
// the main window's tab widget are read through a reader that the frame
// installs (setTabReader). Without a reader no tab matches.
namespace GlobalHelper {

// The object name of the main window, and of its tab widget whose tab titles
// are the instrument names.
inline const char *mainWindowName() { return "MainWindow"; }
inline const char *tabWidgetName() { return "tabMain"; }
// The answer of instrumentName when the object is on no instrument tab.
QString unknownInstrument();

// One tab of a tab widget: its page (may be null) and its title.
struct TabPage
{
    QObject *page = nullptr;
    QString title;
};
// Lists the tabs of a QTabWidget, in tab order.
using TabReader = std::function<QVector<TabPage>(QObject *tabWidget)>;
// Returns the previous reader; an empty function removes it.
TabReader setTabReader(TabReader reader);

// The first object of the chain that is an ExperimentContainer, or null.
QObject *findExperimentContainer(QObject *object);
// The enclosing container when its object name is `name`, else the first of
// its descendants with that name; null without container or match.
QObject *findInExperimentContainer(const QString &name, QObject *object);
// The first object of the chain that is a widget, or null.
QObject *findWidget(QObject *object);
// The triaxial shear experiment among the object and its parents, found by
// class name; null when the object does not belong to one.
QObject *findTriaxialShearExperiment(QObject *object);
// The first object of the chain named `name`, or null.
QObject *findParentByName(const QString &name, QObject *object);

// The title of the main window's tab whose page is, or holds, the object's
// nearest widget: the instrument name of an instrument tab. A tab matches by
// the identity of the widget, never by its object name. unknownInstrument()
// without a widget, without such a tab, or when the object named "tabMain"
// is not a tab widget.
QString instrumentName(QObject *object);

// Shows "<instrument name>\n<message>" in the main window's non-modal
// warning box (MainWindow::showWarning, reached through the meta-object) and
// logs it. Outside the main window: nothing, not even a log line.
void showWarning(QObject *sender, const QString &message);

} // namespace GlobalHelper
