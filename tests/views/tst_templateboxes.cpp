// A broken template opened through the template row of each panel that reads
// one (the panels built as the program builds them, the stages of the
// automatic triaxial test inside it): the panel says so in a box that does
// not wait, so the window and every other instrument's panel go on while the
// box is open, and it marks its template as failed.

#include "AbstractExperimentView.h"
#include "CompressionViews.h"
#include "ConsolidationExperimentAltView.h"
#include "ConsolidationExperimentView.h"
#include "Dialogs.h"
#include "ExperimentRegistry.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "OperationRig.h"
#include "SaturationExperimentView.h"
#include "SettingsManager.h"
#include "ShearViews.h"
#include "Specimen.h"
#include "StepCells.h"
#include "TemplateWidget.h"
#include "TriaxialShearExperimentView.h"
#include "TriaxialViews.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Which panel reads the template: the one the row belongs to, or a stage of
// the automatic triaxial panel.
enum class Reader { Panel, Saturation, Consolidation, Compaction, Deviator };

// Both texts are compared with the whole text of the box, so they change together with the panels'
// wording. They are UTF-8 bytes and go through QString::fromUtf8 before the comparison.
const char BrokenText[] = "Схема содержит ошибки и не может быть открыта";
const char MissingText[] = "Файл не может быть открыт. Операция прервана";

// A panel of a type built by its registered builder on the scripted board.
struct Built
{
    // The rig is a member and is built before this body runs, so the folders set here come after
    // whatever its construction does to the settings, and before the builder creates the panel
    // that uses them.
    Built(ExperimentType type, const QString &folder)
        : type(type)
    {
        // The rig starts from fresh settings.
        SettingsManager::instance().setTemplatePath(folder);
        SettingsManager::instance().setRestorePath(folder);
        SettingsManager::instance().setTestDataPath(folder);
        // The parts carry plain pointers into this struct: the rig, the second specimen and the
        // description all stay owned here and have to outlive the experiment and the panel.
        ExperimentRegistry::Parts parts;
        parts.experimentType = type;
        parts.instrument = rig.instrument.get();
        parts.specimen = &rig.specimen;
        parts.secondSpecimen = &second;
        parts.processVariables = rig.pv.get();
        parts.description = &rig.json;
        // The builder is looked up by type, so the register calls in initTestCase() have to come
        // before the first Built.
        const ExperimentRegistry::Built built = ExperimentRegistry::builder(type)(parts);
        // The builder hands back two plain pointers; from here the struct owns both and deletes
        // them itself.
        experiment.reset(built.experiment);
        panel.reset(built.view);
    }
    // The panel goes before the experiment it was built with. The rig and the second specimen, to
    // which the builder was given pointers, go after both as the members are destroyed.
    ~Built()
    {
        panel.reset();
        experiment.reset();
    }

    // The view whose templateError() a row checks. A stage is found by its class anywhere below
    // the panel; null comes back if the panel has no such stage, so callers check the result
    // before use.
    AbstractExperimentView *reader(Reader which) const
    {
        switch (which) {
        case Reader::Panel:
            return panel.get();
        case Reader::Saturation:
            return panel->findChild<SaturationExperimentView *>();
        case Reader::Consolidation:
            return panel->findChild<ConsolidationExperimentView *>();
        case Reader::Compaction:
            return panel->findChild<ConsolidationExperimentAltView *>();
        case Reader::Deviator:
            return panel->findChild<TriaxialShearExperimentView *>();
        }
        // Each enumerator returns above. With no default label in the switch, a compiler can point
        // out a reader added later and forgotten here.
        return nullptr;
    }
    // The stage's box on the automatic triaxial panel.
    QAbstractButton *stageBox(Reader which) const
    {
        // The last name also stands for Reader::Panel, which has no box of its own. That case does
        // not come up: stageEnabled() is true for the panel, so openBroken() does not ask for a
        // box.
        const char *name = which == Reader::Saturation      ? "chkSaturation"
                           : which == Reader::Consolidation ? "chkConsolidation"
                           : which == Reader::Compaction    ? "chkConsolidationAlt"
                                                            : "chkTriaxialShear";
        return panel->findChild<QAbstractButton *>(QLatin1String(name));
    }

    // The order of the members matters: they are destroyed from the last to the first, so the rig
    // and the second specimen stay below the experiment and the panel that use them.
    ExperimentType type;
    OperationRig rig;
    Specimen second;
    std::unique_ptr<QObject> experiment;
    std::unique_ptr<AbstractExperimentView> panel;
};

// The casts are unchecked: `which` must be the value that reader() was called with to get this
// view, and the view must not be null.
bool stageEnabled(AbstractExperimentView *reader, Reader which)
{
    switch (which) {
    case Reader::Saturation:
        return static_cast<SaturationExperimentView *>(reader)->isStageEnabled();
    case Reader::Consolidation:
        return static_cast<ConsolidationExperimentView *>(reader)->isStageEnabled();
    case Reader::Compaction:
        return static_cast<ConsolidationExperimentAltView *>(reader)->isStageEnabled();
    case Reader::Deviator:
        return static_cast<TriaxialShearExperimentView *>(reader)->isStageEnabled();
    case Reader::Panel:
        break;
    }
    // A whole panel has nothing to switch on, so it counts as enabled and openBroken() goes
    // straight to the template row.
    return true;
}

// The visible boxes over a panel.
QList<QMessageBox *> boxesOver(QWidget *panel)
{
    QList<QMessageBox *> boxes;
    // A message box is a window of its own even when it has a parent, so it is found among the
    // top-level widgets and told apart by its parent. A box over a stage inside the panel does not
    // count here; boxesIn() takes those too.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->parentWidget() == panel)
            boxes << box;
    }
    return boxes;
}

// Answers a question (the operator confirms opening) and keeps any other box
// that waited for an answer.
Dialogs::Responder answerOnlyQuestions(QStringList *waited)
{
    // The list is held by pointer and must outlive the responder. A question gets Yes and leaves
    // no trace; another kind of request is noted as "title:text" and answered Ok, so an empty list
    // means that nothing but questions waited.
    return [waited](const Dialogs::Request &request) {
        if (request.kind == Dialogs::Kind::Question)
            return Dialogs::Button(Dialogs::Yes);
        *waited << request.title + QLatin1Char(':') + request.text;
        return Dialogs::Button(Dialogs::Ok);
    };
}

// The visible boxes over a panel or any panel inside it (a stage).
QList<QMessageBox *> boxesIn(QWidget *panel)
{
    QList<QMessageBox *> boxes;
    // The box's parent is tested, not the box: isAncestorOf() stops at a window's border, and the
    // box is itself a window, so asking about it directly would give false.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->parentWidget()
            && (box->parentWidget() == panel || panel->isAncestorOf(box->parentWidget())))
            boxes << box;
    }
    return boxes;
}

// The program log's lines while it lives.
struct LogLines
{
    // `current` is set before the handler goes in, so a line that arrives straight away already
    // has a place to be kept.
    LogLines()
    {
        current = this;
        previous = qInstallMessageHandler(keep);
    }
    // The earlier handler is back in place before `current` is cleared. Both are program-wide, so
    // one LogLines lives at a time.
    ~LogLines()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    // Qt takes a plain function as the message handler, without an object to go with it; that is
    // why this is static and finds its list through `current`.
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &line)
    {
        if (current)
            current->lines << line;
        // The line is passed on to the handler that was there before, so keeping it here does not
        // take it out of the test's own output.
        if (current && current->previous)
            current->previous(type, context, line);
    }
    QStringList lines;
    QtMessageHandler previous = nullptr;
    static LogLines *current;
};
LogLines *LogLines::current = nullptr;

// Closes the message boxes of the whole program, whichever panel they belong to. The tests call it
// just before the step they examine, so that the boxes they find afterwards come from that step.
void closeAllBoxes()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(widget))
            widget->close();
    }
}

} // namespace

// Lets Reader be a column type for QTest::addColumn and QFETCH. It specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Reader)

class TestTemplateBoxes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, init() and cleanup() around each data row, and feeds a test from the
    // function of the same name ending in _data.
    void initTestCase();
    void init();
    void cleanup();
    void brokenTemplateLeavesTheWindowGoing_data();
    void brokenTemplateLeavesTheWindowGoing();
    void fileWithoutThePanelsSectionIsSaid_data();
    void fileWithoutThePanelsSectionIsSaid();
    void copiedTemplateIsListedWhenTheListOpens();
    void resumeAfterBrokenTemplateLeavesTheWindowGoing_data();
    void resumeAfterBrokenTemplateLeavesTheWindowGoing();

private:
    // Both helpers use QVERIFY, which on a failure returns from the helper alone. A caller that
    // goes on to use the result has to ask QTest::currentTestFailed() first.
    void openBroken(std::unique_ptr<Built> *built, bool missing, QString *fileName);
    void verifyGoesOn(Built &built, QMessageBox *box);

    // One folder serves all the rows, so each test removes its template files at its end and the
    // next row's list starts without them.
    QTemporaryDir m_dir;
    // The boxes that waited for an answer; a question is answered Yes (the
    // operator confirms opening).
    QStringList m_waited;
    // Declared after m_waited, because the responder keeps a pointer to that list and must be
    // destroyed before it.
    std::unique_ptr<Dialogs::ScopedResponder> m_responder;
};

void TestTemplateBoxes::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    // Built asks the registry for a builder of its type; the rows below use compression, shear and
    // triaxial types, so all three groups are registered.
    registerCompressionViews();
    registerShearViews();
    registerTriaxialViews();
}

// Every row starts from reset settings and an empty list of waiting boxes. The folder paths are
// not set here: Built writes them itself once its rig exists.
void TestTemplateBoxes::init()
{
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setEnableTips(false);
    m_waited.clear();
    m_responder = std::make_unique<Dialogs::ScopedResponder>(answerOnlyQuestions(&m_waited));
}

// Runs after a failed row as well, so a box left open by one row cannot be counted in the next.
// The responder goes last and is still there for anything asked while the boxes close.
void TestTemplateBoxes::cleanup()
{
    closeAllBoxes();
    m_responder.reset();
}

// The box neither waits nor holds the window: the event loop goes on while it
// is open.
void TestTemplateBoxes::verifyGoesOn(Built &built, QMessageBox *box)
{
    // Three views of the same rule: the box has no modal flag, it blocks no window, and no other
    // modal widget is active in its place.
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    // A zero timer fires when the event loop next runs, so `fired` turning true shows that events
    // are still handled. The box must then still be visible, otherwise the loop would have gone on
    // merely because the box had closed.
    bool fired = false;
    QTimer::singleShot(0, built.panel.get(), [&fired] { fired = true; });
    QTRY_VERIFY(fired);
    QVERIFY(box->isVisible());
}

void TestTemplateBoxes::brokenTemplateLeavesTheWindowGoing_data()
{
    // openBroken() fetches `type`, `reader` and `row` itself, so a data function whose test calls
    // it must have these three columns under these names.
    QTest::addColumn<int>("type");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("text");
    // `row` is the object name of the template widget, looked up below the whole panel. The stage
    // rows therefore name the automatic triaxial panel's widget, and `reader` says which view must
    // report the failure.
    const struct
    {
        const char *name;
        ExperimentType type;
        Reader reader;
        const char *row;
    } panels[] = {
        {"compression", ExperimentType::CompressionStatic, Reader::Panel, "templateControlWidget"},
        {"double compression", ExperimentType::DoubleThawed, Reader::Panel, "templateControlFirstWidget"},
        {"shear", ExperimentType::ShearStatic, Reader::Panel, "templateControlWidget"},
        {"rock", ExperimentType::TriaxialRock, Reader::Panel, "templateControlWidget"},
        {"automatic triaxial", ExperimentType::Triaxial, Reader::Panel, "templateControlWidget"},
        {"saturation stage", ExperimentType::Triaxial, Reader::Saturation, "templateControlWidget"},
        {"consolidation stage", ExperimentType::Triaxial, Reader::Consolidation, "templateControlWidget"},
        {"compaction stage", ExperimentType::Triaxial, Reader::Compaction, "templateControlWidget"},
        {"deviator stage", ExperimentType::Triaxial, Reader::Deviator, "templateControlWidget"},
    };
    // Nine panels give eighteen rows. For example "shear, damaged" carries missing = false and
    // expects BrokenText, while "shear, gone" carries missing = true and expects MissingText.
    for (const auto &p : panels) {
        QTest::addRow("%s, damaged", p.name)
            << int(p.type) << p.reader << QString::fromLatin1(p.row) << false << QString::fromUtf8(BrokenText);
        QTest::addRow("%s, gone", p.name)
            << int(p.type) << p.reader << QString::fromLatin1(p.row) << true << QString::fromUtf8(MissingText);
    }
}

// The panel of the row's type built, shown, the row's stage switched on, and
// the broken template opened through the row's template row; the boxes the
// panel showed on its way there are closed. `fileName` is the template's name
// in the folder.
void TestTemplateBoxes::openBroken(std::unique_ptr<Built> *panel, bool missing, QString *fileName)
{
    // QFETCH reads the row now running, so it works in a helper too. `missing` comes as a
    // parameter because the resume test's table has no such column.
    QFETCH(int, type);
    QFETCH(Reader, reader);
    QFETCH(QString, row);
    const QString folder = m_dir.path();
    *panel = std::make_unique<Built>(ExperimentType(type), folder);
    Built &built = **panel;
    QVERIFY(built.panel);
    built.panel->show();
    // The isVisible() checks and the mouse clicks below need a window that is really on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(built.panel.get()));
    AbstractExperimentView *view = built.reader(reader);
    QVERIFY(view);
    // A stage that is switched off is switched on the way an operator does it, by its box. The
    // click goes half the box's height in from the left and from the top: a box 20 pixels high is
    // clicked at (10, 10).
    if (!stageEnabled(view, reader)) {
        QAbstractButton *box = built.stageBox(reader);
        QVERIFY(box && box->isVisible());
        // On its indicator, at the left.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
        QVERIFY(stageEnabled(view, reader));
    }
    auto *templates = built.panel->findChild<TemplateWidget *>(row);
    QVERIFY(templates);

    // A template the row lists, cut off in the middle.
    const ExperimentTypeInfo *info = experimentTypeInfo(int(built.type));
    QVERIFY(info && info->templatePatterns);
    // The patterns are separated by semicolons and the first one is used. A list such as "*.a;*.b"
    // would give "*.a", and the file would be named "broken.a".
    const QString name = QString::fromLatin1(info->templatePatterns).section(QLatin1Char(';'), 0, 0);
    *fileName = QString(name).replace(QLatin1Char('*'), QStringLiteral("broken"));
    {
        // The inner block closes the file, so the whole text is on the disk before the list is
        // read again.
        QFile file(folder + QLatin1Char('/') + *fileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Neither Settings nor ExperimentTemplate is closed, so the text ends inside both elements
        // and is not well-formed XML.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ExperimentTemplate experimentType=\"Any\">"
                   "<description>cut off</description><Settings Value=\"1\">");
    }
    // The file was written after the panel was built, so the list is refreshed before the name is
    // looked for.
    templates->updateTemplateList(QString());
    auto *list = templates->findChild<QComboBox *>(QStringLiteral("templateSelector"));
    QVERIFY(list);
    // The list shows names without their last suffix. completeBaseName() cuts off just that one:
    // "broken.x.y" would be listed as "broken.x".
    const int index = list->findText(QFileInfo(*fileName).completeBaseName());
    QVERIFY2(index >= 0, qPrintable(*fileName));
    list->setCurrentIndex(index);
    // Removed after it has been chosen: the list still names the file, as when a template
    // disappears between the listing and the opening.
    if (missing)
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + *fileName));
    // What the panel said when it was built (its chamber) is read and closed.
    closeAllBoxes();
    auto *open = templates->findChild<QPushButton *>(QStringLiteral("btnOpenTemplate"));
    QVERIFY(open && open->isEnabled() && open->isVisible());
    // The click is delivered directly, and the panel's handling of it is over when this returns.
    // The question whether to open is answered Yes by the responder on the way.
    QTest::mouseClick(open, Qt::LeftButton);
}

void TestTemplateBoxes::brokenTemplateLeavesTheWindowGoing()
{
    QFETCH(Reader, reader);
    QFETCH(bool, missing);
    QFETCH(QString, text);
    std::unique_ptr<Built> panel;
    QString fileName;
    // Listens from before the panel is built, so the line written during the click is caught.
    LogLines log;
    openBroken(&panel, missing, &fileName);
    // A failed check inside openBroken() ends that helper but not this test, and the panel may
    // then be null.
    if (QTest::currentTestFailed())
        return;
    Built &built = *panel;
    AbstractExperimentView *view = built.reader(reader);

    // The click has returned with the box open: nothing waits for it.
    QVERIFY2(m_waited.isEmpty(), qPrintable(m_waited.join(QLatin1Char('|'))));
    // One box for the file, however many of the panel's stages read it.
    const QList<QMessageBox *> boxes = boxesIn(built.panel.get());
    // The boxes from the panel's construction were closed just before the click, so this one comes
    // from the opening.
    QCOMPARE(boxes.size(), 1);
    QMessageBox *box = boxes.first();
    const QString instrument = built.rig.instrument->name();
    QCOMPARE(box->windowTitle(), instrument + QStringLiteral(": Ошибка чтения шаблона"));
    QCOMPARE(box->text(), text);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    // It names the file and the instrument.
    QVERIFY2(box->informativeText().contains(fileName), qPrintable(box->informativeText()));
    QVERIFY2(box->informativeText().contains(instrument), qPrintable(box->informativeText()));
    // The program log keeps the name apart from the title.
    const QStringList said =
        log.lines.filter(QStringLiteral("[PanelBox]")).filter(QStringLiteral("Ошибка чтения шаблона"));
    // Both filters must match, so lines of other origin and other panel boxes do not count. One
    // box has to leave one line.
    QCOMPARE(said.size(), 1);
    // The window title joins the name and the title with a colon, while the log puts the
    // [PanelBox] mark between them and " : " before the text.
    QVERIFY2(said.first().startsWith(instrument + QStringLiteral(" [PanelBox] Ошибка чтения шаблона : ") + text),
             qPrintable(said.first()));
    QVERIFY2(said.first().contains(fileName), qPrintable(said.first()));
    verifyGoesOn(built, box);
    // For a stage row this is the stage's own view, so the mark is checked where the template is
    // read and not just on the panel around it.
    QVERIFY(view->templateError());
    // In the "gone" rows the file was removed earlier; this call then does nothing and its result
    // is not looked at.
    QFile::remove(m_dir.path() + QLatin1Char('/') + fileName);
}

void TestTemplateBoxes::fileWithoutThePanelsSectionIsSaid_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("compression") << int(ExperimentType::CompressionStatic);
    QTest::newRow("shear") << int(ExperimentType::ShearStatic);
    QTest::newRow("automatic triaxial") << int(ExperimentType::Triaxial);
}

// A sound file that holds no settings of the panel's test: the operator is
// told so, once, after confirming the opening.
void TestTemplateBoxes::fileWithoutThePanelsSectionIsSaid()
{
    QFETCH(int, type);
    // openBroken() is not used here: the file must be readable, and it is to reach the list by the
    // operator opening it, without a call to updateTemplateList().
    Built built(ExperimentType(type), m_dir.path());
    built.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(built.panel.get()));
    const ExperimentTypeInfo *info = experimentTypeInfo(type);
    QVERIFY(info && info->templatePatterns);
    const QString fileName = QString::fromLatin1(info->templatePatterns)
                                 .section(QLatin1Char(';'), 0, 0)
                                 .replace(QLatin1Char('*'), QStringLiteral("empty"));
    {
        QFile file(m_dir.path() + QLatin1Char('/') + fileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Every element is closed, so unlike the cut-off file this one can be parsed; its one
        // section besides the description is OtherSettings.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ExperimentTemplate experimentType=\"Any\">"
                   "<description>nothing</description><OtherSettings Value=\"1\"/></ExperimentTemplate>");
    }
    auto *templates = built.panel->findChild<TemplateWidget *>(QStringLiteral("templateControlWidget"));
    QVERIFY(templates);
    auto *list = templates->findChild<QComboBox *>(QStringLiteral("templateSelector"));
    QVERIFY(list);
    // The file was copied in after the panel was built: opening the list
    // shows it.
    QTest::mouseClick(list, Qt::LeftButton);
    const int index = list->findText(QFileInfo(fileName).completeBaseName());
    QVERIFY2(index >= 0, qPrintable(fileName));
    // An open popup takes the mouse for the whole program, so it is closed before the open button
    // is clicked.
    list->hidePopup();
    list->setCurrentIndex(index);
    // Leaves no box from the panel's construction, so the single box counted below answers the
    // click.
    closeAllBoxes();
    auto *open = templates->findChild<QPushButton *>(QStringLiteral("btnOpenTemplate"));
    QVERIFY(open && open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);

    const QList<QMessageBox *> boxes = boxesIn(built.panel.get());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), QStringLiteral("Файл не содержит настроек этого испытания"));
    QVERIFY(boxes.first()->informativeText().contains(fileName));
    QFile::remove(m_dir.path() + QLatin1Char('/') + fileName);
}

// A template copied into the folder while the panel is open is in the list
// when the operator opens it; the chosen one stays chosen.
void TestTemplateBoxes::copiedTemplateIsListedWhenTheListOpens()
{
    Built built(ExperimentType::CompressionStatic, m_dir.path());
    built.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(built.panel.get()));
    auto *templates = built.panel->findChild<TemplateWidget *>(QStringLiteral("templateControlWidget"));
    QVERIFY(templates);
    auto *list = templates->findChild<QComboBox *>(QStringLiteral("templateSelector"));
    auto *open = templates->findChild<QPushButton *>(QStringLiteral("btnOpenTemplate"));
    QVERIFY(list && open);
    const ExperimentTypeInfo *info = experimentTypeInfo(int(ExperimentType::CompressionStatic));
    const QString pattern = QString::fromLatin1(info->templatePatterns).section(QLatin1Char(';'), 0, 0);
    // The root element is empty because this test never opens the template; the list needs no more
    // than a file with a matching name.
    auto write = [this, &pattern](const QString &name) {
        QFile file(m_dir.path() + QLatin1Char('/') + QString(pattern).replace(QLatin1Char('*'), name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<?xml version=\"1.0\"?><ExperimentTemplate/>");
    };
    write(QStringLiteral("first"));
    QTest::mouseClick(list, Qt::LeftButton);
    const QString first = QFileInfo(QString(pattern).replace(QLatin1Char('*'), QStringLiteral("first"))).completeBaseName();
    // The popup may take a while to appear, so it is waited for, up to 15 s, before the list is
    // searched.
    QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), 15000);
    QVERIFY2(list->findText(first) >= 0, qPrintable(first));
    list->hidePopup();
    list->setCurrentIndex(list->findText(first));
    QVERIFY(open->isEnabled());

    // The second file arrives while the first is chosen, so the refresh on opening has both to add
    // a name and to keep the choice.
    write(QStringLiteral("second"));
    QTest::mouseClick(list, Qt::LeftButton);
    const QString second =
        QFileInfo(QString(pattern).replace(QLatin1Char('*'), QStringLiteral("second"))).completeBaseName();
    QVERIFY2(list->findText(second) >= 0, qPrintable(second));
    list->hidePopup();
    // Compared by text and not by index, because the new name may move the first one to another
    // place in the list.
    QCOMPARE(list->currentText(), first);
    QVERIFY(open->isEnabled());
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")})
        QFile::remove(m_dir.path() + QLatin1Char('/') + QString(pattern).replace(QLatin1Char('*'), name));
}

void TestTemplateBoxes::resumeAfterBrokenTemplateLeavesTheWindowGoing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Each panel has its own refusal, so title and text are given row by row. The title is
    // expected directly after the instrument's name, with nothing put between them, so a leading
    // space in a title is part of what is compared.
    const struct
    {
        const char *name;
        ExperimentType type;
        Reader reader;
        const char *row;
        const char *title;
        const char *text;
    } panels[] = {
        {"compression", ExperimentType::CompressionStatic, Reader::Panel, "templateControlWidget", "Ошибка",
         "Невозможно восстановить состояние компрессионного эксперимента. Операция прервана"},
        {"double compression", ExperimentType::DoubleThawed, Reader::Panel, "templateControlFirstWidget",
         "Восстановление эксперимента",
         "Не удалось восстановить состояние первого эксперимента. Отсутствует шаблон эксперимента."},
        {"shear", ExperimentType::ShearStatic, Reader::Panel, "templateControlWidget", "Ошибка",
         "Невозможно восстановить состояние срезоввго эксперимента. Операция прервана"},
        {"rock", ExperimentType::TriaxialRock, Reader::Panel, "templateControlWidget", "Ошибка восстановления",
         "Невозможно восстановить состояние девиаторного нагружения. Операция прервана"},
        {"automatic triaxial", ExperimentType::Triaxial, Reader::Panel, "templateControlWidget",
         "Некорректная схема эксперимента",
         "Невозможно восстановить состояние трёхосного эксперимента. Операция прервана."},
        {"saturation stage", ExperimentType::Triaxial, Reader::Saturation, "templateControlWidget", "Ошибка",
         "Невозможно восстановить состояние этапа ВФС. Операция прервана"},
        {"consolidation stage", ExperimentType::Triaxial, Reader::Consolidation, "templateControlWidget", " Ошибка",
         "Невозможно восстановить шаблон этапа консолидации. Операция прервана"},
        {"compaction stage", ExperimentType::Triaxial, Reader::Compaction, "templateControlWidget", " Ошибка",
         "Невозможно восстановить состояние этапа уплотнении. Операция прервана"},
        {"deviator stage", ExperimentType::Triaxial, Reader::Deviator, "templateControlWidget",
         "Ошибка восстановления", "Невозможно восстановить состояние девиаторного нагружения. Операция прервана"},
    };
    for (const auto &p : panels) {
        QTest::newRow(p.name) << int(p.type) << p.reader << QString::fromLatin1(p.row) << QString::fromUtf8(p.title)
                              << QString::fromUtf8(p.text);
    }
}

// The program resumes a run whose template is the broken one: the panel
// refuses in a box that does not wait.
void TestTemplateBoxes::resumeAfterBrokenTemplateLeavesTheWindowGoing()
{
    QFETCH(int, type);
    QFETCH(Reader, reader);
    QFETCH(QString, title);
    QFETCH(QString, text);
    std::unique_ptr<Built> panel;
    QString fileName;
    // `missing` is false: the damaged file stays in the folder, where a panel that reads it again
    // during the resume can find it.
    openBroken(&panel, false, &fileName);
    if (QTest::currentTestFailed())
        return;
    Built &built = *panel;
    AbstractExperimentView *view = built.reader(reader);
    // The resume starts from a view that already marks its template as failed; without this check
    // a refusal could have some other cause.
    QVERIFY(view->templateError());
    // Takes away the box about the reading error, so that those found later were shown by
    // setRestoredState().
    closeAllBoxes();

    // The record names the broken file as its companion; a panel that reads
    // the companion itself meets it broken again.
    ExperimentManager::Experiment record;
    // The record is filled by hand in place of a stored run. What ties it to this row is the type
    // and the template's name; the test writes no "resumed.xml".
    record.type = type;
    record.state = 2;
    record.operationIndex = 0;
    record.step = 0;
    record.templateName = fileName;
    record.protocolName = QStringLiteral("resumed");
    record.fileName = QStringLiteral("resumed.xml");
    view->setRestoredState(&record);

    QVERIFY2(m_waited.isEmpty(), qPrintable(m_waited.join(QLatin1Char('|'))));
    // Other boxes may lie over the view, for instance when the broken file is read again, so the
    // refusal is picked by its text and must be there exactly once. boxesOver() also demands that
    // it belongs to the view that was resumed, not to the panel around it.
    QMessageBox *refusal = nullptr;
    for (QMessageBox *box : boxesOver(view)) {
        if (box->text() == text) {
            QVERIFY2(!refusal, "the refusal is shown once");
            refusal = box;
        }
    }
    QVERIFY2(refusal, qPrintable(text));
    QCOMPARE(refusal->windowTitle(), built.rig.instrument->name() + title);
    verifyGoesOn(built, refusal);
    QFile::remove(m_dir.path() + QLatin1Char('/') + fileName);
}

// The panels are widgets, so the test needs the QApplication that this macro creates.
QTEST_MAIN(TestTemplateBoxes)
#include "tst_templateboxes.moc"
