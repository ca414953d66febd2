#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AboutDialog;
}

// The program's name and version and the plugin modules in the "plugins"
// folder beside the executable, each with the version line it reports.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent);
    ~AboutDialog() override;

    // The second column of the plugin table for one file. Only a library
    // whose metadata names one of the two known interfaces is loaded; any
    // other file's code is never run.
    static QString pluginInfo(const QString &filePath);

private:
    void fillPluginTable();
    void fitToContent();

    std::unique_ptr<Ui::AboutDialog> m_ui;
};
