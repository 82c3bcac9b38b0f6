#pragma once

#include <QtGlobal>

class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QString;
class QWidget;

// Control set-up shared by the two password windows.
namespace password {

// Masks every typed character with "*" and keeps the input method (and with it any conversion
// window or prediction that would show the text) away.
void makePasswordBox(QLineEdit *box);

// The typing font of a password box: the gothic face at `points`, with the usual fallback for
// characters the face lacks (its window shows its own captions in the face alone).
void setPasswordBoxFont(QLineEdit *box, qreal points);

// Paints the frame's caption in red (&H000000FF); the frame's line and every control inside
// keep their usual colours.
void makeRedCaption(QGroupBox *frame);

// A button that is never a default button: Enter belongs to the text boxes' own handlers,
// and no button may take it as well.
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption);

// A multi-line notice box on light yellow, in which Tab moves on rather than being typed.
void makeNoticeBox(QPlainTextEdit *box);

// The character code a KeyPress handler receives: 13 for Return and keypad Enter, the typed
// character otherwise, 0 for keys that type nothing.
int keyAscii(const QKeyEvent *event);

} // namespace password
