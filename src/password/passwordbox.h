#pragma once

#include "platform/designer.h"

class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;

// Controls shared by the two password windows.
namespace password {

// A password text box: every typed character is masked with "*", and the input method (and
// with it any conversion window or prediction that would show the text) is kept away. Its
// typing font takes the usual fallback for characters the face lacks, although its window
// shows its own captions in the face alone.
QLineEdit *passwordBox(QWidget *container, const platform::design::Row &row);

// A multi-line notice, shown whole inside its box: Tab moves on rather than being typed.
QPlainTextEdit *noticeBox(QWidget *container, const platform::design::Row &row);

// The character code a KeyPress handler receives: 13 for Return and keypad Enter, the typed
// character otherwise, 0 for keys that type nothing.
int keyAscii(const QKeyEvent *event);

} // namespace password
