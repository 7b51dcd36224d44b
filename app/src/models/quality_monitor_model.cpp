/*
 * Keeps the quality figures of a session up to date from the events it receives, and the flag that
 * shows or hides them from a stored option. An event is read field by field into the shared data,
 * and observers are told once at the end. The frame rate also depends on the peer's displays,
 * which are reached through the weakly held parent.
 */
#include "models/quality_monitor_model.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"

#include <QStringList>

#include <stdexcept>

namespace {

// The text of `key` when it is present and not empty; a value that is not a text throws.
std::optional<QString> nonEmptyText(const Json& event, const char* key)
{
    // Missing and empty are treated alike, so neither overwrites an older figure.
    const auto it = event.find(key);
    if (it == event.end())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument("not a text");
    const QString text = QString::fromStdString(it->get<std::string>());
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString rateText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Integers are tested first because `is_number()` accepts them too: 30 becomes "30", 29.5
    // becomes "29.5".
    if (value.is_number_integer())
        return QString::number(value.get<int64_t>());
    if (value.is_number())
        return QString::number(value.get<double>());
    throw std::invalid_argument("a frame rate that is not a number");
}

} // namespace

QCoro::Task<> QualityMonitorModel::checkShowQualityMonitor(QUuid sessionId)
{
    const std::weak_ptr<FFI> weak = m_parent;
    auto ffi = weak.lock();
    if (!ffi)
        co_return;
    auto read = ffi->environment().platformFfi->ffiBind().sessionGetToggleOption(
        sessionId, QStringLiteral("show-quality-monitor"));
    // The strong reference is dropped before the wait, so a pending read does not keep the FFI
    // alive. The FFI owns this model, hence the check of `weak` before a member is touched again.
    ffi.reset();
    const std::optional<bool> answer = co_await std::move(read);
    if (weak.expired())
        co_return;
    setShow(answer.value_or(false));
}

void QualityMonitorModel::setShow(bool show)
{
    if (show == m_show)
        return;
    m_show = show;
    notifyObservers();
}

void QualityMonitorModel::updateQualityStatus(const Json& event)
{
    try {
        if (auto speed = nonEmptyText(event, "speed"))
            m_data.speed = speed;
        // The value is a text that itself holds JSON, an object from display index to rate. With
        // {"0":30,"1":25}, current display 1 gives "25"; current display -1 with three displays
        // gives "30 25 0".
        if (auto fpsText = nonEmptyText(event, "fps")) {
            const Json rates = Json::parse(fpsText->toStdString());
            if (!rates.is_object())
                throw std::invalid_argument("\"fps\" is not an object");
            const auto ffi = m_parent.lock();
            if (!ffi) {
                m_data.fps.reset();
            } else {
                const PeerInfo& info = *ffi->ffiModel().pi;
                if (info.currentDisplay == -1) {
                    // An empty object keeps the previous rates instead of showing a row of zeros.
                    if (!rates.empty()) {
                        QStringList all;
                        for (int i = 0; i < info.displays.value().size(); ++i) {
                            const auto rate = rates.find(std::to_string(i));
                            all.append(rate == rates.end() ? QStringLiteral("0") : rateText(*rate));
                        }
                        m_data.fps = all.join(QLatin1Char(' '));
                    }
                } else if (const auto rate = rates.find(std::to_string(info.currentDisplay));
                           rate != rates.end()) {
                    m_data.fps = rateText(*rate);
                }
            }
        }
        if (auto delay = nonEmptyText(event, "delay"))
            m_data.delay = delay;
        if (auto bitrate = nonEmptyText(event, "target_bitrate"))
            m_data.targetBitrate = bitrate;
        if (auto codec = nonEmptyText(event, "codec_format"))
            m_data.codecFormat = codec;
        if (auto chroma = nonEmptyText(event, "chroma"))
            m_data.chroma = chroma;
    } catch (const std::exception&) {
        return; // the rest of a malformed event is dropped, quietly
    }
    notifyObservers();
}
