#pragma once

#include "platform/form.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The password entry window: the diary opens only after the stored password is typed.
// Shown modally by start-up while a password is stored.
class frmStart : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmStart(platform::WindowRuntime &runtime);

    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdCancel = nullptr;
    QPlainTextEdit *Text2 = nullptr;

    void Form_Load();
    void Text2_Change();
    void cmdOk_Click();
    void cmdCancel_Click();
    // Return true to swallow the key.
    bool Text1_KeyPress(int keyAscii);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Closing from the frame is キャンセル: it never lets the user past the password.
    void queryUnload(QCloseEvent *event) override;

private:
    void setLabel1(const QString &caption, const QString &detail = {});
    void refuse(const QString &message, const QString &detail = {});

    bool m_passed = false; // the right password was typed
    bool m_ending = false; // the program has been told to end
};
