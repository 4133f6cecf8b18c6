/*
 * Reads each text through one strict parser, lets the first two compete for the base scale and
 * multiplies it by the third. The limits are applied last, to the product: a GDK_SCALE of 8 with a
 * factor of 0.25 gives 2, not 1.
 */
#include "ui/screen_scale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace quavette::ui {

namespace {

// The whole text as a number above 0 (blanks around it allowed), else none.
std::optional<double> positive(const char* text, bool whole) {
  if (text == nullptr) return std::nullopt;
  std::string_view t(text);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n'))
    t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  double value = 0;
  if (whole) {
    int n = 0;
    // Parsing must reach the end of the text. "1.5" read as a whole number stops at the dot and
    // counts as absent, so Xft.dpi is asked instead.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    value = n;
  } else {
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error != std::errc() || end != t.data() + t.size()) return std::nullopt;
  }
  // from_chars also accepts "inf" and "nan" as doubles, which must not reach the clamp.
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

double desktopScale(const ScaleSources& sources) {
  double scale = 1.0;
  if (const std::optional<double> gdk = positive(sources.gdkScale, true))
    scale = *gdk;
  else if (const std::optional<double> dpi = positive(sources.xftDpi, false))
    scale = *dpi / 96.0;
  if (const std::optional<double> factor = positive(sources.fltkScalingFactor, false))
    scale *= *factor;
  return std::clamp(scale, kMinScale, kMaxScale);
}

}  // namespace quavette::ui
