// The template row: the names and heads of new template files per test type,
// the listings, opening, saving over a template, removing one, and the names
// and folders it refuses.

#include "Dialogs.h"
#include "DiskRoom.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "TemplateDraft.h"
#include "TemplateWidget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// A fixed day makes the file names predictable. Its one-digit month and day also show the zero
// padding: 2020-03-05.
const QDate SavingDay(2020, 3, 5);
const QString NameTitle = QStringLiteral("Неверное имя файла");

// The text a template file starts with. The root element is deliberately not closed, since the
// settings section that follows brings the closing tag.
QString head(const QString &type, const QString &description)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ExperimentTemplate experimentType=\"%1\">"
                          "<description>%2</description>")
        .arg(type, description);
}

// The marker keeps a missing or locked file apart from an empty one when the result is compared.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

// Creates or truncates the file. The full-disk test compares against exactly this content, so the
// two must change together. A failed QVERIFY leaves only this helper, but the test is still marked
// as failed.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<ExperimentTemplate/>");
}

// Answers the name dialog with a text (or cancels it) and records the boxes.
struct Operator
{
    // The first callback answers message boxes, the second one dialogs. Both capture this, so an
    // Operator must stay where it was built and not be copied.
    explicit Operator(const QString &name = QString(), bool accept = true, Dialogs::Button answer = Dialogs::Yes)
        : responder(
              [this, answer](const Dialogs::Request &request) {
                  boxes << request;
                  return answer;
              },
              [this, name, accept](QDialog *dialog) {
                  auto *input = qobject_cast<QInputDialog *>(dialog);
                  // A dialog of another kind is rejected and leaves nothing in asked.
                  if (!input)
                      return int(QDialog::Rejected);
                  // Recorded before the text is replaced, so the third entry is the name the
                  // dialog proposed by itself.
                  asked << input->windowTitle() << input->labelText() << input->textValue();
                  input->setTextValue(name);
                  return int(accept ? QDialog::Accepted : QDialog::Rejected);
              })
    {
    }
    // The responder's callbacks write into these two lists. It is declared last so that it is
    // built after them and destroyed before them.
    QList<Dialogs::Request> boxes;
    QStringList asked;
    Dialogs::ScopedResponder responder;
};

// The texts of the list in the order shown, so that comparing them checks the sorting too.
QStringList entries(TemplateWidget &widget)
{
    auto *list = widget.findChild<QComboBox *>(QStringLiteral("templateSelector"));
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// Here and in button() the widgets are found by object name, so renaming one in the form breaks
// these tests.
QComboBox *selector(TemplateWidget &widget)
{
    return widget.findChild<QComboBox *>(QStringLiteral("templateSelector"));
}

QPushButton *button(TemplateWidget &widget, const char *name)
{
    return widget.findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

// Each test works on real files in a temporary folder of its own and drives the widget through its
// buttons. Operator stands in for the user, and signal spies stand in for the panel that would
// react to the widget.
class TestTemplateWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveAsWritesTheHead_data();
    void saveAsWritesTheHead();
    void saveAsRefuses_data();
    void saveAsRefuses();
    void listings_data();
    void listings();
    void openAndClear();
    void saveOverTheSelected();
    void saveOntoAnUnwritableFile();
    void aFullDiskKeepsTheOldTemplate_data();
    void aFullDiskKeepsTheOldTemplate();
    void removeDeletesExactlyTheSelected();
    void noFolderListsAndWritesNothing();

private:
    // Held by pointer so that init() can give each data row a new folder and cleanup() can delete
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Builds a widget ready for one test type. The type is set before the list is refreshed,
    // because it decides which files are listed. Files a test wants in the list must exist before
    // this call.
    std::unique_ptr<TemplateWidget> make(int type)
    {
        auto widget = std::make_unique<TemplateWidget>();
        widget->setDateSource([] { return SavingDay; });
        widget->setExperimentType(type);
        widget->updateTemplateList(QString());
        return widget;
    }
};

void TestTemplateWidget::initTestCase()
{
    Resources::init();
}

// The template folder is created one level below the temporary one. A name such as "../x" that got
// through would then land inside m_dir, where saveAsRefuses() looks for it. The path is set after
// the reset, which would otherwise undo it.
void TestTemplateWidget::init()
{
    SettingsManager::instance().resetForTesting();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("templates")));
    SettingsManager::instance().setTemplatePath(m_dir->filePath(QStringLiteral("templates")));
}

// Qt Test calls this after a failed test as well, and destroying the QTemporaryDir deletes the
// folder with all its files.
void TestTemplateWidget::cleanup()
{
    m_dir.reset();
}

// A file name is a two-letter prefix for the test type, the name typed in and the day, here
// "CS-Clay-2020-03-05" for type 17. The extension is added in the test.
void TestTemplateWidget::saveAsWritesTheHead_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("head");
    const QString name = QStringLiteral("-Clay-2020-03-05");
    QTest::newRow("CompressionStatic") << 17 << "CS" + name << head("CompressionStatic", "Compression Static experiment settings");
    QTest::newRow("CompressionKinematic") << 18 << "CK" + name << head("CompressionKinematic", "Compression Kinematic experiment settings");
    QTest::newRow("Relaxation") << 19 << "CR" + name << head("CompressionRelaxation", "Compression Relaxation experiment settings");
    // Both double tests share the prefix "CD", so only the head tells a thawed template from a
    // frozen one.
    QTest::newRow("DoubleThawed") << 20 << "CD" + name << head("CompressionDouble", "Compression Double experiment settings");
    QTest::newRow("DoubleFrozen") << 21 << "CD" + name << head("CompressionDoubleFrozen", "Compression Double Frozen experiment settings");
    QTest::newRow("Triaxial") << 37 << "TA" + name << head("Triaxial", "Triaxial experiment settings");
    // The reverse of the double tests: the prefix differs from that of type 37, but experimentType
    // is the same "Triaxial" and only the description tells them apart.
    QTest::newRow("TriaxialRock") << 38 << "TR" + name << head("Triaxial", "Triaxial rocky experiment settings");
    QTest::newRow("ShearStatic") << 65 << "SS" + name << head("ShearStatic", "1-axial Shear Static experiment settings");
    QTest::newRow("ShearKinematic") << 66 << "SK" + name << head("ShearKinematic", "1-axial Shear Kinematic experiment settings");
    QTest::newRow("unknown 99") << 99 << "00" + name << head("Undefined", "Matrix has you, Neo. You shouldn't get there.");
    // Type 67 gets the same prefix and head as the unknown number 99.
    QTest::newRow("ShearStaticM1 saves as unknown") << 67 << "00" + name << head("Undefined", "Matrix has you, Neo. You shouldn't get there.");
}

// "Clay" on 5 March 2020: the file, its head (root left open), the signal and
// the selection; the same name again the same day is refused.
void TestTemplateWidget::saveAsWritesTheHead()
{
    QFETCH(int, type);
    QFETCH(QString, file);
    QFETCH(QString, head);
    auto widget = make(type);
    QSignalSpy saved(widget.get(), &TemplateWidget::saveTemplateAsRequested);
    const QString path = SettingsManager::instance().templatePath() + "/" + file + ".xml";
    {
        // The block ends this Operator before the second one is set up further down.
        Operator person(QStringLiteral("Clay"));
        button(*widget, "btnSaveAsTemplate")->click();
        // Window title, label and proposed name, in the order Operator records them.
        QCOMPARE(person.asked, (QStringList{"Введите имя шаблона", "Имя шаблона:", "Эксперимент"}));
        QVERIFY(person.boxes.isEmpty());
    }
    // Only a spy is connected to the signal here, so nothing is appended and the file holds the
    // bare head.
    QCOMPARE(readAll(path), head);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toString(), path);
    // The double tests list the files of their frames' kinds, not "CD-" ones.
    const bool listed = type != 20 && type != 21;
    // Types 20 and 21 list other prefixes, so the new "CD-" file is not among their entries and
    // nothing can be selected. For the other types the new file becomes the current entry.
    QCOMPARE(selector(*widget)->currentText(), listed ? file : QString());
    // Open stays disabled although the new entry is selected, just as it does after a template has
    // been opened.
    QVERIFY(!button(*widget, "btnOpenTemplate")->isEnabled());

    // Same type, name and day give the same path, so the existing file has to stop the save. The
    // signal count stays at 1 and the content is unchanged.
    Operator again(QStringLiteral("Clay"));
    button(*widget, "btnSaveAsTemplate")->click();
    QCOMPARE(again.boxes.size(), 1);
    QCOMPARE(again.boxes.first().kind, Dialogs::Kind::Warning);
    QCOMPARE(again.boxes.first().title, NameTitle);
    QCOMPARE(again.boxes.first().text, QStringLiteral("Файл с таким именем существует!"));
    QCOMPARE(saved.count(), 1);
    QCOMPARE(readAll(path), head);
}

// An empty warning column means that no box may appear at all, as when the dialog is cancelled.
void TestTemplateWidget::saveAsRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("warning");
    const QString bad = QStringLiteral("Имя файла содержит недопустимые символы!");
    QTest::newRow("empty") << "" << true << "Имя файла не может быть пустым!";
    QTest::newRow("cancelled") << "Clay" << false << "";
    QTest::newRow("up the tree") << "../x" << true << bad;
    QTest::newRow("into a folder") << "a/b" << true << bad;
    QTest::newRow("backslash") << "a\\b" << true << bad;
    // There is no path separator in this name; two dots in a row are enough for a refusal.
    QTest::newRow("two dots") << "a..b" << true << bad;
    QTest::newRow("control character") << "a\tb" << true << bad;
}

// Nothing is written anywhere and nothing emitted.
void TestTemplateWidget::saveAsRefuses()
{
    QFETCH(QString, name);
    QFETCH(bool, accept);
    QFETCH(QString, warning);
    auto widget = make(65);
    QSignalSpy saved(widget.get(), &TemplateWidget::saveTemplateAsRequested);
    Operator person(name, accept);
    button(*widget, "btnSaveAsTemplate")->click();
    // Cancelling is the user's own choice and stays silent, while a refused name gives exactly one
    // warning.
    if (warning.isEmpty()) {
        QVERIFY(person.boxes.isEmpty());
    } else {
        QCOMPARE(person.boxes.size(), 1);
        QCOMPARE(person.boxes.first().title, NameTitle);
        QCOMPARE(person.boxes.first().text, warning);
    }
    QCOMPARE(saved.count(), 0);
    // The folder above the templates is checked as well, since a name with ".." could have written
    // there. Folders count as entries too, so a directory made for "a/b" would also be noticed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"templates"});
    QCOMPARE(QDir(m_dir->filePath("templates")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The type -1 is this table's own mark for a widget whose type was never set. The expected lists
// are in display order.
void TestTemplateWidget::listings_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("listed");
    // The order is case-sensitive: "other" comes last because lower-case letters sort after
    // capitals. Ignoring case, it would stand before "SS-x".
    QTest::newRow("new widget, every template") << -1 << QStringList{"CF-1", "CK-z", "CS-a", "CS-a.xml-b-2020-01-01", "CS-b", "CT-1", "SS-x", "other"};
    QTest::newRow("CompressionStatic") << 17 << QStringList{"CS-a", "CS-a.xml-b-2020-01-01", "CS-b"};
    // A double test has no prefix of its own in the list: type 20 offers the CK and CS files, type
    // 21 the CF and CT ones.
    QTest::newRow("DoubleThawed: CK before CS") << 20 << QStringList{"CK-z", "CS-a", "CS-a.xml-b-2020-01-01", "CS-b"};
    QTest::newRow("DoubleFrozen: CF before CT") << 21 << QStringList{"CF-1", "CT-1"};
    QTest::newRow("ShearStatic") << 65 << QStringList{"SS-x"};
    QTest::newRow("Triaxial, none") << 37 << QStringList{};
    // An unknown type does not filter, so the list equals that of a new widget.
    QTest::newRow("unknown 99") << 99 << QStringList{"CF-1", "CK-z", "CS-a", "CS-a.xml-b-2020-01-01", "CS-b", "CT-1", "SS-x", "other"};
}

// Files only, by name within each pattern; only the last ".xml" goes.
void TestTemplateWidget::listings()
{
    QFETCH(int, type);
    QFETCH(QStringList, listed);
    const QDir dir(SettingsManager::instance().templatePath());
    // Created out of order so that the sorting shows. The text file has a listed prefix but the
    // wrong extension.
    for (const char *name : {"CS-b.xml", "CT-1.xml", "CS-a.xml", "CK-z.xml", "SS-x.xml", "CF-1.xml", "other.xml",
                             "CS-a.xml-b-2020-01-01.xml", "CS-notes.txt"})
        touch(dir.filePath(QLatin1String(name)));
    // A folder whose name fits the pattern exactly; it must not be offered as a template.
    QVERIFY(dir.mkpath(QStringLiteral("CS-folder.xml")));
    std::unique_ptr<TemplateWidget> widget;
    // Here the constructor alone has to fill the list, which is why the files are created first.
    if (type == -1) {
        widget = std::make_unique<TemplateWidget>();
    } else {
        widget = make(type);
    }
    QCOMPARE(entries(*widget), listed);
    // QComboBox makes the first item added to an empty list current by itself, so the widget has
    // to clear the selection after filling it.
    QCOMPARE(selector(*widget)->currentIndex(), -1);
    QVERIFY(!button(*widget, "btnOpenTemplate")->isEnabled());
}

void TestTemplateWidget::openAndClear()
{
    const QDir dir(SettingsManager::instance().templatePath());
    touch(dir.filePath("CS-a.xml-b-2020-01-01.xml"));
    touch(dir.filePath("CS-b.xml"));
    // The list now holds the long name at index 0 and "CS-b" at index 1.
    auto widget = make(17);
    QSignalSpy opened(widget.get(), &TemplateWidget::openTemplateRequested);
    QSignalSpy cleared(widget.get(), &TemplateWidget::clearTemplateRequested);
    selector(*widget)->setCurrentIndex(0);
    QVERIFY(button(*widget, "btnOpenTemplate")->isEnabled());
    {
        // Answering No must leave everything as it was: one question, no signal.
        Operator no(QString(), true, Dialogs::No);
        button(*widget, "btnOpenTemplate")->click();
        QCOMPARE(no.boxes.size(), 1);
        QCOMPARE(no.boxes.first().title, QStringLiteral("Открыть шаблон испытания"));
        // The question read whole, its words apart.
        QCOMPARE(no.boxes.first().text, QStringLiteral("Вы уверены, что хотите открыть шаблон эксперимента? Все текущие "
                                                       "настройки будут сброшены и заменены на настройки шаблона."));
        QCOMPARE(opened.count(), 0);
    }
    // Lives to the end of the test, so its boxes count both questions: one for opening and one for
    // clearing.
    Operator yes;
    button(*widget, "btnOpenTemplate")->click();
    QCOMPARE(opened.count(), 1);
    // The path is the entry with ".xml" put back at the end. The ".xml" in the middle of the name
    // must survive both ways.
    QCOMPARE(opened.first().first().toString(), dir.filePath("CS-a.xml-b-2020-01-01.xml"));
    QCOMPARE(selector(*widget)->currentText(), QStringLiteral("CS-a.xml-b-2020-01-01"));
    // The entry remains selected after opening, but Open is disabled.
    QVERIFY(!button(*widget, "btnOpenTemplate")->isEnabled());

    selector(*widget)->setCurrentIndex(1);
    button(*widget, "btnClearTemplate")->click();
    // The second box is the question asked before clearing. After Yes the selection goes, and Open
    // is disabled with it.
    QCOMPARE(yes.boxes.size(), 2);
    QCOMPARE(yes.boxes.last().title, QStringLiteral("Очистить шаблон испытания"));
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(selector(*widget)->currentIndex(), -1);
    QVERIFY(!button(*widget, "btnOpenTemplate")->isEnabled());
}

void TestTemplateWidget::saveOverTheSelected()
{
    const QDir dir(SettingsManager::instance().templatePath());
    touch(dir.filePath("CS-old.xml"));
    auto widget = make(17);
    QSignalSpy saved(widget.get(), &TemplateWidget::saveTemplateRequested);
    QSignalSpy savedAs(widget.get(), &TemplateWidget::saveTemplateAsRequested);
    selector(*widget)->setCurrentIndex(0);
    Operator person;
    // Saving over the selected template asks nothing. The new head replaces the old content, and
    // the signal carries the path of the same file.
    button(*widget, "btnSaveTemplate")->click();
    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toString(), dir.filePath("CS-old.xml"));
    QCOMPARE(readAll(dir.filePath("CS-old.xml")),
             head("CompressionStatic", "Compression Static experiment settings"));

    // Nothing selected: as "Сохранить как".
    selector(*widget)->setCurrentIndex(-1);
    // The first Operator is still alive here. The one created later has to answer, as the name
    // "Sand" in the file shows.
    Operator named(QStringLiteral("Sand"));
    button(*widget, "btnSaveTemplate")->click();
    // With no selection the same button emits the other signal, saveTemplateAsRequested, with a
    // newly built name.
    QCOMPARE(savedAs.count(), 1);
    QVERIFY(QFile::exists(dir.filePath("CS-Sand-2020-03-05.xml")));
}

// The selected template became a folder: a warning, nothing emitted.
void TestTemplateWidget::saveOntoAnUnwritableFile()
{
    const QDir dir(SettingsManager::instance().templatePath());
    touch(dir.filePath("SS-a-2020-01-01.xml"));
    // The widget must list the template while it is still a file. Swapped for a folder earlier,
    // the entry would never appear and could not be selected.
    auto widget = make(65);
    QSignalSpy saved(widget.get(), &TemplateWidget::saveTemplateRequested);
    selector(*widget)->setCurrentIndex(0);
    QVERIFY(QFile::remove(dir.filePath("SS-a-2020-01-01.xml")));
    // A folder cannot be opened for writing whatever rights the user has, so the failure does not
    // depend on file permissions.
    QVERIFY(dir.mkpath("SS-a-2020-01-01.xml"));
    Operator person;
    button(*widget, "btnSaveTemplate")->click();
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().kind, Dialogs::Kind::Warning);
    QCOMPARE(person.boxes.first().text, QStringLiteral("Не удалось записать файл шаблона"));
    QCOMPARE(saved.count(), 0);
}

// One row saves over a selected template, the other saves under a new name. Both run through the
// same steps and differ in the button, the path and the message.
void TestTemplateWidget::aFullDiskKeepsTheOldTemplate_data()
{
    QTest::addColumn<bool>("over");
    QTest::newRow("Сохранить over the selected") << true;
    QTest::newRow("Сохранить как") << false;
}

// The disk is full while a template is saved: the panel's section reaches
// the draft, the file on the disk is the old one, whole (a new name leaves no
// file), and the operator is told the file and the reason. With room again
// the same click writes the whole template.
void TestTemplateWidget::aFullDiskKeepsTheOldTemplate()
{
    QFETCH(bool, over);
    const QDir dir(SettingsManager::instance().templatePath());
    const QString old = dir.filePath("SS-old.xml");
    touch(old);
    auto widget = make(65);
    // The section brings the closing tag that head() leaves out, so head plus section is a
    // complete document.
    const QByteArray section = "<ShearSettings Steps=\"3\"/></ExperimentTemplate>";
    // The panel's part: its section appended to the draft.
    auto answer = [&section](QString path) { QVERIFY(TemplateDraft::append(path, section)); };
    // Both signals are connected, so one test body serves both rows; a click emits the one that
    // fits its button.
    connect(widget.get(), &TemplateWidget::saveTemplateRequested, answer);
    connect(widget.get(), &TemplateWidget::saveTemplateAsRequested, answer);
    const QString path = over ? old : dir.filePath("SS-Clay-2020-03-05.xml");
    const QByteArray whole = head("ShearStatic", "1-axial Shear Static experiment settings").toUtf8() + section;
    if (over)
        selector(*widget)->setCurrentIndex(0);
    TestSupport::DiskRoom disk(dir.path());
    // The disk is filled only now, after the old template has been written and listed.
    disk.fill(20);
    {
        Operator person(QStringLiteral("Clay"));
        button(*widget, over ? "btnSaveTemplate" : "btnSaveAsTemplate")->click();
        QCOMPARE(person.boxes.size(), 1);
        QCOMPARE(person.boxes.first().kind, Dialogs::Kind::Warning);
        QCOMPARE(person.boxes.first().title, QStringLiteral("Шаблон не сохранен"));
        // Only when saving over a file does the message add that the previous template was kept;
        // under a new name there is none to keep.
        const QString expected = over ? QStringLiteral("Нет места на диске: файл шаблона \"%1\" не записан; прежний "
                                                       "шаблон сохранён без изменений")
                                            .arg(path)
                                      : QStringLiteral("Нет места на диске: файл шаблона \"%1\" не записан").arg(path);
        QCOMPARE(person.boxes.first().text, expected);
    }
    // Shows that a write really was refused, so the warning above cannot have come from some other
    // cause.
    QVERIFY(disk.refusals() > 0);
    QCOMPARE(readAll(old), QStringLiteral("<ExperimentTemplate/>"));
    // In both rows the old template is the only file listed: no half-written new one and no
    // temporary file beside it.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"SS-old.xml"});

    disk.free();
    Operator person(QStringLiteral("Clay"));
    // The failed attempt must not get in the way of this one. When saving over, the entry has to
    // be still selected, or the text would go to a new file. When saving as, no file may be left,
    // or the name would be refused as taken.
    button(*widget, over ? "btnSaveTemplate" : "btnSaveAsTemplate")->click();
    QVERIFY(person.boxes.isEmpty());
    QCOMPARE(readAll(path).toUtf8(), whole);
}

void TestTemplateWidget::removeDeletesExactlyTheSelected()
{
    const QDir dir(SettingsManager::instance().templatePath());
    // One name is the beginning of the other, so removing by a pattern such as "CS-a-2020-01-01*"
    // would delete both files.
    touch(dir.filePath("CS-a-2020-01-01-copy.xml"));
    touch(dir.filePath("CS-a-2020-01-01.xml"));
    auto widget = make(17);
    // Sorted by full file name the copy would come first, since "-" sorts before ".". The expected
    // order is that of the names without ".xml", where the shorter one leads.
    QCOMPARE(entries(*widget), (QStringList{"CS-a-2020-01-01", "CS-a-2020-01-01-copy"}));
    selector(*widget)->setCurrentIndex(0);
    Operator person;
    // Removal happens without a question. The list is refreshed at once and left with no
    // selection, so a second click cannot delete the next template.
    button(*widget, "btnRemoveTemplate")->click();
    QVERIFY(person.boxes.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("CS-a-2020-01-01.xml")));
    QVERIFY(QFile::exists(dir.filePath("CS-a-2020-01-01-copy.xml")));
    QCOMPARE(entries(*widget), QStringList{"CS-a-2020-01-01-copy"});
    QCOMPARE(selector(*widget)->currentIndex(), -1);
    // Nothing selected: nothing removed.
    button(*widget, "btnRemoveTemplate")->click();
    QVERIFY(QFile::exists(dir.filePath("CS-a-2020-01-01-copy.xml")));
}

void TestTemplateWidget::noFolderListsAndWritesNothing()
{
    // A decoy: QDir takes an empty path as the current directory, so a widget that did not check
    // for an unset folder would list this file.
    touch(QDir::current().filePath("CS-here.xml"));
    SettingsManager::instance().setTemplatePath(QString());
    auto widget = make(17);
    QCOMPARE(entries(*widget), QStringList());
    QSignalSpy savedAs(widget.get(), &TemplateWidget::saveTemplateAsRequested);
    Operator person(QStringLiteral("Clay"));
    button(*widget, "btnSaveAsTemplate")->click();
    QCOMPARE(savedAs.count(), 0);
    // Joining an empty folder, "/" and the file name would give a path in the root directory; a
    // relative path would end up in the current one. Both places are checked.
    QVERIFY(!QFile::exists(QStringLiteral("/CS-Clay-2020-03-05.xml")));
    QVERIFY(!QFile::exists(QDir::current().filePath("CS-Clay-2020-03-05.xml")));
    // The current directory is outside the temporary folder, so cleanup() does not remove this
    // file.
    QFile::remove(QDir::current().filePath("CS-here.xml"));
    // The operator is told, with the setting named.
    QCOMPARE(person.boxes.size(), 1);
    QCOMPARE(person.boxes.first().kind, Dialogs::Kind::Warning);
    // The message has to quote the key of the setting, so that the user knows what to fill in.
    QVERIFY2(person.boxes.first().text.contains(QStringLiteral("\"templatePath\"")), qPrintable(person.boxes.first().text));

    // A folder that is not there says so too.
    SettingsManager::instance().setTemplatePath(m_dir->filePath("gone"));
    // The widget is still the one built while the path was empty. That its message names the new
    // folder shows that the setting is read at the click, not kept from construction.
    Operator again(QStringLiteral("Clay"));
    button(*widget, "btnSaveAsTemplate")->click();
    QCOMPARE(savedAs.count(), 0);
    QCOMPARE(again.boxes.size(), 1);
    QVERIFY(again.boxes.first().text.contains(m_dir->filePath("gone")));
    // Saving must not create the missing folder on its own.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("gone")));
}

// The slots run in the order they are declared in the class, with init() and cleanup() around each
// data row.
QTEST_MAIN(TestTemplateWidget)
#include "tst_templatewidget.moc"
