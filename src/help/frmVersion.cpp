#include "help/frmVersion.h"

frmVersion::frmVersion(platform::WindowRuntime &runtime) : Form(runtime) {}
