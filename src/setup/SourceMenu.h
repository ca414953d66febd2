#pragma once

#include <QWidget>

namespace Ui {
class SourceMenu;
}

// The choice of where a specimen comes from: 0 the specimen database, 1
// manual entry. The menu only reports the code; whoever shows it also
// deletes it on the signal.
class SourceMenu : public QWidget
{
    Q_OBJECT

public:
    explicit SourceMenu(QWidget *parent);
    ~SourceMenu() override;

signals:
    void sourceSelected(int source);

private:
    void onDatabaseWidgetCreated();
    void onDatabaseWidgetDestroyed();

    Ui::SourceMenu *ui;
};
