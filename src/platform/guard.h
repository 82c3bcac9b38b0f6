#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform {

// Runs one command handler. An exception must not unwind through Qt's event dispatch, which
// cannot carry it: whatever escapes the handler ends here and comes back as the short Japanese
// sentence to show. The handlers change the editor and the files only after every step that
// may throw, so a refused command leaves both as they were.
std::optional<QString> runGuarded(const std::function<void()> &handler);

} // namespace platform
