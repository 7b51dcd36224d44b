// The text of a caught failure, for log lines.
#pragma once

#include <QString>

#include <exception>

// what() of a std::exception, else "unknown error".
QString exceptionText(std::exception_ptr error);
