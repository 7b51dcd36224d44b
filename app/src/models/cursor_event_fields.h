// Strict readers of the peer's cursor events, whose numbers come as decimal texts.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace cursor_event_fields {

// A decimal real: optional sign, digits with an optional fraction, an optional exponent; finite.
std::optional<double> decimalReal(const QString& text);
// A decimal integer that fits an int.
std::optional<int> decimalInt(const QString& text);
// "colors": a JSON array of exactly 4 x width x height integers 0 to 255 (R, G, B, A per pixel, rows top
// to bottom) as bytes; a size past kMaxRgbaBytes is refused. The count is checked against the text's
// length before the bytes are allocated, so a large size with a short text allocates nothing. None,
// with the reason in `error`.
std::optional<QByteArray> colors(std::string_view text, int width, int height, QString* error = nullptr);

} // namespace cursor_event_fields
