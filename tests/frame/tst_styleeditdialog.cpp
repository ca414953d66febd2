#include "Resources.h"
#include "StyleEditDialog.h"

#include <QtTest>

namespace {

// Counts the restyles a widget gets.
class RestyleCounter : public QObject
{
public:
    explicit RestyleCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

    int restyles() const { return m_restyles; }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++m_restyles;
        return false;
    }

private:
    int m_restyles = 0;
};

// A label six levels deep in a page, counting the restyles it gets once it
// is watched.
struct DeepLabel
{
    DeepLabel() : page(new QWidget), label(new QLabel(QStringLiteral("Проба")))
    {
        QWidget *outer = page;
        for (int level = 0; level < 6; ++level) {
            auto *inner = new QWidget;
            (new QVBoxLayout(outer))->addWidget(inner);
            outer = inner;
        }
        (new QVBoxLayout(outer))->addWidget(label);
    }

    void watch() { counter = new RestyleCounter(label); }
    int restyles() const { return counter->restyles(); }
    QColor colour() const { return label->palette().color(label->foregroundRole()); }

    QWidget *page;
    QLabel *label;
    RestyleCounter *counter = nullptr;
};

// A page of the common controls in a group, the label last.
QWidget *formPage(QLabel *last)
{
    auto *page = new QWidget;
    auto *group = new QGroupBox(QStringLiteral("Параметры испытания"));
    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("Номер"), new QLineEdit(QStringLiteral("A1")));
    auto *choice = new QComboBox;
    choice->addItems({QStringLiteral("Талый"), QStringLiteral("Мерзлый")});
    form->addRow(QStringLiteral("Тип грунта"), choice);
    form->addRow(new QCheckBox(QStringLiteral("Выполнить просадку")));
    auto *table = new QTableWidget(3, 2);
    table->setHorizontalHeaderLabels({QStringLiteral("Давление"), QStringLiteral("Критерий")});
    form->addRow(table);
    auto *column = new QVBoxLayout(page);
    column->addWidget(group);
    column->addWidget(new QPushButton(QStringLiteral("Начать")));
    column->addWidget(last);
    return page;
}

// A deep label in a shown window.
class StyleProbe : public DeepLabel
{
public:
    StyleProbe()
    {
        (new QVBoxLayout(&m_window))->addWidget(page);
        m_window.show();
        watch();
    }

private:
    QWidget m_window;
};

} // namespace

class TestStyleEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void form();
    void openingAppliesTheBuiltInStyle();
    void reloadRestoresTextButNotTheRunningStyle();
    void applyingAnEmptyTextRemovesStyling();
    void openingAndReturnRestyleOnlyForAChangedText();
    void anEditReachesEveryWidgetOnce();
    void anEditLooksAsWhenQtRestylesEverything();

private:
    QPlainTextEdit *editorOf(StyleEditDialog &dialog)
    {
        return dialog.findChild<QPlainTextEdit *>("editStyleEdit");
    }
    void click(StyleEditDialog &dialog, const char *name)
    {
        QTest::mouseClick(dialog.findChild<QPushButton *>(name), Qt::LeftButton);
    }
    // Return on "Применить", where the focus rests after a click on it.
    void pressReturnOnApply(StyleEditDialog &dialog)
    {
        auto *apply = dialog.findChild<QPushButton *>("btnApply");
        apply->setFocus();
        QTest::keyClick(apply, Qt::Key_Return);
    }
};

void TestStyleEditDialog::init()
{
    qApp->setStyleSheet(QString());
}

void TestStyleEditDialog::form()
{
    StyleEditDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Редактирование стиля"));
    QCOMPARE(editorOf(dialog)->font().family(), QString("Fira Code"));
    QCOMPARE(dialog.findChild<QPushButton *>("btnApply")->text(), QString("Применить"));
    QCOMPARE(dialog.findChild<QPushButton *>("btnReload")->text(), QString("Перезагрузить"));
}

void TestStyleEditDialog::openingAppliesTheBuiltInStyle()
{
    const QString builtIn = Resources::styleSheet();
    QVERIFY(builtIn.contains("InstrumentButton"));
    qApp->setStyleSheet("QWidget { color: red; }");

    StyleEditDialog dialog(nullptr);
    QCOMPARE(editorOf(dialog)->toPlainText(), builtIn);
    QCOMPARE(qApp->styleSheet(), builtIn);
}

void TestStyleEditDialog::reloadRestoresTextButNotTheRunningStyle()
{
    StyleEditDialog dialog(nullptr);
    const QString edited = "QLabel { color: #2f4a3c; }";
    editorOf(dialog)->setPlainText(edited);
    click(dialog, "btnApply");
    QCOMPARE(qApp->styleSheet(), edited);

    click(dialog, "btnReload");
    QCOMPARE(editorOf(dialog)->toPlainText(), Resources::styleSheet());
    QCOMPARE(qApp->styleSheet(), edited);

    // A dialog opened later puts the built-in style back.
    StyleEditDialog second(nullptr);
    QCOMPARE(qApp->styleSheet(), Resources::styleSheet());
}

void TestStyleEditDialog::applyingAnEmptyTextRemovesStyling()
{
    StyleEditDialog dialog(nullptr);
    editorOf(dialog)->clear();
    click(dialog, "btnApply");
    QVERIFY(qApp->styleSheet().isEmpty());
}

// As after the start, the compiled-in sheet is in force: opening the editor
// and Return on "Применить" with the text unchanged restyle no widget. An
// edited text is applied, and a widget deep in a window is restyled once, not
// once for each of its ancestors.
void TestStyleEditDialog::openingAndReturnRestyleOnlyForAChangedText()
{
    qApp->setStyleSheet(Resources::styleSheet());
    StyleProbe probe;
    StyleEditDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(editorOf(dialog)->toPlainText(), Resources::styleSheet());
    QCOMPARE(probe.restyles(), 0);

    pressReturnOnApply(dialog);
    pressReturnOnApply(dialog);
    QCOMPARE(probe.restyles(), 0);
    QCOMPARE(qApp->styleSheet(), Resources::styleSheet());

    QPlainTextEdit *editor = editorOf(dialog);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("QLabel { color: #2f4a3c; }"));
    pressReturnOnApply(dialog);
    QCOMPARE(qApp->styleSheet(), Resources::styleSheet() + QStringLiteral("QLabel { color: #2f4a3c; }"));
    QCOMPARE(probe.restyles(), 1);

    const int restyles = probe.restyles();
    pressReturnOnApply(dialog);
    QCOMPARE(probe.restyles(), restyles);
}

// The main window holds the editor and tabs, one not in front; a dialog was
// shown and closed. An edit reaches every widget of
// them once, and the last of two edits applied one after the other wins: the
// shown widgets are restyled as the edit is applied, a tab brought to the
// front before the hidden widgets' turn as it is shown, the others on the
// turns of the event loop that follow, and a hidden widget deleted before its
// turn is passed over.
void TestStyleEditDialog::anEditReachesEveryWidgetOnce()
{
    qApp->setStyleSheet(Resources::styleSheet());
    const QColor original = QLabel().palette().color(QPalette::WindowText);
    QWidget window;
    auto *tabs = new QTabWidget;
    (new QVBoxLayout(&window))->addWidget(tabs);
    DeepLabel front;
    DeepLabel back;
    tabs->addTab(front.page, QStringLiteral("INSTR1"));
    tabs->addTab(back.page, QStringLiteral("INSTR2"));
    QWidget closed(&window, Qt::Dialog);
    DeepLabel inClosed;
    auto *doomed = new QLabel(QStringLiteral("Удаляется"));
    (new QVBoxLayout(&closed))->addWidget(inClosed.page);
    closed.layout()->addWidget(doomed);
    window.show();
    closed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitForWindowExposed(&closed));
    closed.hide();
    for (DeepLabel *watched : {&front, &back, &inClosed})
        watched->watch();

    StyleEditDialog dialog(&window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPlainTextEdit *editor = editorOf(dialog);
    RestyleCounter inEditor(editor);
    QCOMPARE(front.colour(), original);

    const QColor edited(0x2f, 0x4a, 0x3c);
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("QLabel { color: %1; }").arg(edited.name()));
    click(dialog, "btnApply");
    QCOMPARE(front.colour(), edited);
    QCOMPARE(front.restyles(), 1);
    QCOMPARE(inEditor.restyles(), 1);
    delete doomed;

    QTabBar *bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(back.colour(), edited);
    QCOMPARE(back.restyles(), 1);

    QTRY_COMPARE(inClosed.colour(), edited);
    QCOMPARE(inClosed.restyles(), 1);
    QCOMPARE(front.restyles(), 1);
    QCOMPARE(back.restyles(), 1);
    QCOMPARE(inEditor.restyles(), 1);

    const QColor second(0x40, 0x20, 0x30);
    editor->insertPlainText(QStringLiteral("QLabel { color: %1; }").arg(second.name()));
    click(dialog, "btnApply");
    editor->insertPlainText(QStringLiteral("QLabel { color: %1; }").arg(edited.name()));
    click(dialog, "btnApply");
    QCOMPARE(back.colour(), edited);
    QCOMPARE(back.restyles(), 3);
    QTRY_COMPARE(front.restyles(), 2);
    QTRY_COMPARE(inClosed.restyles(), 2);
    QCOMPARE(front.colour(), edited);
    QCOMPARE(inClosed.colour(), edited);
}

// Restyled a slice at a time, the page in front and the one behind it look
// as when Qt restyles every widget at once.
void TestStyleEditDialog::anEditLooksAsWhenQtRestylesEverything()
{
    qApp->setStyleSheet(Resources::styleSheet());
    QWidget window;
    auto *tabs = new QTabWidget;
    (new QVBoxLayout(&window))->addWidget(tabs);
    auto *last = new QLabel(QStringLiteral("Журнал"));
    QWidget *front = formPage(new QLabel(QStringLiteral("Журнал")));
    QWidget *back = formPage(last);
    tabs->addTab(front, QStringLiteral("INSTR1"));
    tabs->addTab(back, QStringLiteral("INSTR2"));
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StyleEditDialog dialog(&window);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage backBefore = back->grab().toImage();

    // A colour, a background and a padding: palettes, painting and layout.
    const QColor edited(0x8b, 0x1a, 0x1a);
    const QString sheet = Resources::styleSheet()
                          + QStringLiteral("QLabel, QCheckBox { color: %1; } QGroupBox { background-color: #cfe0f4; } "
                                           "QPushButton { padding: 9px 24px; }")
                                .arg(edited.name());
    editorOf(dialog)->setPlainText(sheet);
    click(dialog, "btnApply");
    QTRY_COMPARE(last->palette().color(last->foregroundRole()), edited);
    QCoreApplication::sendPostedEvents();
    const QImage frontSliced = front->grab().toImage();
    const QImage backSliced = back->grab().toImage();
    QVERIFY(backSliced != backBefore);

    qApp->setStyleSheet(QString());
    qApp->setStyleSheet(sheet);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(front->grab().toImage(), frontSliced);
    QCOMPARE(back->grab().toImage(), backSliced);
}

QTEST_MAIN(TestStyleEditDialog)
#include "tst_styleeditdialog.moc"
