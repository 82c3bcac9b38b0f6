#pragma once

#include <QString>

namespace platform {

// The layouts name the Japanese system faces; these are the names the code uses.
inline const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");

// Maps the two faces to the metric-compatible IPA P fonts, then to any installed font with
// Japanese glyphs. Call once after the application object exists.
void installFontSubstitutions();

} // namespace platform
