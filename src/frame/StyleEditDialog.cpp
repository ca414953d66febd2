#include "StyleEditDialog.h"

#include "Resources.h"
#include "ui_StyleEditDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QStyle>
#include <QTimer>

namespace {

// How long one turn of the event loop spends on hidden widgets.
constexpr int HiddenSliceMs = 30;

// Restyles every polished widget of every window once for a new application
// sheet: the visible ones at once, the hidden ones (the pages of the tabs not
// in front, dialogs and menus not open) a slice at a time on the turns of the
// event loop that follow, and any of them that is shown before its turn comes
// as it is shown. Parents are restyled before their children, since a child
// inherits the font and palette its parent's rules set. A new sheet applied
// before the pass ends starts a pass of its own in place of this one.
class Restyle : public QObject
{
public:
    static void start()
    {
        cancel();
        auto *pass = new Restyle;
        for (QWidget *window : QApplication::topLevelWidgets())
            pass->walk(window);
        if (pass->m_hidden.isEmpty()) {
            delete pass;
            return;
        }
        s_current = pass;
        pass->m_slices.start(0);
    }

    static void cancel() { delete s_current.data(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            restyleShown();
        return false;
    }

private:
    Restyle() : QObject(qApp) { connect(&m_slices, &QTimer::timeout, this, &Restyle::slice); }

    // As Qt does when it swaps the application's style: only polished
    // widgets; the others take the sheet in force when they are polished.
    static void restyle(QWidget *widget)
    {
        if (!widget->testAttribute(Qt::WA_WState_Polished))
            return;
        widget->style()->polish(widget);
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &change);
    }

    // A window's own widgets; its child windows (the editor's dialog is one
    // of the main window's) are reached as top-level widgets.
    template <typename Visit>
    static void forEachChild(QWidget *widget, Visit visit)
    {
        const QObjectList children = widget->children();
        for (QObject *child : children) {
            auto *childWidget = qobject_cast<QWidget *>(child);
            if (childWidget && !childWidget->isWindow())
                visit(childWidget);
        }
    }

    void walk(QWidget *widget)
    {
        if (!widget->isVisible()) {
            // The top of a hidden branch: its parent is shown, or it is a
            // window. The branch can be seen again only when it is shown.
            widget->installEventFilter(this);
            gather(widget);
            return;
        }
        restyle(widget);
        forEachChild(widget, [this](QWidget *child) { walk(child); });
    }

    void gather(QWidget *widget)
    {
        m_hidden.append(widget);
        forEachChild(widget, [this](QWidget *child) { gather(child); });
    }

    void restyleShown()
    {
        for (int at = m_next; at < m_hidden.size(); ++at) {
            QPointer<QWidget> &widget = m_hidden[at];
            if (widget && widget->isVisible()) {
                restyle(widget);
                widget = nullptr;
            }
        }
    }

    void slice()
    {
        restyleShown();
        QElapsedTimer clock;
        clock.start();
        while (m_next < m_hidden.size() && !clock.hasExpired(HiddenSliceMs)) {
            if (QWidget *widget = m_hidden.at(m_next++))
                restyle(widget);
        }
        if (m_next == m_hidden.size()) {
            m_slices.stop();
            deleteLater();
        }
    }

    QTimer m_slices;
    QVector<QPointer<QWidget>> m_hidden;
    int m_next = 0;
    static QPointer<Restyle> s_current;
};

QPointer<Restyle> Restyle::s_current;

void applyApplicationSheet(const QString &sheet)
{
    const QString inForce = qApp->styleSheet();
    // Setting a sheet restyles every widget of every window, even when it is
    // the one in force.
    if (sheet == inForce)
        return;
    Restyle::cancel();
    // Without a sheet in force, or with none to follow, Qt swaps the
    // application's style and restyles each polished widget once.
    if (sheet.isEmpty() || inForce.isEmpty()) {
        qApp->setStyleSheet(sheet);
        return;
    }
    // When one sheet replaces another, Qt restyles every widget whose rules
    // it has matched, each once for every such ancestor as well, all at once.
    // Forgetting those rules first leaves it none to restyle; the pass then
    // restyles each widget once, the hidden ones a slice at a time.
    QStyle *style = qApp->style();
    style->unpolish(qApp);
    qApp->setStyleSheet(sheet);
    style->polish(qApp);
    Restyle::start();
}

} // namespace

StyleEditDialog::StyleEditDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::StyleEditDialog)
{
    m_ui->setupUi(this);
    connect(m_ui->btnReload, &QPushButton::clicked, this, &StyleEditDialog::reloadStyles);
    connect(m_ui->btnApply, &QPushButton::clicked, this, &StyleEditDialog::applyStyles);
    reloadStyles();
    // Puts the compiled-in sheet back into force after an edit; with it in
    // force, as after the start, opening changes nothing.
    applyStyles();
}

StyleEditDialog::~StyleEditDialog() = default;

void StyleEditDialog::reloadStyles()
{
    m_ui->editStyleEdit->setPlainText(Resources::styleSheet());
}

void StyleEditDialog::applyStyles()
{
    applyApplicationSheet(m_ui->editStyleEdit->toPlainText());
}
