/*
 * Checks what AboutDialog shows about itself and about the libraries in the application's plugins
 * folder, using real plugin modules copied into a temporary directory. Before each test the
 * application directory is redirected to a new empty folder, so a test sees only the files it puts
 * there. The files and the environment variables with the plugins' texts must be in place before
 * the dialog is constructed, because the table is already filled by then. Marker files written by
 * the modules on loading tell whether their code ran, apart from what the table says.
 */
#include "AboutDialog.h"
#include "ApplicationDir.h"
#include "Resources.h"

#include <QtTest>

namespace {

QStringList column(QTableWidget *table, int col)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, col) ? table->item(row, col)->text() : QStringLiteral("<none>"));
    return texts;
}

// A failed QVERIFY leaves only this helper: the test is marked as failed, but its caller goes on.
// The data reaches the disk when the file object is destroyed on return.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formAndVersionLine();
    void noPluginsFolderGivesNoRows();
    void pluginTable();
    void longInformationIsNotClipped();
    void pluginInfoLine_data();
    void pluginInfoLine();

private:
    QTableWidget *tableOf(AboutDialog &dialog) { return dialog.findChild<QTableWidget *>("tblPluginInfo"); }
    // Looks for the marker that a module of this kind leaves when its library is loaded.
    bool loaded(int kind) const { return QFile::exists(m_markers.filePath(QString("loaded-%1").arg(kind))); }

    // Made anew for each test and each data row by init and deleted by cleanup.
    QTemporaryDir *m_appDir = nullptr;
    // One folder for the whole run, so markers stay from test to test. Qt Test runs the slots in
    // declaration order, and pluginTable comes before the other tests that load modules, so the
    // markers it sees are its own.
    QTemporaryDir m_markers;
};

void TestAboutDialog::init()
{
    m_appDir = new QTemporaryDir;
    ApplicationDir::setOverride(m_appDir->path());
    qputenv("KORVEN_TEST_PLUGIN_MARKERS", m_markers.path().toLocal8Bit());
}

// Also runs after a failed test, so neither the style sheet set by the clipping test nor the
// redirected directory reaches the next one.
void TestAboutDialog::cleanup()
{
    qApp->setStyleSheet(QString());
    ApplicationDir::setOverride(QString());
    delete m_appDir;
}

void TestAboutDialog::formAndVersionLine()
{
    AboutDialog dialog(nullptr);
    QCOMPARE(dialog.objectName(), QString("AboutDialog"));
    QCOMPARE(dialog.windowTitle(), QString("Сведения о программе"));
    QCOMPARE(dialog.findChild<QLabel *>("lblInfo")->text(), QString("Версия: <b>2.9</b> Ревизия: <b>920</b>"));
    QCOMPARE(dialog.findChild<QLabel *>("label_2")->text(),
             QString("KORVEN – Программа управления комплексом \"ROTVA\""));
    QTableWidget *table = tableOf(dialog);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Модуль"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Информация"));
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(!table->verticalHeader()->isVisible() || table->verticalHeader()->isHidden());

    // Ok closes the dialog with accept.
    dialog.show();
    // The spy must exist before the click. The click is handled synchronously, so the count can be
    // read at once without running the event loop.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.size(), 1);
    QVERIFY(!dialog.isVisible());
}

// Here the application directory has no plugins folder at all, rather than an empty one; the
// dialog must still be built.
void TestAboutDialog::noPluginsFolderGivesNoRows()
{
    AboutDialog dialog(nullptr);
    QCOMPARE(tableOf(dialog)->rowCount(), 0);
}

void TestAboutDialog::pluginTable()
{
    const QDir plugins(m_appDir->path() + "/plugins");
    QVERIFY(QDir().mkpath(plugins.path()));
    // The letter case of the names is chosen to test the sorting: by character code,
    // libConsProc.so and libOther.so would come before libbroken.so.
    QVERIFY(QFile::copy(CONSPROC_PLUGIN, plugins.filePath("libConsProc.so")));
    QVERIFY(QFile::copy(DATAMANAGER_PLUGIN, plugins.filePath("libdataManager.so")));
    QVERIFY(QFile::copy(OTHER_PLUGIN, plugins.filePath("libOther.so")));
    writeFile(plugins.filePath("libbroken.so"), "not a library at all");
    writeFile(plugins.filePath("notes.txt"), "not listed");
    qputenv("KORVEN_TEST_CONSPROC_INFO", "Обработка консолидации\nсборка 17\nВерсия 1.4.2\n");
    qputenv("KORVEN_TEST_DATAMANAGER_INFO", "База образцов\nВерсия 3.1");

    AboutDialog dialog(nullptr);
    QTableWidget *table = tableOf(dialog);
    // Sorted by name ignoring case; only library names are listed.
    QCOMPARE(column(table, 0),
             QStringList({"libbroken.so", "libConsProc.so", "libdataManager.so", "libOther.so"}));
    // In row order: a file that is no library, the third line of the consolidation text, the
    // second line of the database text, and a module whose interface is not known.
    QCOMPARE(column(table, 1),
             QStringList({"Ошибка загрузки", "Версия 1.4.2", "Версия 3.1", "Неизвестный модуль"}));
    QVERIFY(loaded(1));
    QVERIFY(loaded(2));
    // The interface name is part of the plugin's metadata, which Qt can read without loading the
    // library, so an unknown module can be labelled without running its code.
    QVERIFY2(!loaded(3), "the plugin of an unknown interface was loaded");
    // The column has a minimum width: the sample has 25 characters, while the longest name listed
    // here has 17.
    QVERIFY(table->columnWidth(0) >= dialog.fontMetrics().horizontalAdvance("LongAssName1234567890.dll"));
}

void TestAboutDialog::longInformationIsNotClipped()
{
    const QDir plugins(m_appDir->path() + "/plugins");
    QVERIFY(QDir().mkpath(plugins.path()));
    QVERIFY(QFile::copy(CONSPROC_PLUGIN, plugins.filePath("libConsProc.so")));
    const QString longLine = "Версия 1.4.2 от 12.03.2026, методы корня и логарифма";
    // Two filler lines put the long text on the third line, the one shown for a consolidation
    // module.
    qputenv("KORVEN_TEST_CONSPROC_INFO", ("a\nb\n" + longLine).toUtf8());

    // Set before the dialog is built, since the sheet can change fonts and with them the widths
    // measured below.
    qApp->setStyleSheet(Resources::styleSheet());
    AboutDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *table = tableOf(dialog);
    QCOMPARE(table->item(0, 1)->text(), longLine);
    QCOMPARE(table->item(0, 1)->toolTip(), longLine);
    const int textWidth = table->fontMetrics().horizontalAdvance(longLine);
    // Guards the test itself: if the first column took 200 px, the text would have to be wider
    // than the remaining 400 px, or nothing would need widening.
    QVERIFY2(textWidth > 600 - table->columnWidth(0), "the text would fit the form as designed");
    QVERIFY(table->columnWidth(1) >= textWidth);
    QVERIFY(dialog.width() >= 600 && dialog.height() >= 274);
}

void TestAboutDialog::pluginInfoLine_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("shown");
    // Empty lines count: the third line of this text is "c", whereas skipping the empty one would
    // give "d". In the next row skipping would leave only two lines and nothing to show.
    QTest::newRow("consolidation: third line") << CONSPROC_PLUGIN << QByteArray("KORVEN_TEST_CONSPROC_INFO")
                                               << QByteArray("a\n\nc\nd") << "c";
    QTest::newRow("consolidation: empty second line kept") << CONSPROC_PLUGIN << QByteArray("KORVEN_TEST_CONSPROC_INFO")
                                                           << QByteArray("a\n\nc") << "c";
    // With fewer lines than needed the result is an empty string, not the last line there is.
    QTest::newRow("consolidation: two lines") << CONSPROC_PLUGIN << QByteArray("KORVEN_TEST_CONSPROC_INFO")
                                              << QByteArray("a\nb") << "";
    QTest::newRow("database: second line") << DATAMANAGER_PLUGIN << QByteArray("KORVEN_TEST_DATAMANAGER_INFO")
                                           << QByteArray("x\nВерсия 2") << "Версия 2";
    QTest::newRow("database: one line") << DATAMANAGER_PLUGIN << QByteArray("KORVEN_TEST_DATAMANAGER_INFO")
                                        << QByteArray("x") << "";
    QTest::newRow("database: no text") << DATAMANAGER_PLUGIN << QByteArray("KORVEN_TEST_DATAMANAGER_INFO")
                                       << QByteArray() << "";
}

void TestAboutDialog::pluginInfoLine()
{
    QFETCH(QString, plugin);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, info);
    QFETCH(QString, shown);
    // Each row sets its own variable first, as values from earlier rows stay in the process
    // environment. pluginInfo is called on the built module directly, with no dialog and no
    // plugins folder.
    qputenv(variable.constData(), info);
    QCOMPARE(AboutDialog::pluginInfo(plugin), shown);
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
