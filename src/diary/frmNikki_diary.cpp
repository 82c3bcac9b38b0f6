#include "diary/frmNikki.h"
#include "diary/monthfile.h"
#include "platform/appfolder.h"
#include "platform/commondialog.h"
#include "platform/environment.h"
#include "platform/richtextbox.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString kSaved = u"** ファイルに 保存されました。 **"_s;

// The wait cursor while a month file is read or written; a month may run to many megabytes.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// A save that did not happen must not look like one: no beep and no confirmation, but the
// reason, and the caller leaves the menus as they were so that the user can fix the cause
// and save again.
bool announceSave(platform::Environment &env, const std::optional<diary::SaveFailure> &failure)
{
    if (failure) {
        env.message(failure->message());
        return false;
    }
    env.beep();
    env.message(kSaved);
    return true;
}

// Past any text's end; the editor clamps it to the end without building the text to measure it.
constexpr int kEndOfText = std::numeric_limits<int>::max();

} // namespace

void frmNikki::mnuDaialy_Click()
{
    m_textBuffer = platform::dateHeading(env().today()) + u"\r\n"_s;
    RichTextBox1->setText(m_textBuffer);
    m_textBuffer.clear();
    RichTextBox1->setCaretPosition(kEndOfText);

    mnuFailSave->setEnabled(true);
    mnuReSave->setEnabled(false);
    mnuDaialy->setEnabled(false);
    mnuEdit->menuAction()->setEnabled(true);
}

void frmNikki::mnuFailSave_Click()
{
    m_currentFilePath = diary::monthFilePath(platform::MyPath(env()), env().today());
    std::optional<diary::SaveFailure> failure;
    {
        BusyCursor busy;
        failure = diary::appendMonthFile(m_currentFilePath, RichTextBox1->text());
    }
    if (!announceSave(env(), failure))
        return;

    mnuFailSave->setEnabled(false);
    mnuReSave->setEnabled(false);
    mnuDaialy->setEnabled(true);
    mnuOpen->setEnabled(true);
}

void frmNikki::mnuOpen_Click()
{
    mnuFailSave->setEnabled(false);
    mnuReSave->setEnabled(true);
    mnuEdit->menuAction()->setEnabled(true);

    m_currentFilePath = diary::monthFilePath(platform::MyPath(env()), env().today());
    // Nothing saved yet this month (or unreadable): the editor stays as it is, silently.
    if (!showFile(m_currentFilePath))
        return;
    RichTextBox1->setCaretPosition(kEndOfText);

    mnuReSave->setEnabled(true);
    mnuFailSave->setEnabled(false);
    mnuOpen->setEnabled(false);
    mnuDaialy->setEnabled(true);
}

bool frmNikki::showFile(const QString &path)
{
    BusyCursor busy;
    std::optional<QString> text = diary::readMonthFile(path);
    if (!text)
        return false;
    m_textBuffer = std::move(*text);
    RichTextBox1->setText(m_textBuffer);
    m_textBuffer.clear();
    return true;
}

void frmNikki::mnuOtheropen_Click()
{
    CommonDialog1->initialFolder = platform::MyPath(env());
    CommonDialog1->filter = u"日記ファイル(*.ntd)"_s;
    if (!CommonDialog1->showOpen())
        return;

    m_currentFilePath = CommonDialog1->fileName;
    // Replacing the text leaves the caret at the start, where the month's first entry is.
    if (!showFile(m_currentFilePath))
        return;

    mnuEdit->menuAction()->setEnabled(true);
    mnuOpen->setEnabled(true);
    mnuReSave->setEnabled(true);
    mnuFailSave->setEnabled(false);
}

void frmNikki::mnuReSave_Click()
{
    std::optional<diary::SaveFailure> failure;
    {
        BusyCursor busy;
        failure = diary::overwriteMonthFile(m_currentFilePath, RichTextBox1->text());
    }
    if (!announceSave(env(), failure))
        return;

    mnuOpen->setEnabled(true);
    mnuDaialy->setEnabled(true);
    mnuFailSave->setEnabled(false);
    mnuReSave->setEnabled(false);
}

void frmNikki::mnuClose_Click()
{
    RichTextBox1->setText(QString());
    // The status bar keeps the start-up date; only the editor moves on to today.
    m_dateHeading = platform::dateHeading(env().today());
    RichTextBox1->setText(m_dateHeading + u"\r\n"_s);
    RichTextBox1->setCaretPosition(kEndOfText);

    mnuOpen->setEnabled(true);
    mnuFailSave->setEnabled(true);
    mnuReSave->setEnabled(false);
    mnuDaialy->setEnabled(false);
}
