#pragma once

#include "platform/form.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The first-run window: the user chooses the diary's password, typed twice, or none at all.
// Shown modally by start-up while no password is stored.
class frmFirst : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmFirst(platform::WindowRuntime &runtime);

    QGroupBox *Frame1 = nullptr;
    QLabel *lblPas1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *cmdOk1 = nullptr;
    QLabel *lblPas2 = nullptr;
    QLineEdit *Text2 = nullptr;
    QPushButton *cmdOk2 = nullptr;
    QLabel *lblReinput = nullptr;
    QPushButton *cmdEnd = nullptr;
    QGroupBox *Frame2 = nullptr;
    QPlainTextEdit *Text3 = nullptr;

    void Form_Load();
    void cmdOk1_Click();
    void cmdOk2_Click();
    void cmdEnd_Click();
    // Return true to swallow the key.
    bool Text1_KeyPress(int keyAscii);
    bool Text2_KeyPress(int keyAscii);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void backToFirstStage(const QString &message);
    void showReinput(const QString &message, const QString &detail = {});
};
