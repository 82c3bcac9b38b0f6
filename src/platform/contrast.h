#pragma once

#include <QColor>

namespace platform {

// The contrast that text needs against its background to be read by most people with weak
// sight (WCAG's level AA for ordinary text).
inline constexpr qreal kReadableContrast = 4.5;

// What small text's colour is moved to when it falls short: its thin strokes are drawn
// softened at their edges, lighter on the screen than their colour, so a colour at exactly
// kReadableContrast reads below it (WCAG's enhanced level).
inline constexpr qreal kSmallTextContrast = 7.0;
// Below this size text counts as small.
inline constexpr qreal kSmallTextPoints = 14;

// WCAG's contrast ratio of two colours, 1 … 21.
qreal contrastRatio(const QColor &a, const QColor &b);

// `text` itself when it reads well on `background`; otherwise the nearest colour on the way
// from it to black or to white (whichever stands out more on the background) that reaches
// `wanted`. A layout's coloured text so keeps its look where the theme allows and stays
// readable where it does not (the design's blue on a dark theme's window).
QColor readableOn(const QColor &text, const QColor &background, qreal wanted = kReadableContrast);
// The contrast to move a colour to for text of this size.
qreal contrastFor(qreal points);

} // namespace platform
