#include "help/frmHelp.h"

#include "platform/appfolder.h"
#include "platform/designer.h"
#include "platform/fonts.h"
#include "platform/richtextbox.h"
#include "platform/textcodec.h"

#include <QEvent>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

frmHelp::frmHelp(platform::WindowRuntime &runtime) : Form(runtime)
{
    namespace design = platform::design;
    // The grey lies under the text box, which hides it; the menu bar keeps its usual colours.
    design::window(this, u"Help"_s, {.background = QColor(192, 192, 192)});
    mnuModoru = design::menuCommand(this, u"mnuModoru"_s, u"日記へ戻る"_s);
    m_inner = new QWidget(this);
    m_inner->setObjectName(u"innerArea"_s);
    setCentralWidget(m_inner);

    Text1 = design::multiLineTextBox(
        m_inner,
        {u"Text1"_s,
         {120, 0, 9495, 6375},
         {},
         {.family = platform::kGothic, .points = 12, .background = QColor(224, 224, 224)}});
    // A vertical scroll bar only: long lines wrap at the box's width.
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setAccessibleName(u"使い方"_s);

    connect(mnuModoru, &QAction::triggered, this, &frmHelp::mnuModoru_Click);
    m_inner->installEventFilter(this);
    design::resizeInner(this, 9750, 6495);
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
