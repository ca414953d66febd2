// A relaxation compression panel in an instrument tab on the simulated board,
// its specimen and test set up either way the specimen page offers: entered
// by hand, or through the automatic calculation's wizard. The programme has
// no step: "Начать" is refused with the reason whichever way the test was set
// up, nothing is written and the panel stays ready to start.

#include "AbstractExperimentView.h"
#include "CompressionViews.h"
#include "DataRows.h"
#include "Dialogs.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentSequencer.h"
#include "PanelInstrument.h"
#include "Resources.h"
#include "ShearViews.h"
#include "TriaxialViews.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatorFixture.h"
#include "TipRecorder.h"
#include "WizardRig.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

using TestSupport::SimulatorFixture;
using TestSupport::TipRecorder;

class TestWizardProgrammeCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void emptyProgrammeRefused_data();
    void emptyProgrammeRefused();

private:
    QTemporaryDir m_dir;
    PanelTab m_tab;
};

void TestWizardProgrammeCheck::initTestCase()
{
    INIT_PANEL_TESTS(m_dir);
}

void TestWizardProgrammeCheck::cleanup()
{
    m_tab.close();
}

void TestWizardProgrammeCheck::emptyProgrammeRefused_data()
{
    QTest::addColumn<QString>("specimenButton");
    QTest::newRow("entered by hand") << "btnHugeReady";
    QTest::newRow("set up by the wizard") << "btnHugeReady_2";
}

void TestWizardProgrammeCheck::emptyProgrammeRefused()
{
    QFETCH(QString, specimenButton);
    // The wizard's pages taken as they come, each by its forward button.
    Dialogs::ScopedResponder answers(yesOrOk, WizardRig::responder([](QWizard *wizard) {
        for (int guard = 0; guard < 20 && wizard->isVisible(); ++guard) {
            if (!WizardRig::forward(wizard))
                return;
        }
    }));
    TipRecorder tips(TipRecorder::Answer::ByItself);
    m_tab.simulator.reset(new SimulatorFixture);
    START_PANEL_INSTRUMENT(*m_tab.simulator, QStringList(), m_dir.path(), m_tab.port, m_tab.instrument);
    m_tab.container.reset(new ExperimentContainer(m_tab.instrument, nullptr));
    ExperimentContainer *container = m_tab.container.get();
    auto *menuChoice = container->findChild<QPushButton *>(QStringLiteral("btnHugeRelaxationCompression"));
    QVERIFY(menuChoice);
    QTest::mouseClick(menuChoice, Qt::LeftButton);
    SimpleSpecimenEditor *editor = nullptr;
    QTRY_VERIFY((editor = container->findChild<SimpleSpecimenEditor *>()));
    auto *ready = editor->findChild<QPushButton *>(specimenButton);
    QVERIFY(ready);
    QTest::mouseClick(ready, Qt::LeftButton);
    QTRY_VERIFY(container->view());
    container->show();
    QVERIFY(QTest::qWaitForWindowExposed(container));

    auto *sequencer = container->findChild<ExperimentSequencer *>();
    QVERIFY(sequencer);
    auto *start = container->view()->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    tips.clear();
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!tips.tips().isEmpty() || sequencer->state() != ExperimentSequencer::State::Idle, 15000);
    QVERIFY2(!tips.tips().isEmpty(), "the start was taken");
    const TipRecorder::Tip tip = tips.tips().last();
    QCOMPARE(tip.tip.title, QStringLiteral("Невозможно запустить испытание"));
    const QString shown = QTextDocumentFragment::fromHtml(tip.tip.text).toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("Не задано ни одной ступени нагружения")), qPrintable(shown));
    // A moment for anything the start would have set going.
    QTest::qWait(2000);
    QCOMPARE(sequencer->state(), ExperimentSequencer::State::Idle);
    QVERIFY2(DataRows::dataFiles(m_dir.path()).isEmpty(), qPrintable(DataRows::dataFiles(m_dir.path()).join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
}

QTEST_MAIN(TestWizardProgrammeCheck)
#include "tst_wizardprogrammecheck.moc"
