/*
 * Maps between the stored audio device and the one shown. An empty stored text stands for the
 * default: `getValue` puts `getDefault` in its place on reading, and `setDevice` turns the default
 * back into the empty text on writing.
 */
#include "widgets/audio_input.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "utils/option_helpers.h"

namespace AudioInput {

QString getDefault(PlatformFFI& core)
{
    if (!core.ffiBind().mainAudioSupportLoopback())
        return QString();
    return OptionHelpers(core).translate(QStringLiteral("System Sound"));
}

QCoro::Task<QString> getAudioInput(PlatformFFI& core, bool isCm, bool isVoiceCall)
{
    if (isVoiceCall)
        co_return co_await core.ffiBind().getVoiceCallInputDevice(isCm);
    co_return co_await core.ffiBind().mainGetOption(QStringLiteral("audio-input"));
}

QCoro::Task<QString> getValue(PlatformFFI& core, bool isCm, bool isVoiceCall)
{
    const QString stored = co_await getAudioInput(core, isCm, isVoiceCall);
    co_return stored.isEmpty() ? getDefault(core) : stored;
}

QCoro::Task<AudioDevicesInfo> getDevicesInfo(PlatformFFI& core, bool isCm, bool isVoiceCall)
{
    AudioDevicesInfo info;
    info.devices = co_await core.ffiBind().mainGetSoundInputs();
    // The same label that `getDefault` returns, so `current` matches an entry of the list when
    // nothing is stored.
    if (core.ffiBind().mainAudioSupportLoopback())
        info.devices.prepend(OptionHelpers(core).translate(QStringLiteral("System Sound")));
    info.current = co_await getValue(core, isCm, isVoiceCall);
    co_return info;
}

QCoro::Task<> setDevice(PlatformFFI& core, QString device, bool isCm, bool isVoiceCall)
{
    // The label is translated, so storing it would leave a name that no longer matches after a
    // language change.
    if (device == getDefault(core))
        device.clear();
    if (isVoiceCall)
        co_await core.ffiBind().setVoiceCallInputDevice(isCm, device);
    else
        co_await core.ffiBind().mainSetOption(QStringLiteral("audio-input"), device);
}

} // namespace AudioInput
