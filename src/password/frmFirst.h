#pragma once

#include "platform/form.h"

#include <QWidget>

class frmFirst : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmFirst(platform::WindowRuntime &runtime);
};
