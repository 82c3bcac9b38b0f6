/*
 * Builds the font chooser and applies each choice at once to a sample label and, when an editor is
 * set, to that editor. The constructor lays out the controls and connects them; Form_Load then
 * fills the face list from the screen fonts and clears both selections, so nothing is applied
 * until the user picks a row. Each selection change reads the selected row: the face list changes
 * only the family and the size list only the point size, both on the label's current font, so the
 * sample shows both choices together. OK and the menu command both just unload the window.
 */
#include "fonts/frmFont.h"

#include "platform/designer.h"
#include "platform/fonts.h"
#include "platform/richtextbox.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <optional>

namespace {

// The single selected item's text, or nothing while the list has no selection.
std::optional<QString> selectedText(const QListWidget *list)
{
    // Only the first selected item is read; an empty selection, as after Form_Load clears the
    // lists, gives nullopt, so the handlers do nothing.
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first()->text();
}

} // namespace

namespace fonts {

QStringList choosableFaces(const QStringList &screenFonts)
{
    QStringList faces;
    // The result holds at most every given name, so the full size is reserved up front.
    faces.reserve(screenFonts.size());
    // Order is kept: {"Gothic", "@Gothic", "Mincho"} gives {"Gothic", "Mincho"}.
    for (const QString &name : screenFonts) {
        if (!name.startsWith(u'@'))
            faces << name;
    }
    return faces;
}

} // namespace fonts

frmFont::frmFont(platform::WindowRuntime &runtime) : Form(runtime)
{
    namespace design = platform::design;
    design::window(this, QStringLiteral("FontChenge"));
    mnuModoru =
        design::menuCommand(this, QStringLiteral("mnuModoru"), QStringLiteral("日記へ戻る"));
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("innerArea"));
    setCentralWidget(inner);

    // Made in tab order.
    List1 = design::listBox(inner, {QStringLiteral("List1"), {240, 600, 2295, 5100}});
    Label1 = design::label(inner, {QStringLiteral("Label1"),
                                   {240, 240, 2175, 255},
                                   QStringLiteral("フォント名を選んでください")});
    List2 = design::listBox(
        inner,
        {QStringLiteral("List2"), {3720, 600, 615, 3180}, {}, design::font(platform::kGothic, 12)});
    Label2 = design::label(inner, {QStringLiteral("Label2"),
                                   {3720, 240, 1935, 375},
                                   QStringLiteral("サイズを選んでください")});
    Label3 = design::label(
        inner,
        {QStringLiteral("Label3"), {2760, 4080, 4095, 1335}, QStringLiteral("フォントの見本です")});
    Command1 = design::button(
        inner, {QStringLiteral("Command1"), {4920, 3240, 855, 495}, QStringLiteral("OK")});
    design::tabOrder({List1, List2, Command1});
    Label1->setBuddy(List1);
    Label2->setBuddy(List2);
    List1->setAccessibleName(Label1->text());
    List2->setAccessibleName(Label2->text());
    Label3->setAccessibleDescription(QStringLiteral("フォントの見本"));
    // The sizes are stored as text and parsed back by List2_Click, so a row added here must read
    // as a positive number or choosing it does nothing.
    List2->addItems({QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"),
                     QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"),
                     QStringLiteral("16"), QStringLiteral("18"), QStringLiteral("20"),
                     QStringLiteral("24")});

    // The handlers are connected before Form_Load clears the selections; the change signals that
    // clearing fires find nothing selected and apply nothing.
    wireHandlers();
    design::resizeInner(this, 7275, 5880);
}

void frmFont::wireHandlers()
{
    // A list's Click is any change of its selection, by mouse or by keyboard. Merely giving a
    // list the focus moves no selection, so it applies nothing.
    connect(List1, &QListWidget::itemSelectionChanged, this, &frmFont::List1_Click);
    connect(List2, &QListWidget::itemSelectionChanged, this, &frmFont::List2_Click);
    connect(Command1, &QPushButton::clicked, this, &frmFont::Command1_Click);
    connect(mnuModoru, &QAction::triggered, this, &frmFont::mnuModoru_Click);
}

void frmFont::Form_Load()
{
    // The face list is filled at load time, not in the constructor, from whatever fonts the
    // environment reports then.
    List1->addItems(fonts::choosableFaces(env().screenFonts()));
    // Going through the view's own setCurrentIndex marks the empty current item as chosen, so
    // focusing a list later does not make its first row current on its own.
    for (QListWidget *list : {List1, List2}) {
        list->clearSelection();
        list->setCurrentIndex(QModelIndex());
    }
}

void frmFont::List1_Click()
{
    const std::optional<QString> face = selectedText(List1);
    if (!face)
        return;
    // Starting from the label's own font keeps the size already chosen while the family changes.
    QFont sample = Label3->font();
    sample.setFamily(*face);
    Label3->setFont(sample);
    // The guarded pointer is null when no editor was set or it has been destroyed; then only the
    // sample changes.
    if (m_editor)
        m_editor->setFontFace(*face);
}

void frmFont::List2_Click()
{
    const std::optional<QString> text = selectedText(List2);
    if (!text)
        return;
    bool ok = false;
    // A row such as "10.5" would also parse; text that is not a number, or zero or less, is
    // ignored.
    const qreal points = text->toDouble(&ok);
    if (!ok || points <= 0)
        return;
    QFont sample = Label3->font();
    sample.setPointSizeF(points);
    Label3->setFont(sample);
    if (m_editor)
        m_editor->setFontSize(points);
}

void frmFont::Command1_Click()
{
    // Nothing is confirmed or undone here, because every choice has already been applied.
    platform::WindowRuntime::unload(this);
}

void frmFont::mnuModoru_Click()
{
    platform::WindowRuntime::unload(this);
}

void frmFont::queryUnload(QCloseEvent *)
{
    Form_Unload();
}

void frmFont::Form_Unload() {}
