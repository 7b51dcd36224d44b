// A file a test program was built to use, by the name its CMake target gave it
// (cmake/VeskaraTestPaths.cmake).
#pragma once

const char* veskaraTestPath(const char* name);
