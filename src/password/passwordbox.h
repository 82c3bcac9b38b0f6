#pragma once

class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;

// Control set-up shared by the two password windows.
namespace password {

// Masks every typed character with "*" and keeps the input method (and with it any conversion
// window or prediction that would show the text) away.
void makePasswordBox(QLineEdit *box);

// A multi-line notice box on light yellow, in which Tab moves on rather than being typed.
void makeNoticeBox(QPlainTextEdit *box);

// The character code a KeyPress handler receives: 13 for Return and keypad Enter, the typed
// character otherwise, 0 for keys that type nothing.
int keyAscii(const QKeyEvent *event);

} // namespace password
