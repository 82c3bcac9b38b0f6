/*
 * Maps each lock-file problem to the Japanese text shown to the user, and every non-empty message
 * tells them the diary still opens.
 */
#include "shell/lockmessage.h"

using namespace Qt::StringLiterals;

namespace shell {

QString lockProblemMessage(storage::FolderLock::Problem problem)
{
    switch (problem) {
    case storage::FolderLock::Problem::None:
        return {};
    case storage::FolderLock::Problem::Directory:
        return u"日記のフォルダーにある .Velmora.lock がフォルダーになっています。"
               u"名前を変えるか削除してください。日記はこのまま開きます。"_s;
    case storage::FolderLock::Problem::Link:
        return u"日記のフォルダーにある .Velmora.lock がリンクになっています。"
               u"削除してください。日記はこのまま開きます。"_s;
    case storage::FolderLock::Problem::NotAFile:
        return u"日記のフォルダーにある .Velmora.lock が普通のファイルではありません。"
               u"削除してください。日記はこのまま開きます。"_s;
    case storage::FolderLock::Problem::NoAccess:
        return u"日記のフォルダーにある .Velmora.lock に書き込む権限がありません。"
               u"削除してください。日記はこのまま開きます。"_s;
    }
    // Reached only for a value outside the enum's named cases, which also gets the empty message.
    return {};
}

} // namespace shell
