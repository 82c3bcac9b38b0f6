#pragma once

#include "harness.h"
#include "platform/environment.h"

#include <QPointer>
#include <QWidget>

namespace bench {

// Plays a user who answers at once: message boxes close as they open, dialogs are cancelled,
// and a modal window (the password gate at start-up) is closed as soon as it has been
// painted, so that start-up runs its real path, gate window included.
class BenchEnvironment final : public platform::Environment
{
public:
    QString folder;
    QDate date = QDate(2001, 3, 4);
    int messages = 0;
    int beeps = 0;
    qint64 gatePaintedNs = 0;
    // Off: the gate window is closed unseen, to tell its cost from the main window's.
    bool paintGate = true;

    QDate today() const override { return date; }
    QString executableFolder() const override { return folder; }
    void message(const QString &) override { ++messages; }
    void beep() override { ++beeps; }
    // "Load it anyway?" for a very large month: the user who asked to see it says yes.
    bool question(const QString &) override { return true; }
    std::optional<QString> openFile(const QString &, const QString &) override
    {
        return std::nullopt;
    }
    std::optional<QColor> chooseColor(const QColor &) override { return std::nullopt; }
    QStringList screenFonts() const override { return {}; }
    std::optional<QString> clipboardText() override { return QString(); }
    bool setClipboardText(const QString &) override { return true; }
    void runModal(QWidget *window) override
    {
        QPointer<QWidget> guard(window);
        window->setWindowModality(Qt::ApplicationModal);
        if (paintGate)
            paintNow(window);
        gatePaintedNs = monotonicNs();
        if (guard)
            guard->close();
    }
    void endProgram() override {}
};

} // namespace bench
