#pragma once

#include "platform/form.h"

#include <QWidget>

class frmCarender : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmCarender(platform::WindowRuntime &runtime);
};
