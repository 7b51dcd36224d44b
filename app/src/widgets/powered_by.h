// The powered-by line of custom-client home pages; a click opens the maker's site.
#pragma once

#include <QWidget>

class DialogServices;

inline constexpr const char* kPoweredByUrl = "https://veskara.example/";

// An empty box when the build hides the line.
QWidget* loadPowered(DialogServices& services);
