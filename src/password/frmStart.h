#pragma once

#include "platform/form.h"

#include <QWidget>

class frmStart : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmStart(platform::WindowRuntime &runtime);
};
