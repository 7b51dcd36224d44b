// The operating-system facilities core loading reads: documents folder, build number,
// computer name and the application's version. Each getter throws std::runtime_error
// when the facility cannot answer.
#pragma once

#include <QString>

#include <cstdint>

class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    virtual QString documentsDirectory() const = 0;
    virtual uint32_t windowsBuildNumber() const = 0;
    virtual QString computerName() const = 0;
    virtual QString applicationVersion() const = 0;
};

// This machine's answers: the documents location, the version stand-in, the host name.
class NativePlatformServices final : public PlatformServices {
public:
    QString documentsDirectory() const override;
    uint32_t windowsBuildNumber() const override;
    QString computerName() const override;
    QString applicationVersion() const override;
};
