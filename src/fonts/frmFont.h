#pragma once

#include "platform/form.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QAction;
class QLabel;
class QListWidget;
class QPushButton;

namespace platform {
class RichTextBox;
}

// The font chooser: a choice in either list sets the main window's editor font at once, for
// its whole text. Nothing to confirm and nothing to undo; OK only closes the window.
class frmFont : public platform::Form<QMainWindow>
{
    Q_OBJECT

public:
    explicit frmFont(platform::WindowRuntime &runtime);

    QAction *mnuModoru = nullptr;
    QListWidget *List1 = nullptr;
    QLabel *Label1 = nullptr;
    QListWidget *List2 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *Command1 = nullptr;

    // The editor whose font the lists set; the chooser works alone without one.
    void setEditor(platform::RichTextBox *editor) { m_editor = editor; }

    void Form_Load();
    void List1_Click();
    void List2_Click();
    void Command1_Click();
    void mnuModoru_Click();
    void Form_Unload();

protected:
    void queryUnload(QCloseEvent *event) override;

private:
    void wireHandlers();

    QPointer<platform::RichTextBox> m_editor;
};

namespace fonts {

// The font families a user may choose, in the order given: vertical-writing variants, whose
// names begin with "@", are left out.
QStringList choosableFaces(const QStringList &screenFonts);

} // namespace fonts
