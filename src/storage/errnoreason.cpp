/*
 * Turns a system error number into a short Japanese reason a user can act on, with the wording
 * chosen by whether the failed step read or wrote.
 */
#include "storage/errnoreason.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace storage {

QString reasonForErrno(int code, Access access)
{
    // Only ENOENT and EACCES/EPERM word reading and writing differently; every other number gets
    // one sentence for both.
    const bool writing = access == Access::Write;
    switch (code) {
    case ENOENT:
        // Creating a file only fails this way when its folder is missing.
        return writing ? u"フォルダーが見つかりません。"_s : u"ファイルが見つかりません。"_s;
    case EACCES:
    case EPERM:
        return writing ? u"書き込みが許可されていません。"_s : u"読み取りが許可されていません。"_s;
    case EROFS:
        return u"読み取り専用の場所のため書き込めません。"_s;
    case ENOSPC:
    case EDQUOT:
        return u"ディスクの空き容量が足りません。"_s;
    case EIO:
        return u"ディスクの読み書きに失敗しました。ディスクや接続を確かめてください。"_s;
    case ELOOP:
        return u"リンクが何重にもなっているため、ファイルを開けません。"_s;
    case EISDIR:
        return u"フォルダーです。ファイルを指定してください。"_s;
    case ENOTDIR:
        return u"ファイルの場所に、フォルダーではないものが含まれています。"_s;
    case ENAMETOOLONG:
        return u"ファイル名が長すぎます。"_s;
    case EMFILE:
    case ENFILE:
        return u"開いているファイルが多すぎます。ほかのプログラムを閉じてください。"_s;
    case ENOMEM:
        return u"メモリーが足りません。"_s;
    case EEXIST:
        return u"同じ名前のファイルがすでにあります。"_s;
    case EXDEV:
        return u"別のドライブにまたがる操作はできません。"_s;
    case EBUSY:
        return u"ほかのプログラムが使用中です。"_s;
    case ETXTBSY:
        return u"実行中のプログラムのファイルのため書き込めません。"_s;
    case EFBIG:
        return u"ファイルが大きすぎます。"_s;
    case ENXIO:
    case ENODEV:
        return u"通常のファイルではありません。ファイルを指定してください。"_s;
    // EAGAIN is worded as another program using the file, since a non-blocking lock held elsewhere
    // reports it, as in the in-place rewrite's open.
    case EAGAIN:
        return u"ファイルがほかのプログラムで使われています。"_s;
    // A number with no case of its own, say 71, comes out with %1 filled by arg() as 71.
    default:
        return u"予期しないエラーが起きました（エラー番号 %1）。"_s.arg(code);
    }
}

} // namespace storage
