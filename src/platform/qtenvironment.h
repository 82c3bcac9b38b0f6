#pragma once

#include "platform/environment.h"

namespace platform {

// The environment of the running program, from Qt.
class QtEnvironment final : public Environment
{
public:
    // Needs the application object; `executableFolder` as folderName() gives it.
    explicit QtEnvironment(const QString &executableFolder);

    QDate today() const override;
    QString executableFolder() const override;
    void message(const QString &text) override;
    void beep() override;
    bool question(const QString &text) override;
    std::optional<qint64> availableMemory() const override;
    std::optional<QString> openFile(const QString &startFolder, const QString &filter) override;
    std::optional<QColor> chooseColor(const QColor &initial) override;
    QStringList screenFonts() const override;
    std::optional<QString> clipboardText() override;
    bool setClipboardText(const QString &text) override;
    void runModal(QWidget *window) override;
    void endProgram() override;

private:
    QString m_executableFolder;
};

} // namespace platform
