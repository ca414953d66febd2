/*
 * Drives the queue of help tips through the real dialogs. Tips go into the shared HelpManager, the
 * event loop shows them one at a time, and a click on the done button releases the tip's signaler
 * and makes way for the next one. The tests therefore alternate between queueing or pressing and
 * flushEvents, since a tip appears only after events have run. The manager is a singleton that
 * keeps its queue between tests, so each test has to end with no tip left.
 */
#include "FramePrompts.h"
#include "HelpManager.h"
#include "HelpSignaler.h"
#include "HelpTipDialog.h"
#include "ScreenRoom.h"

#include <QtTest>

namespace {

void flushEvents()
{
    // Deferred deletions are sent explicitly because processEvents alone does not deliver them
    // when no event loop is running. One step can post the next, such as closing a dialog and then
    // showing the following tip, so the round is repeated.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QList<HelpTipDialog *> visibleTipDialogs()
{
    QList<HelpTipDialog *> result;
    for (QWidget *widget : QApplication::allWidgets()) {
        // A dialog that was closed but is not yet deleted is still among all widgets; the
        // visibility test leaves it out.
        if (auto *dialog = qobject_cast<HelpTipDialog *>(widget); dialog && dialog->isVisible())
            result.append(dialog);
    }
    return result;
}

// Null both for no dialog and for more than one, so a test that needs a dialog also proves that
// there is no second.
HelpTipDialog *theOnlyTipDialog()
{
    const QList<HelpTipDialog *> dialogs = visibleTipDialogs();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

QString messageOf(HelpTipDialog *dialog)
{
    return dialog->findChild<QLabel *>("lblHelpTipMessage")->text();
}

void pressDone(HelpTipDialog *dialog)
{
    // The click is handled before this returns, so its direct effects can be checked at once. The
    // next tip needs flushEvents.
    QTest::mouseClick(dialog->findChild<QPushButton *>("btnTouchCloseButton"), Qt::LeftButton);
}

} // namespace

class TestHelpManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tipsShownInOrderEachReleasingItsOwnSignaler();
    void title_data();
    void title();
    void twoTipsInOneTurnShowOneDialog();
    void onlyDoneLeavesTheDialog();
    void messageWithoutSignaler();
    void signalerDeletesItselfAfterFiring();

private:
    FramePrompts m_prompts; // tips open dialogs
    QWidget m_window;
};

void TestHelpManager::initTestCase()
{
    // The manager outlives the single tests, so it gets a window that is a member and stays valid
    // throughout them.
    m_window.setObjectName("MainWindow");
    HelpManager::instance().setMainWindow(&m_window);
}

void TestHelpManager::cleanup()
{
    // Confirm whatever a failed test left, so the next one starts idle.
    for (int i = 0; i < 10; ++i) {
        HelpTipDialog *dialog = theOnlyTipDialog();
        if (!dialog)
            break;
        pressDone(dialog);
        flushEvents();
    }
    QVERIFY(visibleTipDialogs().isEmpty());
}

void TestHelpManager::tipsShownInOrderEachReleasingItsOwnSignaler()
{
    HelpManager &manager = HelpManager::instance();
    QSignalSpy attention(&manager, &HelpManager::instrumentNeedsAttention);
    QStringList released;

    // A first tip is showing when the three others are queued.
    HelpSignaler *first = manager.addMessageWithSignal(HelpTip("Шаг 0", "Установите образец"), "INSTR1@ttyUSB0");
    // Connecting after the call is early enough: the dialog appears only once events run, so the
    // signal cannot have fired yet.
    connect(first, &HelpSignaler::executionDue, [&] { released << "0"; });
    flushEvents();
    QVERIFY(theOnlyTipDialog());

    const QList<QPair<QString, QString>> tips = {
        {"Шаг 1", "INSTR1@ttyUSB0"}, {"Шаг 2", "INSTR2@ttyUSB1"}, {"Шаг 3", "INSTR1@ttyUSB0"}};
    for (int i = 0; i < tips.size(); ++i) {
        HelpSignaler *signaler = manager.addMessageWithSignal(HelpTip(tips[i].first, "Откройте кран"), tips[i].second);
        const QString tag = QString::number(i + 1);
        // tag is copied because it ends with the loop pass; released outlives all the signals and
        // is taken by reference.
        connect(signaler, &HelpSignaler::executionDue, [&released, tag] { released << tag; });
    }
    flushEvents();

    const QStringList expectedTitles = {"Шаг 0", "Шаг 1", "Шаг 2", "Шаг 3"};
    const QStringList expectedNames = {"INSTR1@ttyUSB0", "INSTR1@ttyUSB0", "INSTR2@ttyUSB1", "INSTR1@ttyUSB0"};
    for (int i = 0; i < expectedTitles.size(); ++i) {
        HelpTipDialog *dialog = theOnlyTipDialog();
        QVERIFY2(dialog, qPrintable(QString("tip %1: expected exactly one dialog").arg(i)));
        QVERIFY(messageOf(dialog).contains(expectedTitles[i]));
        QCOMPARE(dialog->windowTitle(), "Помощь - " + expectedNames[i]);
        QCOMPARE(dialog->parentWidget(), &m_window);
        QCOMPARE(released.size(), i); // nothing released before its own "Готово"
        pressDone(dialog);
        // Checked before events run: the signaler fires within the click, and only the one of this
        // tip, or the size would jump by more than one.
        QCOMPARE(released.size(), i + 1);
        QCOMPARE(released.last(), QString::number(i));
        flushEvents();
    }
    QVERIFY(visibleTipDialogs().isEmpty());
    QCOMPARE(released, QStringList({"0", "1", "2", "3"}));
    QCOMPARE(attention.size(), 4);
    // Counted from the tip that was shown first: index 2 is "Шаг 2", the only one of the second
    // instrument. The signal comes once per shown tip.
    QCOMPARE(attention.at(2).at(0).toString(), QString("INSTR2@ttyUSB1"));
}

void TestHelpManager::title_data()
{
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("nameLine");
    // nameLine tells whether the line with the instrument name above the message is visible.
    QTest::newRow("no instrument") << QString() << QString("Помощь") << false;
    QTest::newRow("instrument") << QString("INSTR3@ttyS0") << QString("Помощь - INSTR3@ttyS0") << true;
}

void TestHelpManager::title()
{
    QFETCH(QString, instrument);
    QFETCH(QString, title);
    QFETCH(bool, nameLine);
    HelpManager::instance().addMessage(HelpTip("Невозможно запустить испытание", "Нет связи"), instrument);
    flushEvents();
    HelpTipDialog *dialog = theOnlyTipDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), title);
    auto *nameLabel = dialog->findChild<QLabel *>("lblSmallTitle");
    QCOMPARE(nameLabel->isVisible(), nameLine);
    if (nameLine)
        QCOMPARE(nameLabel->text(), "<b>" + instrument + "</b>:");
    QCOMPARE(messageOf(dialog), QString("<p align=\"center\"><b>Невозможно запустить испытание</b></p>"
                                        "<p align=\"justify\">Нет связи</p>"));
    // 480 by 600 at least, as far as the screen has room for it.
    const int room = ScreenRoom::room(dialog).height() - 40;
    QVERIFY(dialog->minimumWidth() >= 480 && dialog->minimumHeight() >= std::min(600, room));
    pressDone(dialog);
    flushEvents();
}

void TestHelpManager::twoTipsInOneTurnShowOneDialog()
{
    HelpManager &manager = HelpManager::instance();
    manager.addMessage(HelpTip("Первый", ""), "INSTR1@ttyUSB0");
    manager.addMessage(HelpTip("Второй", ""), "INSTR2@ttyUSB1");
    flushEvents();
    // The second tip must wait even though both were queued before the event loop had a chance to
    // show the first.
    QCOMPARE(visibleTipDialogs().size(), 1);
    QVERIFY(messageOf(theOnlyTipDialog()).contains("Первый"));
    pressDone(theOnlyTipDialog());
    flushEvents();
    QCOMPARE(visibleTipDialogs().size(), 1);
    QVERIFY(messageOf(theOnlyTipDialog()).contains("Второй"));
    pressDone(theOnlyTipDialog());
    flushEvents();
    QVERIFY(visibleTipDialogs().isEmpty());
}

void TestHelpManager::onlyDoneLeavesTheDialog()
{
    HelpManager &manager = HelpManager::instance();
    bool released = false;
    HelpSignaler *signaler = manager.addMessageWithSignal(HelpTip("Заполните камеру", ""), "INSTR1@ttyUSB0");
    connect(signaler, &HelpSignaler::executionDue, [&] { released = true; });
    flushEvents();
    HelpTipDialog *dialog = theOnlyTipDialog();
    QVERIFY(dialog);
    QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The mask cuts the hint flags off, leaving just the window type to compare.
    QCOMPARE(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    // Three ways out besides the button: the Escape key, closing the window, which returns false
    // when refused, and a direct reject(). None may hide the dialog or release the signaler.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->close());
    dialog->reject();
    flushEvents();
    QCOMPARE(theOnlyTipDialog(), dialog);
    QVERIFY(!released);

    // A tip queued meanwhile waits for this one.
    manager.addMessage(HelpTip("Следующий", ""), "INSTR1@ttyUSB0");
    flushEvents();
    QCOMPARE(theOnlyTipDialog(), dialog);

    pressDone(dialog);
    QVERIFY(released);
    flushEvents();
    QVERIFY(messageOf(theOnlyTipDialog()).contains("Следующий"));
    pressDone(theOnlyTipDialog());
    flushEvents();
}

void TestHelpManager::messageWithoutSignaler()
{
    QSignalSpy attention(&HelpManager::instance(), &HelpManager::instrumentNeedsAttention);
    HelpManager::instance().addMessage(HelpTip("Сведения", "Текст"), "INSTR5@ttyUSB2");
    // Queueing alone must not open a dialog, so callers can still connect to a signaler they have
    // just received.
    QVERIFY(visibleTipDialogs().isEmpty()); // shown only when the event loop runs
    flushEvents();
    QVERIFY(theOnlyTipDialog());
    QCOMPARE(attention.size(), 1);
    QCOMPARE(attention.at(0).at(0).toString(), QString("INSTR5@ttyUSB2"));
    pressDone(theOnlyTipDialog());
    flushEvents();
    QVERIFY(visibleTipDialogs().isEmpty());
}

void TestHelpManager::signalerDeletesItselfAfterFiring()
{
    QPointer<HelpSignaler> signaler = HelpManager::instance().addMessageWithSignal(HelpTip("t", ""), QString());
    flushEvents();
    // The signaler has to stay alive as long as its tip is waiting for the user. It goes only
    // after the click and the deferred deletion in flushEvents, so callers must not keep a plain
    // pointer past that.
    QVERIFY(signaler);
    pressDone(theOnlyTipDialog());
    flushEvents();
    QVERIFY(!signaler);
}

QTEST_MAIN(TestHelpManager)
#include "tst_helpmanager.moc"
