#pragma once

#include "platform/form.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The product title, version, date and credit over a picture; "戻る" closes it.
class frmVersion : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmVersion(platform::WindowRuntime &runtime);

    QFrame *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *cmdVerNext = nullptr;

    void cmdVerNext_Click();
};
