#include "platform/guard.h"

#include <cstdio>
#include <exception>
#include <new>

using namespace Qt::StringLiterals;

namespace platform {

std::optional<QString> runGuarded(const std::function<void()> &handler)
{
    const QString unchanged = u"\n画面の日記とファイルは、操作の前のままです。"_s;
    try {
        handler();
    } catch (const std::bad_alloc &) {
        return u"メモリーが足りないため、この操作を行えませんでした。"_s + unchanged;
    } catch (const std::exception &e) {
        // The library's own words are English and for the developer: they go to the log.
        std::fprintf(stderr, "Velmora: %s\n", e.what());
        return u"予期しない問題が起きたため、この操作を行えませんでした。"_s + unchanged;
    }
    return std::nullopt;
}

} // namespace platform
