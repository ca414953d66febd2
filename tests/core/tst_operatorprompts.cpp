// The operator prompts without windows: help tips and message boxes when no
// presenter is registered (a tip is logged and waits, a box is logged and
// answered cautiously) and the tips handed to a presenter registered later.

#include "Dialogs.h"
#include "HelpManager.h"
#include "HelpSignaler.h"
#include "TipRecorder.h"

#include <QRegularExpression>
#include <QtTest>

using TestSupport::TipRecorder;

// QtTest runs the slots in the order they are declared, and the first two cases depend on it: the
// tips queued by the first in the HelpManager singleton are the ones the second expects to be
// shown.
class TestOperatorPrompts : public QObject
{
    Q_OBJECT

private slots:
    void withoutPresenterTipsWaitInTheQueue();
    void presenterRegisteredLaterShowsTheWaitingTips();
    void withoutPresenterBoxGetsItsCautiousAnswer_data();
    void withoutPresenterBoxGetsItsCautiousAnswer();
    void responderAnswersBeforeThePresenter();
    void textRequestsAnsweredOrCancelled();
    void saveFileRequestCarriesItsFilter();
};

namespace {

// Lets queued calls and deleteLater() run, since no event loop is running while a case executes.
// processEvents() leaves deferred deletions alone, so they are sent by hand.
void flushEvents()
{
    // More than one round, because an event handled in one round may post another that only the
    // next round delivers.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A box presenter that only counts what it was asked.
class CountingBoxPresenter : public Dialogs::Presenter
{
public:
    // Answers Yes to everything, which differs from the cautious No given without a presenter, so
    // the answer shows who gave it.
    Dialogs::Button ask(const Dialogs::Request &) override
    {
        ++asked;
        return Dialogs::Yes;
    }
    int exec(QDialog *) override { return 1; }
    int asked = 0;
};

} // namespace

// Runs first, while no presenter was ever registered.
void TestOperatorPrompts::withoutPresenterTipsWaitInTheQueue()
{
    // The null test comes first, as inherits() needs an object. The class is checked by name, so
    // no Gui header has to be included for it.
    QVERIFY(QCoreApplication::instance() && !QCoreApplication::instance()->inherits("QGuiApplication"));
    HelpManager &manager = HelpManager::instance();
    QSignalSpy attention(&manager, &HelpManager::instrumentNeedsAttention);
    // QtTest wants an expected message announced before the call that logs it, and fails the case
    // if it never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no help tip presenter: the tip \"Заполните камеру\" for "
                                                          "\"INSTR1@ttyUSB0\" waits in the queue: \"Откройте кран\""));
    bool released = false;
    // The lambda below writes to the local `released`, while the tip is confirmed only in the next
    // case. Declared after `released`, context is destroyed first and takes the connection with
    // it, so nothing writes to a dead variable.
    QObject context; // the connection ends with this case
    HelpSignaler *signaler = manager.addMessageWithSignal(HelpTip("Заполните камеру", "Откройте кран"), "INSTR1@ttyUSB0");
    connect(signaler, &HelpSignaler::executionDue, &context, [&] { released = true; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no help tip presenter: the tip \"Невозможно запустить "
                                                          "испытание\" for \"\" waits in the queue"));
    manager.addMessage(HelpTip("Невозможно запустить испытание", "Нет связи"), QString());
    // Without this the check below would prove little: a release posted to the event loop would
    // not have run yet.
    flushEvents();
    QVERIFY(!released); // the operation waiting on the tip does not start
    // Attention is asked for when a tip is shown, not when it is queued; the next case counts
    // three signals for three tips shown.
    QCOMPARE(attention.size(), 0);
}

void TestOperatorPrompts::presenterRegisteredLaterShowsTheWaitingTips()
{
    HelpManager &manager = HelpManager::instance();
    QSignalSpy attention(&manager, &HelpManager::instrumentNeedsAttention);
    QStringList released;
    {
        // The inner block sets the recorder's lifetime: its end takes the presenter away, which
        // the last part of the case relies on.
        TipRecorder recorder;
        QVERIFY(!recorder.isShowing()); // handed over from the event loop, not at registration
        flushEvents();
        // The two tips of the previous case, in their order, one at a time.
        QCOMPARE(recorder.tips().size(), 1);
        QCOMPARE(recorder.showing().tip.title, QString("Заполните камеру"));
        QCOMPARE(recorder.showing().instrumentName, QString("INSTR1@ttyUSB0"));
        HelpSignaler *third = manager.addMessageWithSignal(HelpTip("Установите образец", ""), "INSTR2@ttyUSB1");
        connect(third, &HelpSignaler::executionDue, this, [&] { released << "third"; });
        flushEvents();
        QCOMPARE(recorder.tips().size(), 1);

        // No flushEvents() follows: confirming one tip brings up the next within the call.
        recorder.confirm();
        QCOMPARE(recorder.tips().size(), 2);
        QCOMPARE(recorder.showing().tip.title, QString("Невозможно запустить испытание"));
        QCOMPARE(recorder.showing().tip.text, QString("Нет связи"));
        QCOMPARE(recorder.showing().instrumentName, QString());
        recorder.confirm();
        QCOMPARE(recorder.showing().instrumentName, QString("INSTR2@ttyUSB1"));
        // Confirming the two earlier tips must not release the operation that waits on the third;
        // only its own confirmation does.
        QVERIFY(released.isEmpty());
        recorder.confirm();
        QCOMPARE(released, QStringList{"third"});
        QVERIFY(!recorder.isShowing());
        recorder.confirm(); // nothing showing: nothing happens
        QCOMPARE(released.size(), 1);
        // One signal per tip shown, also for the tip without an instrument, whose signal is the
        // second and carries an empty name.
        QCOMPARE(attention.size(), 3);
        QCOMPARE(attention.at(1).at(0).toString(), QString());
    }

    // The recorder is gone: the next tip waits again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no help tip presenter"));
    manager.addMessage(HelpTip("Сведения", ""), "INSTR1@ttyUSB0");
    flushEvents();
    // This recorder answers the tip without a confirm() call, so after the flush the tip is
    // recorded and nothing is showing any more.
    TipRecorder recorder(TipRecorder::Answer::ByItself);
    flushEvents();
    QCOMPARE(recorder.tips().size(), 1);
    QVERIFY(!recorder.isShowing());
}

void TestOperatorPrompts::withoutPresenterBoxGetsItsCautiousAnswer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("expected");
    const auto row = [](const char *tag, Dialogs::Kind kind, Dialogs::Button buttons, Dialogs::Button expected) {
        QTest::newRow(tag) << int(kind) << int(buttons) << int(expected);
    };
    // The expected answer is the offered button that does the least: here No out of Yes and No.
    row("yes/no question", Dialogs::Kind::Question, Dialogs::Yes | Dialogs::No, Dialogs::No);
    row("ok/cancel question", Dialogs::Kind::Question, Dialogs::Ok | Dialogs::Cancel, Dialogs::Cancel);
    row("yes/no/cancel", Dialogs::Kind::Warning, Dialogs::Yes | Dialogs::No | Dialogs::Cancel, Dialogs::Cancel);
    row("retry/abort", Dialogs::Kind::Critical, Dialogs::Retry | Dialogs::Abort, Dialogs::Abort);
    row("information", Dialogs::Kind::Information, Dialogs::Ok, Dialogs::Ok);
    // A sole button is the answer whatever it means, even Retry.
    row("warning with one button", Dialogs::Kind::Warning, Dialogs::Retry, Dialogs::Retry);
    // Neither Save nor Discard counts as cautious, so the box is answered with no button at all.
    row("save/discard", Dialogs::Kind::Question, Dialogs::Save | Dialogs::Discard, Dialogs::NoButton);
    row("no buttons", Dialogs::Kind::Information, Dialogs::NoButton, Dialogs::NoButton);
}

void TestOperatorPrompts::withoutPresenterBoxGetsItsCautiousAnswer()
{
    QFETCH(int, kind);
    QFETCH(int, buttons);
    QFETCH(int, expected);
    Dialogs::Request request;
    request.kind = Dialogs::Kind(kind);
    request.title = "Выйти из программы";
    request.text = "Вы действительно хотите выйти из программы?";
    request.buttons = Dialogs::StandardButton(buttons);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no one to show the .* box \"Выйти из программы\" to, "
                                                          "answered with button 0x[0-9a-f]+ - \"Вы действительно"));
    QCOMPARE(int(Dialogs::ask(request)), expected);
}

void TestOperatorPrompts::responderAnswersBeforeThePresenter()
{
    CountingBoxPresenter presenter;
    // setPresenter() returns the presenter it replaces; nullptr shows that no earlier case left
    // one behind.
    QCOMPARE(Dialogs::setPresenter(&presenter), nullptr);
    QCOMPARE(Dialogs::question(nullptr, "t", "q"), Dialogs::Yes);
    {
        // Cancel is an answer the presenter never gives, so it can only come from the responder.
        Dialogs::ScopedResponder responder([](const Dialogs::Request &) { return Dialogs::Cancel; });
        QCOMPARE(Dialogs::question(nullptr, "t", "q", Dialogs::Ok | Dialogs::Cancel), Dialogs::Cancel);
    }
    QCOMPARE(presenter.asked, 1);
    // The presenter is a local object, so it has to be unregistered before the function ends.
    QCOMPARE(Dialogs::setPresenter(nullptr), &presenter);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no one to show the question box"));
    QCOMPARE(Dialogs::question(nullptr, "t", "q"), Dialogs::No);
}

// A text request: the responder's text comes back on Ok; without anybody to
// ask it is cancelled, and the log names the request but holds no answer.
void TestOperatorPrompts::textRequestsAnsweredOrCancelled()
{
    QString text = QStringLiteral("unchanged");
    // The closing $ pins the end of the log line to the empty pair of quotes, so nothing may
    // follow it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no one to show the text input box \"Пароль\" to, answered "
                                                          "with button 0x400000 - \"Введите пароль:\" \"\"$"));
    QVERIFY(!Dialogs::getText(nullptr, QStringLiteral("Пароль"), QStringLiteral("Введите пароль:"),
                              Dialogs::Echo::Password, &text));
    QCOMPARE(text, QStringLiteral("unchanged"));

    QList<Dialogs::Request> asked;
    // The answer text goes out through the input pointer, while the return value says which button
    // was pressed. The directory request is cancelled before anything is written.
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) -> Dialogs::Button {
        asked << request;
        if (request.kind == Dialogs::Kind::Directory)
            return Dialogs::Cancel;
        *request.input = request.kind == Dialogs::Kind::TextInput ? QStringLiteral("typed")
                                                                  : QStringLiteral("/data/base.db");
        return Dialogs::Ok;
    });
    QVERIFY(Dialogs::getText(nullptr, QStringLiteral("Пароль"), QStringLiteral("Введите пароль:"),
                             Dialogs::Echo::Password, &text));
    QCOMPARE(text, QStringLiteral("typed"));
    QCOMPARE(Dialogs::getOpenFileName(nullptr, QString(), QStringLiteral("/data")), QStringLiteral("/data/base.db"));
    QCOMPARE(Dialogs::getExistingDirectory(nullptr, QString(), QStringLiteral("/data")), QString());
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked[0].kind, Dialogs::Kind::TextInput);
    QCOMPARE(asked[0].echo, Dialogs::Echo::Password);
    QCOMPARE(asked[0].buttons, Dialogs::Ok | Dialogs::Cancel);
    QCOMPARE(asked[1].kind, Dialogs::Kind::OpenFile);
    QCOMPARE(asked[2].kind, Dialogs::Kind::Directory);
}

// A file to write: the caption, the start and the filters reach whoever
// answers; a cancelled chooser gives an empty name.
void TestOperatorPrompts::saveFileRequestCarriesItsFilter()
{
    QList<Dialogs::Request> asked;
    bool cancel = false;
    // The flag is captured by reference, so one responder plays both the accepting and the
    // cancelling user.
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) -> Dialogs::Button {
        asked << request;
        if (cancel)
            return Dialogs::Cancel;
        *request.input = QStringLiteral("/data/out.xml");
        return Dialogs::Ok;
    });
    const QString filter = QStringLiteral("Xml (*.xml);;All files (*.*)");
    QCOMPARE(Dialogs::getSaveFileName(nullptr, QStringLiteral("Куда"), QStringLiteral("/data"), filter),
             QStringLiteral("/data/out.xml"));
    cancel = true;
    QCOMPARE(Dialogs::getSaveFileName(nullptr, QStringLiteral("Куда"), QStringLiteral("/data"), filter), QString());
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].kind, Dialogs::Kind::SaveFile);
    QCOMPARE(asked[0].title, QStringLiteral("Куда"));
    QCOMPARE(asked[0].filter, filter);
}

// Creates a QCoreApplication and no QGuiApplication, as the first case demands. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOperatorPrompts)
#include "tst_operatorprompts.moc"
