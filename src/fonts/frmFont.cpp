#include "fonts/frmFont.h"

#include "platform/fonts.h"
#include "platform/geometry.h"
#include "platform/richtextbox.h"

#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <optional>

namespace {

constexpr int kInnerWidth = 7275;
constexpr int kInnerHeight = 5880;

template <class W>
W *place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(platform::twipsRect(left, top, width, height, parent));
    return widget;
}

// The single selected item's text, or nothing while the list has no selection.
std::optional<QString> selectedText(const QListWidget *list)
{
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
    faces.reserve(screenFonts.size());
    for (const QString &name : screenFonts) {
        if (!name.startsWith(u'@'))
            faces << name;
    }
    return faces;
}

} // namespace fonts

frmFont::frmFont(platform::WindowRuntime &runtime) : Form(runtime)
{
    setWindowTitle(QStringLiteral("FontChenge"));

    QMenuBar *bar = menuBar();
    // Commands sit on the menu bar itself; a desktop's global menu would export only the
    // drop-downs and lose them.
    bar->setNativeMenuBar(false);
    bar->setObjectName(QStringLiteral("menuBar"));
    mnuModoru = bar->addAction(QStringLiteral("日記へ戻る"));
    mnuModoru->setObjectName(QStringLiteral("mnuModoru"));

    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("innerArea"));
    setCentralWidget(inner);

    // Created in tab order.
    List1 = place<QListWidget>(inner, "List1", 240, 600, 2295, 5100);
    Label1 = place<QLabel>(inner, "Label1", 240, 240, 2175, 255);
    Label1->setText(QStringLiteral("フォント名を選んでください"));
    List2 = place<QListWidget>(inner, "List2", 3720, 600, 615, 3180);
    platform::setFontPointSize(List2, platform::kGothic, 12);
    List2->addItems({QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"),
                     QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"),
                     QStringLiteral("16"), QStringLiteral("18"), QStringLiteral("20"),
                     QStringLiteral("24")});
    Label2 = place<QLabel>(inner, "Label2", 3720, 240, 1935, 375);
    Label2->setText(QStringLiteral("サイズを選んでください"));
    Label3 = place<QLabel>(inner, "Label3", 2760, 4080, 4095, 1335);
    Label3->setText(QStringLiteral("フォントの見本です"));
    Command1 = place<QPushButton>(inner, "Command1", 4920, 3240, 855, 495);
    Command1->setText(QStringLiteral("OK"));

    for (QListWidget *list : {List1, List2}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
    }
    setTabOrder(List1, List2);
    setTabOrder(List2, Command1);

    wireHandlers();

    const QSize size = platform::twipsSize(kInnerWidth, kInnerHeight, this);
    resize(size.width(), size.height() + bar->heightForWidth(size.width()));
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
    QFont sample = Label3->font();
    sample.setFamily(*face);
    Label3->setFont(sample);
    if (m_editor)
        m_editor->setFontFace(*face);
}

void frmFont::List2_Click()
{
    const std::optional<QString> text = selectedText(List2);
    if (!text)
        return;
    bool ok = false;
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
