#include "calendar/frmCarender.h"

frmCarender::frmCarender(platform::WindowRuntime &runtime) : Form(runtime) {}
