/*
 * Shows a waiting text, then swaps it for the browser widget supplied by the database module. The
 * constructor builds the text and starts a short timer, and showDatabase() does the swap. In a
 * selectable view, a record picked in the browser arrives through the module's signal object, is
 * converted by DatabaseManager and leaves as specimenSelected. The module must be loaded before a
 * view is constructed.
 */
#include "DatabaseView.h"

#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "DataManagerPluginInterface.h"
#include "DatabaseManager.h"
#include "Specimen.h"
#include "TBaseSignals.h"

namespace {

void trace(const char *line)
{
    qDebug().noquote() << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << line;
}

} // namespace

DatabaseView::DatabaseView(bool selectable, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_splashLabel(new QLabel(tr("Идет загрузка базы данных..."), this))
    , m_selectable(selectable)
{
    trace("[DatabaseView::DatabaseView] constructor starts");
    m_splashLabel->setObjectName(QStringLiteral("lblProgressSplashLabel"));
    m_splashLabel->setAlignment(Qt::AlignCenter);
    trace("[DatabaseView::DatabaseView] before inserting widget");
    m_layout->addWidget(m_splashLabel);
    m_layout->setContentsMargins(6, 0, 6, 6);
    trace("[DatabaseView::DatabaseView] after inserting widget");
    if (m_selectable) {
        trace("[DatabaseView::DatabaseView] before GetDBSignals");
        TBaseSignals *signalObject = DatabaseManager::instance().pluginInstance()->GetDBSignals();
        trace("[DatabaseView::DatabaseView] after GetDBSignals");
        // Without a signal object the view still shows the browser, but no pick reaches it.
        if (signalObject)
            connect(signalObject, &TBaseSignals::SignalObrazecSelectedByButton, this, &DatabaseView::onSpecimenSelected);
        trace("[DatabaseView::DatabaseView] after connect signalObject");
    }
    // The delay returns control to the event loop, so the waiting text can be painted before the
    // module builds its widget. With this view as context, the timer does nothing if the view is
    // destroyed first.
    QTimer::singleShot(50, this, &DatabaseView::showDatabase);
}

void DatabaseView::showDatabase()
{
    trace("[DatabaseView::showDatabase] before showDatabase pluginInstance");
    DataManagerPluginInterface *plugin = DatabaseManager::instance().pluginInstance();
    trace("[DatabaseView::showDatabase] before showDatabase widget");
    QWidget *browser = plugin->widget(this);
    trace("[DatabaseView::showDatabase] before showDatabase ObrazecSelectButton_SetVisible");
    plugin->ObrazecSelectButton_SetVisible(browser, m_selectable);
    trace("[DatabaseView::showDatabase] before showDatabase WidgetsSendRepaintSignal");
    plugin->WidgetsSendRepaintSignal();
    trace("[DatabaseView::showDatabase] before showDatabase replaceWidget");
    // Without a browser the waiting text simply stays in place.
    if (!browser)
        return;
    // replaceWidget() hands back the layout item of the old widget, which the caller must delete.
    // The label itself is not deleted with it, so it is hidden and released separately.
    delete m_layout->replaceWidget(m_splashLabel, browser, Qt::FindChildrenRecursively);
    m_splashLabel->hide();
    m_splashLabel->deleteLater();
    m_splashLabel = nullptr;
}

// Each pick creates a new Specimen, which passes to the receiver.
void DatabaseView::onSpecimenSelected(TBaseRecordSpecimen rawSpecimen)
{
    emit specimenSelected(DatabaseManager::toSpecimen(rawSpecimen), nullptr);
}
