#include "platform/contrast.h"

#include <cmath>

namespace platform {

namespace {

qreal luminance(const QColor &colour)
{
    const auto linear = [](qreal c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

qreal contrastFor(qreal points)
{
    // A size in pixels alone (no points) is taken as small.
    return points < kSmallTextPoints ? kSmallTextContrast : kReadableContrast;
}

QColor readableOn(const QColor &text, const QColor &background, qreal wanted)
{
    if (!text.isValid() || !background.isValid() ||
        contrastRatio(text, background) >= kReadableContrast)
        return text;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor toward =
        contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
    const QColor from = text.toRgb();
    // Small steps: the first that reads is the one closest to the layout's colour.
    constexpr int kSteps = 64;
    for (int step = 1; step <= kSteps; ++step) {
        const qreal t = qreal(step) / kSteps;
        const QColor mixed =
            QColor::fromRgbF(float(from.redF() + (toward.redF() - from.redF()) * t),
                             float(from.greenF() + (toward.greenF() - from.greenF()) * t),
                             float(from.blueF() + (toward.blueF() - from.blueF()) * t));
        // Rounded to what the screen shows, then checked as shown.
        const QColor shown(mixed.red(), mixed.green(), mixed.blue());
        if (contrastRatio(shown, background) >= wanted)
            return shown;
    }
    return toward;
}

} // namespace platform
