/*
 * Opens one library file and hands out its exported symbols. lookup() wraps resolve() in a
 * callable for TavrixWire, so each symbol request ends in the same QLibrary.
 */
#include "generated_bridge/tavrix_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString TavrixLibrary::defaultPath()
{
    const QString fromEnvironment = qEnvironmentVariable("VESKARA_CORE_LIBRARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtavrix.so"));
}

TavrixLibrary::TavrixLibrary(const QString& path)
{
    // The full file name as given: no suffix guessing, no search path.
    m_library.setFileName(QFileInfo(path).absoluteFilePath());
}

bool TavrixLibrary::load()
{
    return m_library.load();
}

TavrixWire::Lookup TavrixLibrary::lookup()
{
    // Captures this, so copies of the callable work only while this object lives.
    return [this](const char* symbol, QString* error) { return resolve(symbol, error); };
}

void* TavrixLibrary::resolve(const char* symbol, QString* error)
{
    void* found = reinterpret_cast<void*>(m_library.resolve(symbol));
    // error may be null; on success its text stays untouched.
    if (!found && error)
        *error = m_library.errorString();
    return found;
}
