#include "diary/frmNikki.h"

void frmNikki::mnuDaialy_Click() {}
void frmNikki::mnuFailSave_Click() {}
void frmNikki::mnuOpen_Click() {}
void frmNikki::mnuOtheropen_Click() {}
void frmNikki::mnuReSave_Click() {}
void frmNikki::mnuClose_Click() {}
