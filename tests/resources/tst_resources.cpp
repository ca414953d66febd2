/*
 * Checks the built-in pictures and the style sheet by using them: images are loaded and their
 * pixels counted, and widgets are shown under the sheet and then measured. While a sheet is in
 * use, a message handler collects what Qt warns about, and a single warning fails the test. The
 * sheet and the handler are global to the application, so the tests that set them also take them
 * back.
 */
#include "Resources.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// Qt takes the message handler as a plain function pointer without user data, so the collected
// texts have to be global. Each test that uses them clears the list first.
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // While this handler is installed it replaces the normal output, so debug and info messages
    // are dropped and the rest shows up only through the list.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picturesAndIcons_data();
    void picturesAndIcons();
    void styleSheetParsesAndStylesByName_data();
    void styleSheetParsesAndStylesByName();
    void scrollBarShowsWhereTheViewStands_data();
    void scrollBarShowsWhereTheViewStands();
};

void TestResources::initTestCase()
{
    // Qt Test calls initTestCase() once before the other slots, so the resources are in place when
    // the first ":/" path is opened.
    Resources::init();
    Resources::init(); // a second call is harmless
}

void TestResources::picturesAndIcons_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("minimumWidth");
    // The tile pictures by instrument model, the logo of the tile page, and
    // the icons of the test panels and dialogs.
    for (const char *picture : {":/icons/device_kl0_128.png", ":/icons/shear4.png", ":/icons/doubleFrame5.png",
                                ":/icons/device_medium.png"})
        QTest::newRow(picture) << QString(picture) << 96;
    QTest::newRow("logo") << QString(":/images/logo_veltara.png") << 96;
    for (const char *icon : {"add.png", "remove.png", "remove.ico", "arrow-up.png", "arrow-down.png",
                             "arrow-stop.png", "duplicate.png", "compression.png", "compression-double.png",
                             "triaxial.png", "shear.png", "start.png", "stop.png", "next-step.png", "reset.png",
                             "controller-lock-alt.png", "controller-unlock-alt.png", "controller-unload-alt.png",
                             "gauge.png", "folder-open.png", "save.png"})
        QTest::newRow(icon) << QString(":/icons/") + icon << 32;
}

void TestResources::picturesAndIcons()
{
    QFETCH(QString, path);
    QFETCH(int, minimumWidth);
    const QImage image(path);
    // QImage reports a missing path and an unreadable file in the same way, as a null image.
    QVERIFY2(!image.isNull(), qPrintable(path));
    QVERIFY(image.width() >= minimumWidth);
    QVERIFY(image.hasAlphaChannel());
    // Drawn, not blank: some pixels are opaque and some transparent.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    // More than a tenth of the pixels must be visible at least in part. For 32 x 32 that is 1024 /
    // 10 = 102 in whole numbers, so 103 pixels are needed.
    QVERIFY(opaque > image.width() * image.height() / 10);
}

void TestResources::styleSheetParsesAndStylesByName_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("bold");
    // The row names are the prefixes the sheet goes by, and the object names carry a further
    // ending, as in lblBig and lblBigValue. The plain row has no such prefix and shows the base
    // font.
    QTest::newRow("plain") << "label" << 10 << false;
    QTest::newRow("lblBig") << "lblBigValue" << 24 << true;
    QTest::newRow("lblMed") << "lblMedValue" << 12 << true;
    QTest::newRow("lblProgress") << "lblProgressInstrumentsNotFound" << 18 << false;
    QTest::newRow("lblOutline") << "lblOutlineInstructions" << 11 << true;
    QTest::newRow("lblHelpTip") << "lblHelpTipMessage" << 11 << false;
}

void TestResources::styleSheetParsesAndStylesByName()
{
    QFETCH(QString, objectName);
    QFETCH(int, pointSize);
    QFETCH(bool, bold);

    const QString sheet = Resources::styleSheet();
    QVERIFY(!sheet.isEmpty());
    g_warnings.clear();
    // The handler goes in before the sheet is set, so complaints about parsing it are caught as
    // well as those raised when the widgets are styled.
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    qApp->setStyleSheet(sheet);
    QWidget window;
    auto *label = new QLabel("Поиск устройств", &window);
    label->setObjectName(objectName);
    auto *huge = new QPushButton("Статический\nрежим", &window);
    huge->setObjectName("btnHugeShearStatic");
    // A widget takes on its style when it is first shown, so the font and the minimum size are
    // read only after this.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qInstallMessageHandler(previous);

    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    // Both values are copied before the sheet is removed, because removing it styles the widgets
    // anew. The comparisons come last, so a failing one does not leave the sheet behind for the
    // next row.
    const QFont font = label->font();
    const QSize hugeMinimum = huge->minimumSize();
    qApp->setStyleSheet(QString());
    QCOMPARE(font.pointSize(), pointSize);
    QCOMPARE(font.bold(), bold);
    QVERIFY(hugeMinimum.width() >= 150 && hugeMinimum.height() >= 150);
}

void TestResources::scrollBarShowsWhereTheViewStands_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("atEnd");
    QTest::newRow("down, at the top") << true << false;
    QTest::newRow("down, at the foot") << true << true;
    QTest::newRow("across, at the left") << false << false;
    QTest::newRow("across, at the right") << false << true;
}

// A form taller and wider than its scroll area, as the specimen page on a
// small screen: the scroll bar's handle, darker than its empty track, stands
// at the end of the bar the view shows. Read along the bar as the operator
// reads it: the half of the track the handle is in is the darker one.
void TestResources::scrollBarShowsWhereTheViewStands()
{
    QFETCH(bool, vertical);
    QFETCH(bool, atEnd);
    g_warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    qApp->setStyleSheet(Resources::styleSheet());
    // A failed check returns from the function at once, and the guard restores the handler and the
    // sheet on that way out too. It is declared before the scroll area, so it runs after the area
    // has been destroyed.
    const auto unstyle = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        qApp->setStyleSheet(QString());
    });
    QScrollArea area;
    auto *form = new QWidget;
    // The view shows about 400 of 1200 pixels, so the handle takes roughly a third of the track
    // and fits into one half when it stands at an end. The scroll area takes ownership of the
    // form.
    form->setMinimumSize(1200, 1200);
    area.setWidget(form);
    area.resize(400, 400);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QScrollBar *bar = vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
    // A hidden bar or one without a range would have no handle to look for.
    QVERIFY(bar->isVisible() && bar->maximum() > 0);
    bar->setValue(atEnd ? bar->maximum() : bar->minimum());
    QCoreApplication::processEvents();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    const QImage shot = bar->grab().toImage();
    // The track between the arrow buttons, along the bar's middle line.
    const int length = vertical ? shot.height() : shot.width();
    const int across = (vertical ? shot.width() : shot.height()) / 2;
    // The arrow buttons are taken as square, as long as the bar is thick, and are left out at both
    // ends.
    const int arrows = vertical ? bar->width() : bar->height();
    const auto meanLightness = [&](int from, int to) {
        int sum = 0;
        for (int along = from; along < to; ++along)
            sum += QColor(vertical ? shot.pixel(across, along) : shot.pixel(along, across)).lightness();
        // An empty range gives 0 and no division by zero.
        return sum / std::max(1, to - from);
    };
    const int middle = length / 2;
    // With a length of 400 and arrows of 16, for example, the halves run from 16 to 200 and from
    // 200 to 384. The end index is not included, so no pixel counts twice.
    const int first = meanLightness(arrows, middle);
    const int second = meanLightness(middle, length - arrows);
    const int handleHalf = atEnd ? second : first;
    const int emptyHalf = atEnd ? first : second;
    // The half with the handle must be darker by more than 15 of the 255 lightness steps, so a
    // slight difference in shade is not taken for a handle.
    QVERIFY2(handleHalf + 15 < emptyHalf,
             qPrintable(QStringLiteral("the handle's half reads %1, the empty half %2").arg(handleHalf).arg(emptyHalf)));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
