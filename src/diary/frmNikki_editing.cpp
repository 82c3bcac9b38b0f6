#include "diary/frmNikki.h"

void frmNikki::mnuCopy_Click() {}
void frmNikki::mnuCut_Click() {}
void frmNikki::mnuPast_Click() {}
void frmNikki::mnuColor_Click() {}
void frmNikki::mnuWhite_Click() {}
void frmNikki::mnuSilver_Click() {}
void frmNikki::mnuYellow_Click() {}
void frmNikki::mnuBrown_Click() {}
void frmNikki::mnuFontChenge_Click() {}
void frmNikki::mnuKareSel_Click() {}
void frmNikki::mnuHowto_Click() {}
void frmNikki::mnuVersion_Click() {}
void frmNikki::setBackground(QRgb) {}
