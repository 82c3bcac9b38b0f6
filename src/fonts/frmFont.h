#pragma once

#include "platform/form.h"

#include <QMainWindow>

class frmFont : public platform::Form<QMainWindow>
{
    Q_OBJECT

public:
    explicit frmFont(platform::WindowRuntime &runtime);
};
