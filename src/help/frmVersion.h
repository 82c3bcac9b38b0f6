#pragma once

#include "platform/form.h"

#include <QWidget>

class frmVersion : public platform::Form<QWidget>
{
    Q_OBJECT

public:
    explicit frmVersion(platform::WindowRuntime &runtime);
};
