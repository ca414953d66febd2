#pragma once

// The editors of the one-row tables: the constant-rate loading program and
// the whole-test deformation and pressure limits. None owns its model.

#include <QWidget>

class KinematicLoadingModel;
class KinematicPressurisedLoadingModel;
class MaxDeformModel;
class MaxPressureModel;
class QAbstractItemModel;
class QTableView;
class Ui_KinematicLoadingModelEditor;
class Ui_MaxDeformModelEditor;
class Ui_MaxPressureModelEditor;

class KinematicLoadingModelEditor : public QWidget
{
    Q_OBJECT
public:
    explicit KinematicLoadingModelEditor(QWidget *parent = nullptr);
    ~KinematicLoadingModelEditor() override;

    void setModel(KinematicLoadingModel *model);
    void setModel(KinematicPressurisedLoadingModel *model);
    void setModel(QAbstractItemModel *model);

    QTableView *view() const;

protected:
    // The table is as high as its heading and row, leaving no empty rows.
    void showEvent(QShowEvent *event) override;

private:
    void fitHeight();

    Ui_KinematicLoadingModelEditor *ui;
    QAbstractItemModel *m_model = nullptr;
};

class MaxDeformModelEditor : public QWidget
{
    Q_OBJECT
public:
    explicit MaxDeformModelEditor(QWidget *parent = nullptr);
    ~MaxDeformModelEditor() override;

    void setModel(MaxDeformModel *model);
    void setModel(QAbstractItemModel *model);

    QTableView *view() const;

private:
    MaxDeformModel *m_model = nullptr;
    Ui_MaxDeformModelEditor *ui;
};

class MaxPressureModelEditor : public QWidget
{
    Q_OBJECT
public:
    explicit MaxPressureModelEditor(QWidget *parent = nullptr);
    ~MaxPressureModelEditor() override;

    void setModel(MaxPressureModel *model);
    void setModel(QAbstractItemModel *model);
    // Null before the first setModel.
    MaxPressureModel *model() const { return m_model; }

    QTableView *view() const;

private:
    MaxPressureModel *m_model = nullptr;
    Ui_MaxPressureModelEditor *ui;
};
