// The core library file, opened once and asked for symbols by name.
#pragma once

#include "generated_bridge/tavrix_wire.h"

#include <QLibrary>
#include <QString>

class TavrixLibrary {
public:
    // VESKARA_CORE_LIBRARY when set, else libtavrix.so beside the executable.
    static QString defaultPath();

    explicit TavrixLibrary(const QString& path = defaultPath());

    // False with errorString() when the file cannot be opened.
    bool load();
    bool isLoaded() const { return m_library.isLoaded(); }
    QString errorString() const { return m_library.errorString(); }
    QString path() const { return m_library.fileName(); }

    // The lookup function of TavrixWire; the library must outlive its users.
    TavrixWire::Lookup lookup();
    void* resolve(const char* symbol, QString* error);

private:
    QLibrary m_library;
};
