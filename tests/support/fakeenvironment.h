#pragma once

#include "platform/environment.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

// An environment whose answers the test sets and whose calls the test reads back.
class FakeEnvironment : public platform::Environment
{
public:
    QDate date = QDate(2001, 3, 4);
    QString folder; // the executable's folder; tests point it at a QTemporaryDir

    QStringList messages;
    int beeps = 0;

    QStringList questions;        // each question asked, in order
    bool nextAnswer = false;      // the answer to every question
    std::optional<qint64> memory; // what availableMemory() reports

    struct OpenRequest
    {
        QString startFolder;
        QString filter;
    };
    QList<OpenRequest> openRequests;
    std::optional<QString> nextOpenFile; // nullopt: the user cancels

    QList<QColor> colorRequests;     // the preselected colour of each call
    std::optional<QColor> nextColor; // nullopt: the user cancels

    QStringList fonts = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAPMincho")};

    bool clipboardUsable = true;
    QString clipboard;
    // Runs on every use of the clipboard; a test makes it throw as a failing system would.
    std::function<void()> onClipboard;

    // Runs in place of the modal loop, with the window shown; it plays the user. When it
    // leaves the window open, runModal closes it, as a user closing it from the frame would.
    std::function<void(QWidget *)> onModal;
    QStringList modalWindows; // object names, in order

    int endProgramCalls = 0;
    bool programEnded() const { return endProgramCalls > 0; }

    QDate today() const override { return date; }
    QString executableFolder() const override { return folder; }
    void message(const QString &text) override { messages << text; }
    void beep() override { ++beeps; }
    bool question(const QString &text) override
    {
        questions << text;
        return nextAnswer;
    }
    std::optional<qint64> availableMemory() const override { return memory; }
    std::optional<QString> openFile(const QString &startFolder, const QString &filter) override
    {
        openRequests.append({startFolder, filter});
        return nextOpenFile;
    }
    std::optional<QColor> chooseColor(const QColor &initial) override
    {
        colorRequests.append(initial);
        return nextColor;
    }
    QStringList screenFonts() const override { return fonts; }
    std::optional<QString> clipboardText() override
    {
        if (onClipboard)
            onClipboard();
        if (!clipboardUsable)
            return std::nullopt;
        return clipboard;
    }
    bool setClipboardText(const QString &text) override
    {
        if (onClipboard)
            onClipboard();
        if (!clipboardUsable)
            return false;
        clipboard = text;
        return true;
    }
    void runModal(QWidget *window) override;
    void endProgram() override { ++endProgramCalls; }
};
