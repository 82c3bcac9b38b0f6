#pragma once

#include "platform/form.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

namespace platform {
class CommonDialog;
class RichTextBox;
} // namespace platform

// The main window: the diary editor, today's date in the status bar, every command in the
// menu bar. The program starts with it and ends with it.
class frmNikki : public platform::Form<QMainWindow>
{
    Q_OBJECT

public:
    explicit frmNikki(platform::WindowRuntime &runtime);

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
    void buildMenus();
    void wireHandlers();
    void dockStatusBar();
    void setBackground(QRgb bgr);
    // Reads a month file whole into the editor; false, with the editor untouched, when the
    // file cannot be read.
    bool showFile(const QString &path);

    QWidget *m_inner = nullptr; // the inner area below the menu bar
    QLabel *m_statusLabel = nullptr;

    // The window's four text fields, empty until a command fills them.
    QString m_currentFilePath;
    QString m_textBuffer;
    QString m_storedPasswordLine;
    QString m_dateHeading;
};
