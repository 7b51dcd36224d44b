// What a session knows about its peer: version, names, platform, displays and the display shown.
#pragma once

#include "common/observable.h"
#include "models/change_notifier.h"
#include "models/display.h"
#include "models/features.h"
#include "models/json_fields.h"
#include "models/resolution.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// Owned by FfiModel, replaced by a fresh one on each clear; UI thread only.
class PeerInfo : public ChangeNotifier {
public:
    QString version;
    QString username;
    QString hostname;
    QString platform;
    bool sasEnabled = false;
    bool isSupportMultiUiSession = false;
    int currentDisplay = 0; // -1: all displays
    int primaryDisplay = -1;
    Observable<QList<Display>> displays;
    Features features;
    QList<Resolution> resolutions;
    Json platformAdditions = Json::object();
    Observable<int> displaysCount{0};
    Observable<bool> isSet{false};

    bool isValidDisplay(int index) const { return index >= 0 && index < displays.value().size(); }

    std::optional<Display> tryGetDisplay() const;
    bool cursorEmbedded() const;
    QList<Display> getCurDisplays() const;
    std::optional<Display> tryGetDisplayIfNotAllDisplay(std::optional<int> display = std::nullopt) const;
    std::optional<QRectF> getDisplayRect(int display) const;
    double scaleOfDisplay(int display) const;

    bool isWayland() const;
    bool isHeadless() const;
    bool isInstalled() const;
    bool isAmyuniIdd() const;
    bool isTavrixIdd() const;
    int amyuniVirtualDisplayCount() const;
    QList<int> TavrixVirtualDisplays() const; // NOLINT: the name the callers use

private:
    bool additionIsTrue(const char* key) const;
    QString additionText(const char* key) const;
};
