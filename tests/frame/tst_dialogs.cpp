/*
 * Checks the Dialogs functions in two ways: with a scoped responder that answers in code instead
 * of a window, and with real modal windows. A modal call blocks, so those tests queue a zero-delay
 * timer first; it fires inside the window's own event loop, copies what the window shows into
 * local variables and presses a key to end it. The comparisons follow once the call has returned.
 * Responders and the presenter are shared state, so a test that replaces one has to put the former
 * one back.
 */
#include "Dialogs.h"
#include "FramePrompts.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void responderAnswersAndRecords();
    void scopedResponderRestoresThePreviousOne();
    void dialogResponderRunsInsteadOfExec();
    void withoutPresenterADialogIsRejected();
    void defaultShowsAMessageBox_data();
    void defaultShowsAMessageBox();
    void textInputShowsMaskedEcho_data();
    void textInputShowsMaskedEcho();
    void titleWholeInItsBar_data();
    void titleWholeInItsBar();

private:
    // Kept for the whole run, because the tests with real windows need a presenter.
    FramePrompts m_prompts; // boxes show as message boxes
};

void TestDialogs::responderAnswersAndRecords()
{
    QList<Dialogs::Request> asked;
    // The request is stored before the size is looked at, so the first call sees 1 and answers
    // Yes, and later calls answer Ok. Different answers show that the responder's value is what
    // the caller gets back.
    Dialogs::ScopedResponder responder([&](const Dialogs::Request &request) {
        asked.append(request);
        return asked.size() == 1 ? QMessageBox::Yes : QMessageBox::Ok;
    });

    QWidget parent;
    QCOMPARE(Dialogs::question(&parent, "Закрыть вкладку", "Вы действительно?"), QMessageBox::Yes);
    QCOMPARE(Dialogs::warning(nullptr, "Внимание", "Не удалось"), QMessageBox::Ok);
    // Kind and title stay at their defaults; only the fields set here are compared later, and the
    // answer is not used.
    Dialogs::Request custom;
    custom.text = "Найден эксперимент";
    custom.informativeText = "Продолжить?";
    custom.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    custom.defaultButton = QMessageBox::Ok;
    Dialogs::ask(custom);
    Dialogs::critical(nullptr, "Ошибка", "Сбой");
    Dialogs::information(nullptr, "Сведения", "Готово");

    QCOMPARE(asked.size(), 5);
    QCOMPARE(asked[0].kind, Dialogs::Kind::Question);
    QCOMPARE(asked[0].parent, &parent);
    QCOMPARE(asked[0].title, QString("Закрыть вкладку"));
    QCOMPARE(asked[0].text, QString("Вы действительно?"));
    // The caller passed no buttons: question() itself offers Yes and No, and warning() only Ok.
    QCOMPARE(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked[1].kind, Dialogs::Kind::Warning);
    QCOMPARE(asked[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(asked[2].informativeText, QString("Продолжить?"));
    QCOMPARE(asked[2].defaultButton, QMessageBox::Ok);
    QCOMPARE(asked[3].kind, Dialogs::Kind::Critical);
    QCOMPARE(asked[4].kind, Dialogs::Kind::Information);
}

void TestDialogs::scopedResponderRestoresThePreviousOne()
{
    QStringList log;
    Dialogs::ScopedResponder outer([&](const Dialogs::Request &) {
        log << "outer";
        return QMessageBox::No;
    });
    {
        // Takes over from the outer responder until the closing brace destroys it; no explicit
        // reset is needed.
        Dialogs::ScopedResponder inner([&](const Dialogs::Request &) {
            log << "inner";
            return QMessageBox::Yes;
        });
        QCOMPARE(Dialogs::question(nullptr, "t", "q"), QMessageBox::Yes);
    }
    QCOMPARE(Dialogs::question(nullptr, "t", "q"), QMessageBox::No);
    // One entry from each call: the outer responder was not asked while the inner one was in
    // place.
    QCOMPARE(log, QStringList({"inner", "outer"}));
}

void TestDialogs::dialogResponderRunsInsteadOfExec()
{
    QDialog dialog;
    QDialog *seen = nullptr;
    // The first argument, the responder for message boxes, is left empty; only the one for whole
    // dialogs is given. It returns the result code that exec would have produced.
    Dialogs::ScopedResponder responder({}, [&](QDialog *d) {
        seen = d;
        return int(QDialog::Accepted);
    });
    QCOMPARE(Dialogs::exec(&dialog), int(QDialog::Accepted));
    QCOMPARE(seen, &dialog);
    // The responder would have answered Accepted, so Rejected shows that exec settles a null
    // dialog by itself.
    QCOMPARE(Dialogs::exec(nullptr), int(QDialog::Rejected));
}

void TestDialogs::withoutPresenterADialogIsRejected()
{
    // setPresenter returns the one it replaces, which is kept here to be put back below.
    Dialogs::Presenter *frame = Dialogs::setPresenter(nullptr);
    QVERIFY(frame);
    QDialog dialog;
    bool shown = false;
    // Fires only if an event loop runs. Should the dialog be shown after all, this closes it, so
    // the test fails instead of hanging. With the dialog as context, the timer is dropped when the
    // dialog is destroyed.
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.isVisible();
        dialog.accept();
    });
    // Has to be announced before the call. Qt Test also fails the test if the expected warning
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no one to show the dialog to: rejected"));
    QCOMPARE(Dialogs::exec(&dialog), int(QDialog::Rejected));
    // Later tests open real windows and need the presenter again.
    Dialogs::setPresenter(frame);
    QVERIFY(!shown);
}

void TestDialogs::defaultShowsAMessageBox_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // Enter presses the default button; Escape the box's escape button (No).
    QTest::newRow("enter") << int(Qt::Key_Return) << int(QMessageBox::Yes);
    QTest::newRow("escape") << int(Qt::Key_Escape) << int(QMessageBox::No);
}

void TestDialogs::defaultShowsAMessageBox()
{
    QFETCH(int, key);
    QFETCH(int, expected);
    QString shownText;
    QString shownInformative;
    // Queued before ask(), which does not return until the box is closed. The box is found as the
    // active modal widget, since the caller gets no pointer to it.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        shownInformative = box->informativeText();
        QTest::keyClick(box, Qt::Key(key));
    });
    Dialogs::Request request;
    request.kind = Dialogs::Kind::Question;
    request.title = "Вопрос";
    request.text = "Продолжить эксперимент?";
    request.informativeText = "Подробности";
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    // The key ends the box: Return gives Yes, the default button, and Escape gives No.
    QCOMPARE(int(Dialogs::ask(request)), expected);
    QCOMPARE(shownText, QString("Продолжить эксперимент?"));
    QCOMPARE(shownInformative, QString("Подробности"));
}

void TestDialogs::textInputShowsMaskedEcho_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("enter") << int(Qt::Key_Return) << true;
    QTest::newRow("escape") << int(Qt::Key_Escape) << false;
}

// The access code is typed into an input window that masks every character.
void TestDialogs::textInputShowsMaskedEcho()
{
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    QString title;
    QString label;
    // No echo mode has the value -1, so the last comparison cannot pass unless the window was
    // really read.
    int echo = -1;
    QTimer::singleShot(0, [&] {
        auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QVERIFY(input);
        title = input->windowTitle();
        label = input->labelText();
        echo = int(input->textEchoMode());
        // The text is entered in both rows, so the Escape row checks that something already typed
        // is thrown away on cancel.
        input->setTextValue(QStringLiteral("typed"));
        QTest::keyClick(input, Qt::Key(key));
    });
    // A recognisable start value: after Return it must be replaced by "typed", after Escape it
    // must still be "before".
    QString text = QStringLiteral("before");
    QCOMPARE(Dialogs::getText(nullptr, QStringLiteral("Пароль тюнинга"), QStringLiteral("Введите пароль:"),
                              Dialogs::Echo::Password, &text),
             confirmed);
    QCOMPARE(text, confirmed ? QStringLiteral("typed") : QStringLiteral("before"));
    QCOMPARE(title, QStringLiteral("Пароль тюнинга"));
    QCOMPARE(label, QStringLiteral("Введите пароль:"));
    QCOMPARE(echo, int(QLineEdit::Password));
}


// The number picks the branch in the test, since each kind of window is made by a different
// Dialogs function. The titles are longer than the short texts inside, so the contents alone would
// not make the windows wide enough.
void TestDialogs::titleWholeInItsBar_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    // A box, an input window and a dialog run by exec (the template's name).
    QTest::newRow("question box") << 0 << QStringLiteral("Прибор INSTR1@ttyUSB91: незавершенное испытание найдено");
    QTest::newRow("text input") << 1 << QStringLiteral("Пароль доступа к сервисному режиму прибора");
    QTest::newRow("dialog run by exec") << 2 << QStringLiteral("Введите имя шаблона");
}

// A window manager writes the title bold beside its icon and three buttons
// (well over 100 px) and cuts what the window is too narrow for.
void TestDialogs::titleWholeInItsBar()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    int width = 0;
    int wanted = 0;
    QTimer::singleShot(0, [&] {
        QWidget *window = QApplication::activeModalWidget();
        QVERIFY(window);
        QFont bold = window->font();
        bold.setBold(true);
        // The title is measured in bold with 100 px added for icon and buttons: a title of 420 px
        // asks for a window of at least 520 px.
        wanted = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 100;
        width = window->frameGeometry().width();
        // Escape closes all three kinds of window; their answers are ignored, as only the width
        // matters here.
        QTest::keyClick(window, Qt::Key_Escape);
    });
    if (kind == 0) {
        Dialogs::Request request;
        request.kind = Dialogs::Kind::Question;
        request.title = title;
        request.text = QStringLiteral("Продолжить?");
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        Dialogs::ask(request);
    } else if (kind == 1) {
        QString text;
        Dialogs::getText(nullptr, title, QStringLiteral("Код:"), Dialogs::Echo::Password, &text);
    } else {
        // This window is built by the test and only run by Dialogs::exec, so the widening must
        // also work for dialogs made elsewhere.
        QInputDialog dialog;
        dialog.setWindowTitle(title);
        dialog.setLabelText(QStringLiteral("Имя шаблона:"));
        Dialogs::exec(&dialog);
    }
    QVERIFY2(width >= wanted, qPrintable(QStringLiteral("the window is %1 px wide, its title wants %2").arg(width).arg(wanted)));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
