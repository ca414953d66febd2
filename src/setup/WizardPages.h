#pragma once

// The small pages of the experiment wizard: the closing page, the title-only
// pages of the tests whose set-up needs nothing beyond the specimen, and the
// yes/no pages of the triaxial stage scheme, which are registered but which
// no page leads to. Each keeps the set-up object it is given, not owned.

#include <QWizardPage>

class QJsonObject;
class QLabel;
class QRadioButton;

// The last page of every route but the triaxial and double-compression ones.
class ClosePage : public QWizardPage
{
    Q_OBJECT

public:
    explicit ClosePage(QWidget *parent);

    int nextId() const override;

private:
    QLabel *m_label;
};

// A commit page with a title and the line "Введите имеющиеся данные."; it
// writes nothing and leads to the closing page.
class TitleOnlyPage : public QWizardPage
{
    Q_OBJECT

public:
    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

protected:
    TitleOnlyPage(const QString &title, const QString &text, QJsonObject *json, QWidget *parent);

private:
    QJsonObject *m_json;
    QLabel *m_label;
};

class CompressionRelaxationPage : public TitleOnlyPage
{
    Q_OBJECT
public:
    CompressionRelaxationPage(QJsonObject *json, QWidget *parent);
};

class CompressionDoubleFrostPage : public TitleOnlyPage
{
    Q_OBJECT
public:
    CompressionDoubleFrostPage(QJsonObject *json, QWidget *parent);
};

class ShearKinematicPage : public TitleOnlyPage
{
    Q_OBJECT
public:
    ShearKinematicPage(QJsonObject *json, QWidget *parent);
};

class ShearStaticPage : public TitleOnlyPage
{
    Q_OBJECT
public:
    ShearStaticPage(QJsonObject *json, QWidget *parent);
};

class TriaxialRockyExperimentPage : public TitleOnlyPage
{
    Q_OBJECT
public:
    TriaxialRockyExperimentPage(QJsonObject *json, QWidget *parent);
};

// A commit page with a question and the answers "Да" (checked at first) and
// "Нет".
class QuestionPage : public QWizardPage
{
    Q_OBJECT

public:
    void initializePage() override;
    bool validatePage() override;

protected:
    QuestionPage(const QString &question, QJsonObject *json, QWidget *parent);
    bool isYes() const;
    // "YES" or "NO" by the answer.
    QString answer() const;

    QLabel *m_question;
    QRadioButton *m_yes;
    QRadioButton *m_no;
    QJsonObject *m_json;
};

// Restoration of the phase state: writes the top-level "VFS".
class CheckVFSPage : public QuestionPage
{
    Q_OBJECT
public:
    CheckVFSPage(QJsonObject *json, QWidget *parent);
    bool validatePage() override;
    int nextId() const override;
};

// Back-pressure saturation: writes the top-level "VPD".
class CheckVPDPage : public QuestionPage
{
    Q_OBJECT
public:
    CheckVPDPage(QJsonObject *json, QWidget *parent);
    bool validatePage() override;
    int nextId() const override;
};

// Consolidation: writes the top-level "CheckConsolidation" each time the
// wizard asks for the next page.
class CheckConsolidationPage : public QuestionPage
{
    Q_OBJECT
public:
    CheckConsolidationPage(QJsonObject *json, QWidget *parent);
    int nextId() const override;
};

// The consolidation stage; asks whether the cell pressure follows the
// saturation for a water-saturated soil ("experiment"."waterSaturated").
class ConsolidationPage : public QuestionPage
{
    Q_OBJECT
public:
    ConsolidationPage(QJsonObject *json, QWidget *parent);
    void initializePage() override;
    int nextId() const override;
};

// A restoration page that the wizard never creates: it refuses Next and
// would lead to the consolidation page.
class VFSPage : public QWizardPage
{
    Q_OBJECT

public:
    VFSPage(QJsonObject *json, QWidget *parent);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

private:
    QJsonObject *m_json;
};

// A restoration type page that the wizard never creates: it does nothing and
// would lead to the back-pressure question.
class TypeVFSPage : public QWizardPage
{
    Q_OBJECT

public:
    TypeVFSPage(QJsonObject *json, QWidget *parent);

    void initializePage() override;
    void cleanupPage() override;
    bool validatePage() override;
    int nextId() const override;

private:
    QJsonObject *m_json;
};
