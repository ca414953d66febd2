/*
 * Runs the row that lists, opens, clears, saves and removes the stored templates of one test type.
 * The experiment type selects the file patterns, the name prefix and the head text; the folder is
 * read from the settings each time it is needed. Opening and clearing ask the operator first, then
 * pass the work to the panel by signal. Both ways of saving meet in write, which begins a draft,
 * lets the panel fill it through a signal and commits it. The list is rebuilt from the folder
 * after changes and just before its popup opens, so it follows the files on disk.
 */
#include "TemplateWidget.h"

#include "Dialogs.h"
#include "ExperimentType.h"
#include "SettingsManager.h"
#include "TemplateDraft.h"
#include "FileWrites.h"
#include "ui_TemplateWidget.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QXmlStreamWriter>

namespace {

const QLatin1String Suffix(".xml");

// What a test type contributes to its files: the patterns that list them, the prefix of a new
// name, and the type and description written in the head.
struct TemplateKind
{
    QStringList patterns;
    QString prefix;
    QString headType;
    QString description;
};

TemplateKind templateKind(int experimentType, bool overwriting)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(experimentType);
    // An unknown type, or one without patterns, falls through to the generic kind below. The
    // pattern string may hold several patterns separated by semicolons: "a*.xml;b*.xml" gives two.
    if (info && info->templatePatterns) {
        return {QString::fromLatin1(info->templatePatterns).split(QLatin1Char(';')),
                QString::fromLatin1(info->templatePrefix), QString::fromLatin1(info->templateHeadType),
                QString::fromLatin1(info->templateHeadDescription)};
    }
    return {{QStringLiteral("*.xml")}, QStringLiteral("00-"), QStringLiteral("Undefined"),
            overwriting ? QStringLiteral("Matrix has you, Neo.")
                        : QStringLiteral("Matrix has you, Neo. You shouldn't get there.")};
}

// The template folder; empty when none is configured, in which case nothing
// is listed or written.
QString templateFolder()
{
    return SettingsManager::instance().templatePath();
}

// A typed name stays one plain file name inside the folder.
bool isPlainName(const QString &name)
{
    // Refuses both kinds of slash and two dots in a row anywhere, so "a/b" and "a..b" both fail,
    // while "a.b" passes.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The list shows names without the suffix, and selectedPath puts it back: "00-A.xml" is listed as
// "00-A".
QString withoutSuffix(const QString &fileName)
{
    return fileName.endsWith(Suffix) ? fileName.left(fileName.size() - Suffix.size()) : fileName;
}

} // namespace

TemplateWidget::TemplateWidget(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::TemplateWidget)
    , m_today([] { return QDate::currentDate(); })
{
    m_ui->setupUi(this);
    // The type code is still 0 here; the panel sets its own and then refills the list.
    updateTemplateList(QString());
    m_ui->templateSelector->setCurrentIndex(-1);
    offerOpen(false);
    // These four slots need explicit connections; the two named on_... follow the pattern that
    // setupUi connects by name.
    connect(m_ui->btnClearTemplate, &QPushButton::clicked, this, &TemplateWidget::clearTemplate);
    connect(m_ui->btnOpenTemplate, &QPushButton::clicked, this, &TemplateWidget::openTemplate);
    connect(m_ui->btnSaveTemplate, &QPushButton::clicked, this, &TemplateWidget::saveTemplate);
    connect(m_ui->btnSaveAsTemplate, &QPushButton::clicked, this, &TemplateWidget::saveTemplateAs);
    // The list is read again each time it is opened: a file copied into the
    // folder meanwhile is there to choose.
    m_ui->templateSelector->installEventFilter(this);
}

TemplateWidget::~TemplateWidget() = default;

void TemplateWidget::setExperimentType(int experimentType)
{
    m_experimentType = experimentType;
}

void TemplateWidget::setDateSource(std::function<QDate()> today)
{
    m_today = std::move(today);
}

void TemplateWidget::updateTemplateList(QString name)
{
    qDebug() << Q_FUNC_INFO << name;
    QStringList entries;
    const QString folder = templateFolder();
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        // Names are sorted within one pattern and the groups follow each other in pattern order,
        // so the whole list need not be alphabetical.
        for (const QString &pattern : templateKind(m_experimentType, false).patterns) {
            QStringList names;
            for (const QString &file : dir.entryList({pattern}, QDir::Files))
                names << withoutSuffix(file);
            names.sort();
            entries << names;
        }
    }
    // Clearing, filling and selecting would each emit currentIndexChanged, and its slot would
    // offer opening in the middle of the rebuild.
    m_ui->templateSelector->blockSignals(true);
    m_ui->templateSelector->clear();
    m_ui->templateSelector->addItems(entries);
    // A name that is no longer in the folder gives indexOf -1, which leaves nothing selected.
    m_ui->templateSelector->setCurrentIndex(name.isEmpty() ? -1 : entries.indexOf(name));
    m_ui->templateSelector->blockSignals(false);
    // Opening is withdrawn even if the name was found; rereadList offers it again after this call.
    offerOpen(false);
}

bool TemplateWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the event before the combo box does, so the popup opens with the fresh
    // entries. While the popup is visible the list is left alone, or it would be rebuilt under the
    // operator's choice.
    if (watched == m_ui->templateSelector && !m_ui->templateSelector->view()->isVisible()) {
        bool opening = event->type() == QEvent::MouseButtonPress;
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The keys that open a combo box's popup. Plain Up and Down step through the entries
            // without opening it, so they cause no reread.
            opening = key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space
                      || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)
                          && (key->modifiers() & Qt::AltModifier));
        }
        if (opening)
            rereadList();
    }
    // The event is passed on, so the combo box still handles the press and opens.
    return QWidget::eventFilter(watched, event);
}

void TemplateWidget::rereadList()
{
    const bool chosen = m_ui->templateSelector->currentIndex() != -1;
    updateTemplateList(chosen ? m_ui->templateSelector->currentText() : QString());
    // The choice stands while its file does.
    offerOpen(m_ui->templateSelector->currentIndex() != -1);
}

void TemplateWidget::setLoadingOffered(bool offered)
{
    m_loadingOffered = offered;
    m_ui->btnClearTemplate->setEnabled(offered);
    // Worked out from the present selection, so offering loading again does not enable opening
    // while nothing is chosen.
    offerOpen(m_ui->templateSelector->currentIndex() != -1);
}

void TemplateWidget::offerOpen(bool chosen)
{
    m_ui->btnOpenTemplate->setEnabled(m_loadingOffered && chosen);
}

QString TemplateWidget::selectedPath() const
{
    // Callers check first that an entry is selected and a folder is configured; without them this
    // would be a path with an empty name or one starting at the root.
    return templateFolder() + QLatin1Char('/') + m_ui->templateSelector->currentText() + Suffix;
}

QByteArray TemplateWidget::head(bool overwriting) const
{
    const TemplateKind kind = templateKind(m_experimentType, overwriting);
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    // No line breaks or indents are added, so the panel's section follows directly after the
    // closing tag of the description.
    xml.setAutoFormatting(false);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ExperimentTemplate"));
    xml.writeAttribute(QStringLiteral("experimentType"), kind.headType);
    xml.writeTextElement(QStringLiteral("description"), kind.description);
    // The root stays open: the panel appends its section and closes it.
    return bytes;
}

bool TemplateWidget::write(const QString &path, bool overwriting,
                           void (TemplateWidget::*request)(QString templateName))
{
    // The order matters: the draft must be open before the panel is asked to fill it. The panel
    // has to answer within the emit, through a direct connection; after commit the draft is gone
    // and a late append returns false.
    TemplateDraft::begin(path, head(overwriting));
    emit(this->*request)(path);
    const TemplateDraft::Written written = TemplateDraft::commit(path);
    if (written.ok)
        return true;
    // The messages name written.path rather than path, because the panel may have redirected the
    // draft to another file with TemplateDraft::replace.
    Dialogs::warning(this, tr("Шаблон не сохранен"),
                     overwriting ? tr("%1: файл шаблона \"%2\" не записан; прежний шаблон сохранён без изменений")
                                       .arg(FileWrites::describe(written.reason), written.path)
                                 : tr("%1: файл шаблона \"%2\" не записан")
                                       .arg(FileWrites::describe(written.reason), written.path));
    return false;
}

void TemplateWidget::on_templateSelector_currentIndexChanged(int index)
{
    if (index != -1)
        offerOpen(true);
}

void TemplateWidget::openTemplate()
{
    // Checked here as well as by the button's state, since the slot is public and can be called
    // directly.
    if (!m_loadingOffered || m_ui->templateSelector->currentIndex() < 0 || templateFolder().isEmpty())
        return;
    const Dialogs::Button answer = Dialogs::question(
        this, tr("Открыть шаблон испытания"),
        tr("Вы уверены, что хотите открыть шаблон эксперимента? Все текущие настройки будут сброшены и заменены "
           "на настройки шаблона."),
        Dialogs::Yes | Dialogs::No);
    if (answer != Dialogs::Yes)
        return;
    // Copied before the emit, so the selection can be restored whatever the panel does to the row
    // while it loads.
    const QString selected = m_ui->templateSelector->currentText();
    emit openTemplateRequested(selectedPath());
    updateTemplateList(selected);
}

void TemplateWidget::clearTemplate()
{
    if (!m_loadingOffered)
        return;
    const Dialogs::Button answer =
        Dialogs::question(this, tr("Очистить шаблон испытания"),
                          tr("Вы уверены, что хотите сбросить настройки эксперимента?"), Dialogs::Yes | Dialogs::No);
    if (answer != Dialogs::Yes)
        return;
    // The selection is dropped before the panel is told, so by the time it clears its settings no
    // template is chosen and a later save asks for a name.
    updateTemplateList(QString());
    emit clearTemplateRequested();
}

void TemplateWidget::saveTemplate()
{
    // With nothing selected there is no file to overwrite, so a new name is asked for.
    if (m_ui->templateSelector->currentIndex() < 0) {
        saveTemplateAs();
        return;
    }
    if (templateFolder().isEmpty())
        return;
    const QString path = selectedPath();
    // A file that has vanished since it was listed passes this test and is written anew; a folder
    // bearing the name is refused.
    if (!QFileInfo(path).isDir()) {
        write(path, true, &TemplateWidget::saveTemplateRequested);
        return;
    }
    qWarning() << Q_FUNC_INFO << "cannot write" << path << "a folder of that name is there";
    Dialogs::warning(this, tr("Ошибка"), tr("Не удалось записать файл шаблона"));
}

void TemplateWidget::saveTemplateAs()
{
    // Read before the dialog opens, so a name typed across midnight still gets the day on which
    // saving began.
    const QDate today = m_today();
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Введите имя шаблона"));
    dialog.setLabelText(tr("Имя шаблона:"));
    dialog.setTextValue(tr("Эксперимент"));
    dialog.setTextEchoMode(QLineEdit::Normal);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    if (name.isEmpty()) {
        Dialogs::warning(this, tr("Неверное имя файла"), tr("Имя файла не может быть пустым!"));
        return;
    }
    if (!isPlainName(name)) {
        Dialogs::warning(this, tr("Неверное имя файла"), tr("Имя файла содержит недопустимые символы!"));
        return;
    }
    // A template with nowhere to go is said so, with the setting to mend.
    const QString folder = templateFolder();
    // The empty case is tested first and gets its own message, since there is no folder name to
    // show for it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable()) {
        Dialogs::warning(this, tr("Шаблон не сохранен"),
                         folder.isEmpty()
                             ? tr("Не задана папка шаблонов (параметр \"templatePath\" в \"settings.ini\").")
                             : tr("Папка шаблонов \"%1\" (параметр \"templatePath\" в \"settings.ini\") "
                                  "не существует или недоступна для записи.")
                                   .arg(folder));
        return;
    }
    // With the prefix "00-" and the name "Test" this gives "00-Test-" followed by the date. The
    // year comes first and the fields have fixed widths, so files of the same name sort by day.
    const QString fileName =
        templateKind(m_experimentType, false).prefix + name + QLatin1Char('-') + today.toString(QStringLiteral("yyyy-MM-dd"));
    const QString path = folder + QLatin1Char('/') + fileName + Suffix;
    // Saving under a new name does not replace a template, which is why write is told below that
    // it is not overwriting.
    if (QFileInfo::exists(path)) {
        Dialogs::warning(this, tr("Неверное имя файла"), tr("Файл с таким именем существует!"));
        return;
    }
    // The list is refilled after a successful write, and fileName is passed without the suffix, as
    // the entries are listed. After a failure the list and its selection stay as they were.
    if (write(path, false, &TemplateWidget::saveTemplateAsRequested))
        updateTemplateList(fileName);
}

void TemplateWidget::on_btnRemoveTemplate_clicked()
{
    const QString selected = m_ui->templateSelector->currentText();
    const QString folder = templateFolder();
    // The listed text becomes part of a path to delete, so it has to pass the same test as a typed
    // name.
    if (selected.isEmpty() || folder.isEmpty() || !isPlainName(selected))
        return;
    const QString path = folder + QLatin1Char('/') + selected + Suffix;
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    // On failure the entry stays listed and selected, and the reason to look is in the log.
    if (!QFile::remove(path)) {
        qWarning() << Q_FUNC_INFO << "cannot remove" << path;
        return;
    }
    // Nothing is selected afterwards, so the next save asks for a name instead of recreating the
    // removed file.
    updateTemplateList(QString());
}
