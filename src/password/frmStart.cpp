#include "password/frmStart.h"

frmStart::frmStart(platform::WindowRuntime &runtime) : Form(runtime) {}
