#pragma once

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace platform {

// Everything Velmora takes from the world outside its windows. main.cpp hands the windows
// QtEnvironment; tests hand them a fake whose answers they set, so that no modal window ever
// waits for a person.
class Environment
{
public:
    virtual ~Environment() = default;

    virtual QDate today() const = 0;
    // The folder of the running executable, as the platform reports it.
    virtual QString executableFolder() const = 0;

    // A modal box with the text and an OK button, no icon, titled with the application's name.
    virtual void message(const QString &text) = 0;
    virtual void beep() = 0;
    // A modal box with the text and the buttons "はい" and "いいえ"; true for "はい". The default
    // answers "いいえ", which leaves everything as it is.
    virtual bool question(const QString &text)
    {
        (void)text;
        return false;
    }
    // Bytes this process may still allocate (free memory, and what its address-space limit
    // leaves); nullopt when unknown.
    virtual std::optional<qint64> availableMemory() const { return std::nullopt; }

    // The file-open dialog; nullopt when the user cancels.
    virtual std::optional<QString> openFile(const QString &startFolder, const QString &filter) = 0;
    // The colour dialog with `initial` preselected; nullopt when the user cancels.
    virtual std::optional<QColor> chooseColor(const QColor &initial) = 0;

    // The installed screen font families, in the order the system enumerates them.
    virtual QStringList screenFonts() const = 0;

    // Plain text of the clipboard (empty when it holds none); nullopt when it cannot be used.
    virtual std::optional<QString> clipboardText() = 0;
    // Replaces the clipboard's content with plain text; false when it cannot be used.
    virtual bool setClipboardText(const QString &text) = 0;

    // Shows the window modally and returns once it has been closed or hidden.
    virtual void runModal(QWidget *window) = 0;

    // Ends the program at once: no question, and no window takes input or shows again. It
    // returns, so that Qt can leave through its event loop (the desktop keeps the clipboard);
    // the caller takes no further step.
    virtual void endProgram() = 0;
};

} // namespace platform
