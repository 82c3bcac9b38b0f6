#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace bench {

// Where the caret stands when the keys come.
enum class Caret
{
    Start,
    Middle,
    End,
};

// Child side: shows the month, Velmora's way or in a bare QPlainTextEdit, in a window of its
// own on the X server, puts the caret, prints "window <id>" and runs the event loop until it
// is killed. Modes "typing-velmora <folder> <caret>" and "typing-floor <file> <caret>".
int runTypingChild(const char *mode, const QString &argument, const QString &caret);

struct Typing
{
    std::vector<double> velmora; // ms from each key press to the report of its repaint
    std::vector<double> floor;
    QString error;
};

// Parent side: starts both children on `display`, side by side, and types `keys` keys into
// each through XTest, in alternating blocks, timing each from the fake key press to the first
// X Damage report of its window. Now and then both sides rest long enough for the recovery
// copy to be written, and the key after the rest is part of the run.
Typing measureTyping(const QString &display, const QStringList &velmoraArgs,
                     const QStringList &floorArgs, int keys);

} // namespace bench
