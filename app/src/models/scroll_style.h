// How an image larger than the view is explored, with the option text the core stores.
#pragma once

#include <QString>

enum class ScrollStyle { scrollbar, scrollauto, scrolledge };

QString scrollStyleText(ScrollStyle style);
// Throws std::invalid_argument "Unknown ScrollStyle string value: '<text>'" for any other text.
ScrollStyle scrollStyleFromString(const QString& text);
