/*
 * Implements the wizard's small pages on two bases: one shows a title and a line of text and leads
 * to the closing page, the other asks a yes/no question. The derived question pages store the
 * answer as a text in the shared set-up object and pick the next page from it. Entering such a
 * page logs the whole set-up object, which makes the state between two pages visible in the debug
 * output.
 */
#include "WizardPages.h"

#include "SetupKeys.h"
#include "TriaxialTestType.h"
#include "WizardPageId.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The class name comes from the page's meta object, so a call made in a base class still names the
// concrete page. json is dereferenced and must not be null.
void logEntry(const QWizardPage *page, const QJsonObject *json)
{
    qDebug().noquote() << QStringLiteral("virtual void %1::initializePage()").arg(page->metaObject()->className())
                       << QJsonDocument(*json).toJson(QJsonDocument::Indented);
}

// A word-wrapped label at the page's top left. It is laid out, with the rest
// of the page left empty below it: a page without a layout would leave the
// label as narrow as its first word and the wizard would centre the title
// in the empty page.
QLabel *topLabel(const QString &text, QWidget *page)
{
    auto *label = new QLabel(text, page);
    label->setWordWrap(true);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(label);
    layout->addStretch();
    return label;
}

} // namespace

ClosePage::ClosePage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(tr("Завершение"));
    m_label = topLabel(tr("Завершить работу мастера"), this);
}

int ClosePage::nextId() const
{
    // With -1 as the next id the wizard offers Finish in place of Next.
    return -1;
}

TitleOnlyPage::TitleOnlyPage(const QString &title, const QString &text, QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    setTitle(title);
    m_label = topLabel(text, this);
    // Once the user has gone on from a commit page, Back no longer leads to it.
    setCommitPage(true);
}

void TitleOnlyPage::initializePage()
{
    logEntry(this, m_json);
}

bool TitleOnlyPage::validatePage()
{
    return true;
}

int TitleOnlyPage::nextId() const
{
    return WizardPageId::Close;
}

CompressionRelaxationPage::CompressionRelaxationPage(QJsonObject *json, QWidget *parent)
    : TitleOnlyPage(tr("Параметры эксперимента релаксации"), tr("Введите имеющиеся данные."), json, parent)
{
}

CompressionDoubleFrostPage::CompressionDoubleFrostPage(QJsonObject *json, QWidget *parent)
    : TitleOnlyPage(tr("Параметры компрессионного эксперимента мёрзлых грунтов"), tr("Введите имеющиеся данные."),
                    json, parent)
{
}

ShearKinematicPage::ShearKinematicPage(QJsonObject *json, QWidget *parent)
    : TitleOnlyPage(tr("Параметры срезового кинематического эксперимента"), tr("Введите имеющиеся данные."), json,
                    parent)
{
}

ShearStaticPage::ShearStaticPage(QJsonObject *json, QWidget *parent)
    : TitleOnlyPage(tr("Параметры срезового статического эксперимента"), tr("Введите имеющиеся данные."), json,
                    parent)
{
}

TriaxialRockyExperimentPage::TriaxialRockyExperimentPage(QJsonObject *json, QWidget *parent)
    : TitleOnlyPage(tr("Параметры трёхосного эксперимента скальных грунтов"), tr("Введите имеющиеся данные."), json,
                    parent)
{
}

QuestionPage::QuestionPage(const QString &question, QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_question(new QLabel(question, this))
    , m_yes(new QRadioButton(QStringLiteral("Да"), this))
    , m_no(new QRadioButton(QStringLiteral("Нет"), this))
    , m_json(json)
{
    m_question->setWordWrap(true);
    // One answer is checked from the start and the two buttons exclude each other, so
    // validatePage() finds an answer and answer() has one to store.
    m_yes->setChecked(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addWidget(m_yes);
    layout->addWidget(m_no);
    setCommitPage(true);
}

void QuestionPage::initializePage()
{
    logEntry(this, m_json);
}

bool QuestionPage::validatePage()
{
    return m_yes->isChecked() || m_no->isChecked();
}

bool QuestionPage::isYes() const
{
    return m_yes->isChecked();
}

QString QuestionPage::answer() const
{
    return isYes() ? SetupKeys::Yes : SetupKeys::No;
}

CheckVFSPage::CheckVFSPage(QJsonObject *json, QWidget *parent)
    : QuestionPage(tr("Необходимо провести восстановление фазового состояния (ВФС)? "), json, parent)
{
}

// The answer is stored before the base class checks the page, so the key is written on Next
// whatever the check returns.
bool CheckVFSPage::validatePage()
{
    m_json->insert(SetupKeys::Vfs, answer());
    return QuestionPage::validatePage();
}

// The wizard may ask for the next id before Next is pressed, so the answer is read from the button
// and not from the key that validatePage() writes later. The test type was stored by an earlier
// page as its caption, hence the comparison of texts. Yes together with the unconsolidated type
// still leads to the deviator page.
int CheckVFSPage::nextId() const
{
    const QString testType =
        m_json->value(SetupKeys::Experiment).toObject().value(SetupKeys::TriaxialExperimentType).toString();
    return isYes() && testType != triaxialTestTypeCaption(TriaxialTestType::Unconsolidated) ? WizardPageId::CheckVpd
                                                                                             : WizardPageId::Deviator;
}

CheckVPDPage::CheckVPDPage(QJsonObject *json, QWidget *parent)
    : QuestionPage(tr("Провести метод противодавления (ВПД)? "), json, parent)
{
}

bool CheckVPDPage::validatePage()
{
    m_json->insert(SetupKeys::Vpd, answer());
    return QuestionPage::validatePage();
}

int CheckVPDPage::nextId() const
{
    return WizardPageId::Deviator;
}

CheckConsolidationPage::CheckConsolidationPage(QJsonObject *json, QWidget *parent)
    : QuestionPage(tr("Необходимо провести консолидацию? "), json, parent)
{
}

// Writes through the shared pointer although the method is const. The wizard can call it many
// times while the page is shown; insert() replaces the value under the one key, so the last call
// leaves the answer that is checked at that moment.
int CheckConsolidationPage::nextId() const
{
    m_json->insert(SetupKeys::CheckConsolidation, answer());
    return isYes() ? WizardPageId::Consolidation : WizardPageId::Deviator;
}

ConsolidationPage::ConsolidationPage(QJsonObject *json, QWidget *parent)
    : QuestionPage(QString(), json, parent)
{
    setTitle(tr("Консолидация"));
}

// The saturation class is read on entry because an earlier page chooses it after this page has
// been built. The base call comes last and logs the set-up object.
void ConsolidationPage::initializePage()
{
    // The triaxial test-type page keeps the saturation class in "experiment".
    const QString saturation =
        m_json->value(SetupKeys::Experiment).toObject().value(SetupKeys::WaterSaturated).toString();
    if (saturation == QStringLiteral("Водонасыщенный"))
        m_question->setText(tr("Всестороннее давление задавать по результатам ВФС?"));
    QuestionPage::initializePage();
}

int ConsolidationPage::nextId() const
{
    return WizardPageId::Deviator;
}

VFSPage::VFSPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
}

void VFSPage::initializePage()
{
    logEntry(this, m_json);
}

bool VFSPage::validatePage()
{
    return false;
}

int VFSPage::nextId() const
{
    return WizardPageId::Consolidation;
}

TypeVFSPage::TypeVFSPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
}

void TypeVFSPage::initializePage() {}

void TypeVFSPage::cleanupPage() {}

// Accepts, as a page without checks does.
bool TypeVFSPage::validatePage()
{
    return true;
}

int TypeVFSPage::nextId() const
{
    return WizardPageId::CheckVpd;
}
