// Where the pictures and glyphs the program loads by name ("assets/…") are found.
#pragma once

#include <QString>

// The path of a named asset: the program's built-in copy, unless VESKARA_ASSETS_DIR names a folder
// that holds the assets folder instead.
QString assetPath(const QString& name);
