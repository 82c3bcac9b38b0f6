#include "help/frmHelp.h"

#include "platform/appfolder.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "platform/richtextbox.h"
#include "platform/textfile.h"

#include <QEvent>
#include <QMenuBar>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

constexpr int kInnerWidth = 9750;
constexpr int kInnerHeight = 6495;

void setBackground(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

frmHelp::frmHelp(platform::WindowRuntime &runtime) : Form(runtime)
{
    setWindowTitle(u"Help"_s);
    setBackground(this, QPalette::Window, QColor(192, 192, 192));
    setAutoFillBackground(true);

    QMenuBar *bar = menuBar();
    // Commands sit on the menu bar itself; a desktop's global menu would export only the
    // drop-downs and lose them.
    bar->setNativeMenuBar(false);
    bar->setObjectName(u"menuBar"_s);
    mnuModoru = bar->addAction(u"日記へ戻る"_s);
    mnuModoru->setObjectName(u"mnuModoru"_s);
    connect(mnuModoru, &QAction::triggered, this, &frmHelp::mnuModoru_Click);

    m_inner = new QWidget(this);
    m_inner->setObjectName(u"innerArea"_s);
    setCentralWidget(m_inner);

    Text1 = new QPlainTextEdit(m_inner);
    Text1->setObjectName(u"Text1"_s);
    Text1->setGeometry(platform::twipsRect(120, 0, 9495, 6375, this));
    // A vertical scroll bar only: long lines wrap at the box's width.
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setBackground(Text1, QPalette::Base, QColor(224, 224, 224));
    QFont font(platform::kGothic);
    font.setPointSizeF(12);
    font.setWeight(QFont::Normal);
    Text1->setFont(font);

    m_inner->installEventFilter(this);

    const QSize inner = platform::twipsSize(kInnerWidth, kInnerHeight, this);
    resize(inner.width(), inner.height() + bar->heightForWidth(inner.width()));
}

void frmHelp::Form_Load()
{
    const QString path = platform::MyPath(env()) + u"Help.txt"_s;
    const std::optional<QString> text = platform::readTextFile(path);
    if (!text) {
        env().message(u"Help.txtファイルがありません。"_s);
        return;
    }
    // The file's lines end in CR LF; the box breaks lines at LF only.
    Text1->setPlainText(platform::RichTextBox::withLf(*text));
}

bool frmHelp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_inner && event->type() == QEvent::Resize)
        Form_Resize();
    return Form::eventFilter(watched, event);
}

void frmHelp::Form_Resize()
{
    // In pixels, not twips: a rounding step could leave a strip of the window uncovered.
    Text1->setGeometry(m_inner->rect());
}

void frmHelp::mnuModoru_Click()
{
    platform::WindowRuntime::unload(this);
}
