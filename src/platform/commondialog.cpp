/*
 * Shows the environment's file-open and colour dialogs, storing the chosen file name or colour in
 * the public fields only when a choice comes back.
 */
#include "platform/commondialog.h"

#include "platform/environment.h"

namespace platform {

CommonDialog::CommonDialog(Environment &env, QObject *parent) : QObject(parent), m_env(env) {}

bool CommonDialog::showOpen()
{
    // Uses initialFolder and filter as they stand at this call.
    const std::optional<QString> chosen = m_env.openFile(initialFolder, filter);
    if (!chosen)
        return false;
    fileName = *chosen;
    return true;
}

bool CommonDialog::showColor()
{
    const std::optional<QColor> chosen = m_env.chooseColor(color);
    if (!chosen)
        return false;
    color = *chosen;
    return true;
}

} // namespace platform
