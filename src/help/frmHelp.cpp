#include "help/frmHelp.h"

frmHelp::frmHelp(platform::WindowRuntime &runtime) : Form(runtime) {}
