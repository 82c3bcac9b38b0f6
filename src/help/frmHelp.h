#pragma once

#include "platform/form.h"

#include <QMainWindow>

class frmHelp : public platform::Form<QMainWindow>
{
    Q_OBJECT

public:
    explicit frmHelp(platform::WindowRuntime &runtime);
};
