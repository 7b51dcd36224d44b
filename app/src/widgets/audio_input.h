// The audio input device: the core's sound inputs and the stored choice, either the global option
// "audio-input" or, in a voice call, the core's voice-call input device.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class PlatformFFI;

struct AudioDevicesInfo {
    QStringList devices; // the translated "System Sound" first when the core captures the system's sound
    QString current;
};

// Every call reads the core anew; `core` has its bindings and outlives the call. Throws what the
// core calls throw.
namespace AudioInput {

QCoro::Task<AudioDevicesInfo> getDevicesInfo(PlatformFFI& core, bool isCm, bool isVoiceCall);
// The stored device, else the default.
QCoro::Task<QString> getValue(PlatformFFI& core, bool isCm, bool isVoiceCall);
// The translated "System Sound" with loopback capture, else the empty text.
QString getDefault(PlatformFFI& core);
QCoro::Task<QString> getAudioInput(PlatformFFI& core, bool isCm, bool isVoiceCall);
// The default device is stored as the empty text.
QCoro::Task<> setDevice(PlatformFFI& core, QString device, bool isCm, bool isVoiceCall);

} // namespace AudioInput
