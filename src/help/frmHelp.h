#pragma once

#include "platform/form.h"

#include <QMainWindow>

class QAction;
class QPlainTextEdit;

// Shows "Help.txt" from the application folder, read afresh each time the window is loaded.
// The user may edit the shown text; nothing is written back.
class frmHelp : public platform::Form<QMainWindow>
{
    Q_OBJECT

public:
    explicit frmHelp(platform::WindowRuntime &runtime);

    QPlainTextEdit *Text1 = nullptr;
    QAction *mnuModoru = nullptr;

    void Form_Load();
    void Form_Resize();
    void mnuModoru_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_inner = nullptr; // the client area below the menu bar
};
