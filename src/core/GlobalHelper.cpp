/*
 * Answers questions about an object's surroundings by walking up its parents until a test matches.
 * The single finders share findInChain() and differ only in that test. instrumentName() combines
 * two walks, one up to the tab widget and one from the nearest widget to a tab's page, and
 * showWarning() puts its result in front of the message.
 */
#include "GlobalHelper.h"

#include <QDebug>
#include <QMetaObject>
#include <QObject>

namespace {

GlobalHelper::TabReader &tabReader()
{
    static GlobalHelper::TabReader reader;
    return reader;
}

// The object itself is tested first, so the innermost match wins; a null object gives null.
QObject *findInChain(QObject *object, const std::function<bool(QObject *)> &matches)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (matches(o))
            return o;
    }
    return nullptr;
}

bool isInside(QObject *object, QObject *ancestor)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (o == ancestor)
            return true;
    }
    return false;
}

} // namespace

QString GlobalHelper::unknownInstrument()
{
    return QStringLiteral("Неизвестный прибор");
}

GlobalHelper::TabReader GlobalHelper::setTabReader(TabReader reader)
{
    TabReader previous = std::move(tabReader());
    tabReader() = std::move(reader);
    return previous;
}

QObject *GlobalHelper::findExperimentContainer(QObject *object)
{
    return findInChain(object, [](QObject *o) { return o->inherits("ExperimentContainer"); });
}

QObject *GlobalHelper::findInExperimentContainer(const QString &name, QObject *object)
{
    QObject *container = findExperimentContainer(object);
    if (!container)
        return nullptr;
    // findChild() searches descendants only, so the container's own name needs this separate test.
    if (container->objectName() == name)
        return container;
    return container->findChild<QObject *>(name);
}

QObject *GlobalHelper::findWidget(QObject *object)
{
    return findInChain(object, [](QObject *o) { return o->isWidgetType(); });
}

QObject *GlobalHelper::findTriaxialShearExperiment(QObject *object)
{
    return findInChain(object, [](QObject *o) { return o->inherits("TriaxialShearExperiment"); });
}

QObject *GlobalHelper::findParentByName(const QString &name, QObject *object)
{
    return findInChain(object, [&name](QObject *o) { return o->objectName() == name; });
}

QString GlobalHelper::instrumentName(QObject *object)
{
    QObject *widget = findWidget(object);
    if (!widget)
        return unknownInstrument();
    const QString tabs = QString::fromLatin1(tabWidgetName());
    // For a label inside the page titled "A", the walk climbs to "tabMain", the reader lists its
    // pages, and the one among the label's ancestors gives "A". If no page matches, the climb goes
    // on above that tab widget.
    for (QObject *o = object; o; o = o->parent()) {
        if (o->objectName() != tabs)
            continue;
        if (!o->inherits("QTabWidget"))
            return unknownInstrument();
        if (!tabReader())
            continue;
        for (const TabPage &tab : tabReader()(o)) {
            if (tab.page && isInside(widget, tab.page))
                return tab.title;
        }
    }
    return unknownInstrument();
}

void GlobalHelper::showWarning(QObject *sender, const QString &message)
{
    const QString name = instrumentName(sender);
    QObject *window = findParentByName(QString::fromLatin1(mainWindowName()), sender);
    if (!window)
        return;
    const QString text = name + QLatin1Char('\n') + message;
    // The direct call finishes before the log line below. It returns false when the window has no
    // invokable showWarning taking a QString; the message is logged either way.
    if (!QMetaObject::invokeMethod(window, "showWarning", Qt::DirectConnection, Q_ARG(QString, text)))
        qWarning() << Q_FUNC_INFO << "the main window shows no warnings";
    qDebug().noquote() << Q_FUNC_INFO << name << message;
}
