#pragma once

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>


namespace Ui {
class TemplateWidget;
}

// The template row of a test panel: the stored templates of the panel's test
// type ("templatePath", file names "<prefix><name>-<yyyy-MM-dd>.xml") and the
// buttons to open, clear, save, save under a new name and remove one.
//
// The row owns the file names and the head of a new file (the XML
// declaration, the open root ExperimentTemplate and its description); the
// panel owns the contents: it answers openTemplateRequested,
// clearTemplateRequested and the two save requests by loading, clearing or
// appending its section to the file's draft (TemplateDraft, begun with the
// head) and closing the root. Once the request is answered the row writes
// the draft in one checked write: a file that cannot be written leaves the
// template that was there whole, and the operator is told the file and the
// reason. Every path handed out lies directly in the template folder.
class TemplateWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TemplateWidget(QWidget *parent = nullptr);
    ~TemplateWidget() override;

    // The panel's test type code; the list is not refilled (call
    // updateTemplateList).
    void setExperimentType(int experimentType);
    // Refills the list with the type's templates, sorted by name within each
    // pattern, and selects `name` (none when empty).
    void updateTemplateList(QString name);

    // Where the date of a new file name comes from (today by default).
    void setDateSource(std::function<QDate()> today);

    // Whether "Открыть" and "Очистить" are offered (not while the panel runs
    // its programme: nothing would be loaded or cleared). Saving and removing
    // stay offered.
    void setLoadingOffered(bool offered);

signals:
    void clearTemplateRequested();
    void openTemplateRequested(QString templateName);
    void saveTemplateRequested(QString templateName);
    void saveTemplateAsRequested(QString templateName);

public slots:
    void clearTemplate();
    void openTemplate();
    void saveTemplate();
    void saveTemplateAs();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_templateSelector_currentIndexChanged(int index);
    void on_btnRemoveTemplate_clicked();

private:
    QString selectedPath() const;
    // "Открыть" is offered while loading is and a template is chosen.
    void offerOpen(bool chosen);
    // Reads the folder again, keeping the chosen template while it is there.
    void rereadList();
    // The head of a template file of the current type.
    QByteArray head(bool overwriting) const;
    // Saves the file at `path`: its draft begun with the head, `request`
    // emitted for the panel to fill it, then written; false (told) when it
    // was not.
    bool write(const QString &path, bool overwriting, void (TemplateWidget::*request)(QString templateName));

    std::unique_ptr<Ui::TemplateWidget> m_ui;
    int m_experimentType = 0;
    bool m_loadingOffered = true;
    std::function<QDate()> m_today;
};
