#include "Resources.h"
#include "StyleEditDialog.h"

#include <QtTest>

namespace {

// A label six levels deep in a shown window, counting the restyles it gets.
class StyleProbe : public QObject
{
public:
    StyleProbe()
    {
        QWidget *outer = &m_window;
        for (int level = 0; level < 6; ++level) {
            auto *inner = new QWidget;
            (new QVBoxLayout(outer))->addWidget(inner);
            outer = inner;
        }
        auto *label = new QLabel(QStringLiteral("Проба"));
        (new QVBoxLayout(outer))->addWidget(label);
        label->installEventFilter(this);
        m_window.show();
    }

    int restyles() const { return m_restyles; }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++m_restyles;
        return false;
    }

private:
    QWidget m_window;
    int m_restyles = 0;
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
// edited text is applied, and a widget deep in a window is restyled a fixed
// number of times, not once for each of its ancestors.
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
    QVERIFY(probe.restyles() > 0);
    QVERIFY2(probe.restyles() <= 2, qPrintable(QString::number(probe.restyles())));

    const int restyles = probe.restyles();
    pressReturnOnApply(dialog);
    QCOMPARE(probe.restyles(), restyles);
}

QTEST_MAIN(TestStyleEditDialog)
#include "tst_styleeditdialog.moc"
