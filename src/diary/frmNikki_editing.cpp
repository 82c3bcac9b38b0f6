#include "calendar/frmCarender.h"
#include "diary/frmNikki.h"
#include "fonts/frmFont.h"
#include "help/frmHelp.h"
#include "help/frmVersion.h"
#include "platform/commondialog.h"
#include "platform/richtextbox.h"

namespace {

// The four background commands, as &H00BBGGRR values: low byte red.
constexpr QRgb kWhite = 0x00FFFFFF;
constexpr QRgb kSilver = 0x00E0E0E0;
constexpr QRgb kYellow = 0x00C0FFFF;
constexpr QRgb kBrown = 0x00C0E0FF;

} // namespace

void frmNikki::mnuCopy_Click()
{
    // Replacing the clipboard's content empties it first, so copying nothing leaves it empty.
    env().setClipboardText(RichTextBox1->selectedPlainText());
}

void frmNikki::mnuCut_Click()
{
    // A selection that never reached the clipboard stays where it is rather than being lost.
    if (!env().setClipboardText(RichTextBox1->selectedPlainText()))
        return;
    if (RichTextBox1->textCursor().hasSelection())
        RichTextBox1->replaceSelection(QString());
}

void frmNikki::mnuPast_Click()
{
    const std::optional<QString> text = env().clipboardText();
    if (!text)
        return;
    if (text->isEmpty() && !RichTextBox1->textCursor().hasSelection())
        return;
    RichTextBox1->replaceSelection(*text);
}

void frmNikki::mnuColor_Click()
{
    if (!CommonDialog1->showColor())
        return;
    // Colours are whole RGB values: whatever alpha the dialog reports is dropped. Colours are
    // never saved, so colouring leaves the text as saved as it was.
    const diary::Session::CommandEdit byCommand(*m_session);
    RichTextBox1->setSelectionColor(QColor::fromRgb(CommonDialog1->color.rgb()));
}

void frmNikki::mnuWhite_Click()
{
    setBackground(kWhite);
}

void frmNikki::mnuSilver_Click()
{
    setBackground(kSilver);
}

void frmNikki::mnuYellow_Click()
{
    setBackground(kYellow);
}

void frmNikki::mnuBrown_Click()
{
    setBackground(kBrown);
}

void frmNikki::setBackground(QRgb bgr)
{
    RichTextBox1->setBackgroundColor(
        QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)));
}

void frmNikki::mnuFontChenge_Click()
{
    // Opening an open chooser only brings it to the front; it keeps working on this editor.
    runtime().showModeless<frmFont>()->setEditor(RichTextBox1);
}

void frmNikki::mnuKareSel_Click()
{
    runtime().showModeless<frmCarender>();
}

void frmNikki::mnuHowto_Click()
{
    // The help window itself reports a missing help file; anything else that goes wrong is
    // told by the handlers' guard.
    runtime().showModeless<frmHelp>();
}

void frmNikki::mnuVersion_Click()
{
    runtime().showModeless<frmVersion>();
}
