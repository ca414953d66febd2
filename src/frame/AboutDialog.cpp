/*
 * Shows the program's version and a table of the modules in the plugins folder, each with a line
 * of its own information. fillPluginTable() lists the library files and asks pluginInfo() about
 * each, which checks the metadata before it loads a module. fitToContent() runs last, because it
 * measures the texts the table then holds.
 */
#include "AboutDialog.h"

#include "ApplicationDir.h"
#include "ConsProcPluginInterface.h"
#include "DataManagerPluginInterface.h"
#include "ui_AboutDialog.h"

#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QScreen>
#include <QScrollBar>

namespace {

const char *const VersionMajor = "2";
const char *const VersionMinor = "9";
const char *const Revision = "920";

// The line of the information text to show (0-based), or an empty text when
// the module reports fewer lines.
QString infoLine(const QString &info, int line)
{
    return info.split(QLatin1Char('\n'), Qt::KeepEmptyParts).value(line);
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::AboutDialog)
{
    m_ui->setupUi(this);
    m_ui->lblInfo->setText(tr("Версия: <b>%1.%2</b> Ревизия: <b>%3</b>")
                               .arg(QLatin1String(VersionMajor), QLatin1String(VersionMinor), QLatin1String(Revision)));
    fillPluginTable();
    fitToContent();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::fillPluginTable()
{
    const QDir dir(ApplicationDir::path() + QStringLiteral("/plugins"));
    QStringList names;
    if (dir.exists()) {
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QString &name : entries) {
            // Judged by the file name's suffix alone; pluginInfo() finds out whether it is a
            // plugin.
            if (QLibrary::isLibrary(name))
                names.append(name);
        }
    }

    QTableWidget *table = m_ui->tblPluginInfo;
    // Rows have to exist before setItem() can fill them.
    table->setRowCount(names.size());
    table->setColumnWidth(0, fontMetrics().horizontalAdvance(QStringLiteral("LongAssName1234567890.dll")));
    for (int row = 0; row < names.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(names.at(row)));
        auto *info = new QTableWidgetItem(pluginInfo(dir.filePath(names.at(row))));
        info->setToolTip(info->text()); // readable even where a narrow screen cuts it
        table->setItem(row, 1, info);
    }
}

void AboutDialog::fitToContent()
{
    // Wide enough for the longest information text, never narrower than the form.
    QTableWidget *table = m_ui->tblPluginInfo;
    const int infoWidth = qMax(table->horizontalHeader()->sectionSizeHint(1),
                               static_cast<QAbstractItemView *>(table)->sizeHintForColumn(1));
    const int tableWidth = table->columnWidth(0) + infoWidth + 2 * table->frameWidth()
                           + table->verticalScrollBar()->sizeHint().width();
    const QScreen *screen = this->screen();
    // Without a screen the two margins of 100 cancel out and the table gets its full width. With
    // one, 900 px of table on an 800 px screen become 700.
    const int screenWidth = screen ? screen->availableGeometry().width() : tableWidth + 100;
    table->setMinimumWidth(qMin(tableWidth, screenWidth - 100));
    // adjustSize() may shrink the dialog, so the designed size is kept as a lower bound.
    const QSize designed = size();
    adjustSize();
    resize(qMax(width(), designed.width()), qMax(height(), designed.height()));
}

QString AboutDialog::pluginInfo(const QString &filePath)
{
    QPluginLoader loader(filePath);
    // The metadata is read from the file without loading it.
    const QString iid = loader.metaData().value(QStringLiteral("IID")).toString();
    if (iid.isEmpty()) {
        qDebug() << Q_FUNC_INFO << filePath << "is not a plugin:" << loader.errorString();
        return tr("Ошибка загрузки");
    }
    // Compared before instance(), so a library with another interface is never loaded here.
    if (iid != QLatin1String(ConsProcPluginInterface_iid) && iid != QLatin1String(DataManagerPluginInterface_iid)) {
        qDebug() << Q_FUNC_INFO << filePath << "has the unknown interface" << iid;
        return tr("Неизвестный модуль");
    }

    QObject *instance = loader.instance();
    if (!instance) {
        qDebug() << Q_FUNC_INFO << filePath << "cannot be loaded:" << loader.errorString();
        return tr("Ошибка загрузки");
    }
    if (auto *consProc = qobject_cast<ConsProcPluginInterface *>(instance)) {
        // Taken out before unload(), after which consProc must not be used. unload() drops the
        // module only when no other loader in the process still uses it.
        const QString line = infoLine(consProc->GetPluginInfo(), 2);
        loader.unload();
        return line;
    }
    if (auto *dataManager = qobject_cast<DataManagerPluginInterface *>(instance)) {
        // The database plugin stays loaded for the rest of the process.
        return infoLine(dataManager->GetPluginInfo(), 1);
    }
    // Reached when the IID matched but neither cast did.
    qDebug() << Q_FUNC_INFO << filePath << "does not implement the interface it names";
    loader.unload();
    return tr("Неизвестный модуль");
}
