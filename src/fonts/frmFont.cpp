#include "fonts/frmFont.h"

frmFont::frmFont(platform::WindowRuntime &runtime) : Form(runtime) {}
