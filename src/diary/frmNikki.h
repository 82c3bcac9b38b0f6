#pragma once

#include "diary/session.h"
#include "platform/form.h"

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

namespace platform {
class CommonDialog;
class EndSignals;
class RichTextBox;
class TextReader;
} // namespace platform
namespace shell {
class InstanceServer;
}
namespace storage {
class FolderLock;
}

// The main window: the diary editor, today's date in the status bar, every command in the
// menu bar. The program starts with it and ends with it.
class frmNikki : public platform::Form<QMainWindow>
{
    Q_OBJECT

public:
    explicit frmNikki(platform::WindowRuntime &runtime);
    ~frmNikki() override;

    // Controls, reached by other windows by these names.
    platform::RichTextBox *RichTextBox1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    platform::CommonDialog *CommonDialog1 = nullptr;

    QMenu *mnuFail = nullptr;
    QAction *mnuOpen = nullptr;
    QAction *mnuOtheropen = nullptr;
    QAction *Sep4 = nullptr;
    QAction *mnuReSave = nullptr;
    QAction *mnuSep2 = nullptr;
    QAction *mnuClose = nullptr;
    QAction *mnuSep1 = nullptr;
    QAction *mnuEnd = nullptr;
    QAction *mnuDaialy = nullptr;
    QAction *mnuFailSave = nullptr;
    QMenu *mnuKarend = nullptr;
    QAction *mnuKareSel = nullptr;
    QMenu *mnuEdit = nullptr;
    QAction *mnuCopy = nullptr;
    QAction *mnuCut = nullptr;
    QAction *mnuPast = nullptr;
    QMenu *mnuFont = nullptr;
    QAction *mnuFontChenge = nullptr;
    QAction *mnuColor = nullptr;
    QMenu *mnuBack = nullptr;
    QAction *mnuWhite = nullptr;
    QAction *mnuSilver = nullptr;
    QAction *mnuYellow = nullptr;
    QAction *mnuBrown = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *mnuHowto = nullptr;
    QAction *mnuSep3 = nullptr;
    QAction *mnuVersion = nullptr;

    // The one line the status bar shows.
    QString statusText() const;

    // How long typing must pause before the recovery copy is written; how far the copy may
    // fall behind typing that never pauses; how soon a copy that failed is tried again.
    static int recoveryPauseMs;
    static int recoveryMaxDelayMs;
    static int recoveryRetryMs;
    // Above this size the user is asked before a file is shown.
    static qint64 largeMonthBytes;
    // Writes the recovery copy now if the editor holds text the copy on disk lacks, and
    // returns once it is on disk.
    void flushRecoveryCopy();
    // The document's life-cycle: the bound file, the unsaved state, the recovery copy.
    diary::Session &session() { return *m_session; }

    void Form_Load();
    void Form_Resize();
    void Form_Unload();

    // Diary commands.
    void mnuDaialy_Click();
    void mnuFailSave_Click();
    void mnuOpen_Click();
    void mnuOtheropen_Click();
    void mnuReSave_Click();
    void mnuClose_Click();
    void mnuEnd_Click();

    // Editing and appearance commands.
    void mnuCopy_Click();
    void mnuCut_Click();
    void mnuPast_Click();
    void mnuColor_Click();
    void mnuWhite_Click();
    void mnuSilver_Click();
    void mnuYellow_Click();
    void mnuBrown_Click();
    void mnuFontChenge_Click();
    void mnuKareSel_Click();
    void mnuHowto_Click();
    void mnuVersion_Click();

protected:
    void queryUnload(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The diary menu items after each command, as one table: see applyMenus().
    enum class After
    {
        StartUp,
        Write,           // 日記を書く
        Save,            // 日記を保存
        ThisMonthShown,  // 今月の日記を表示, file shown
        ThisMonthAbsent, // 今月の日記を表示, no file yet
        OtherShown,      // 他の月の日記を表示, file shown
        Overwrite,       // 日記を上書き保存
        Restart,         // 初期画面に戻る
    };
    void applyMenus(After after);
    // Runs a handler from the event loop; an exception becomes a message (platform/guard.h).
    void guarded(const std::function<void()> &handler);
    void lockFolder();
    void bringForward();
    void releaseFolder();

    void buildMenus();
    void wireHandlers();
    void dockStatusBar();
    void setBackground(QRgb bgr);
    // Reads a month file whole into the editor, the caret at `caret`, and binds it as the
    // current file. When it cannot, nothing changes; a file that does not exist is passed over
    // silently, any other failure is told.
    enum class Shown
    {
        Yes,
        Missing,
        Failed,
    };
    Shown showFile(const QString &path, int caret);

    // The recovery copy, for the session: what the editor holds, read when it is due.
    diary::EditorSnapshot snapshotOf(QString text) const;
    diary::Session::ReadEditor readEditor() const;
    void writeRecoveryCopy(bool urgent);
    void tellCopyFailed(const storage::FileError &error);
    void restoreUnsavedText();
    // SIGTERM, SIGHUP: the copy goes to disk and the program ends, as with 終了.
    void endOnRequest();
    std::unique_ptr<storage::FolderLock> m_folderLock;
    std::unique_ptr<shell::InstanceServer> m_instanceServer;
    diary::Session *m_session = nullptr;
    // Typing before start-up is done is none of the user's diary.
    std::optional<diary::Session::CommandEdit> m_loading;
    platform::TextReader *m_reader = nullptr; // reads long texts for the copy in slices
    platform::EndSignals *m_endSignals = nullptr;

    QWidget *m_inner = nullptr; // the inner area below the menu bar
    QLabel *m_statusLabel = nullptr;

    // The window's text fields, empty until a command fills them; the current file path is
    // the session's.
    QString m_textBuffer;
    QString m_storedPasswordLine;
    QString m_dateHeading;
};
