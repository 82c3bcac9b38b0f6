#include "password/frmFirst.h"

frmFirst::frmFirst(platform::WindowRuntime &runtime) : Form(runtime) {}
