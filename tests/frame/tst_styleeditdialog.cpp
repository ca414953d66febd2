#include "Resources.h"
#include "StyleEditDialog.h"

#include <QtTest>

class TestStyleEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void form();
    void openingAppliesTheBuiltInStyle();
    void reloadRestoresTextButNotTheRunningStyle();
    void applyingAnEmptyTextRemovesStyling();

private:
    QPlainTextEdit *editorOf(StyleEditDialog &dialog)
    {
        return dialog.findChild<QPlainTextEdit *>("editStyleEdit");
    }
    void click(StyleEditDialog &dialog, const char *name)
    {
        QTest::mouseClick(dialog.findChild<QPushButton *>(name), Qt::LeftButton);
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

QTEST_MAIN(TestStyleEditDialog)
#include "tst_styleeditdialog.moc"
