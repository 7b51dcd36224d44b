/*
 * Builds a peer tab's label in two steps: the stored alias is read first, then the host name from
 * the peer's JSON record is appended if the label lacks it.
 */
#include "desktop/widgets/desktop_tab_label.h"

#include "common/frame_core_calls.h"

#include <QDebug>

#include <nlohmann/json.hpp>

QString getDesktopTabLabel(FrameCoreCalls& core, const QString& peerId, const QString& alias)
{
    QString label = alias.isEmpty() ? peerId : alias;
    try {
        const auto peer = nlohmann::ordered_json::parse(core.getPeer(peerId).toStdString());
        const auto info = peer.find("info");
        // On a record that is not an object, find gives end, so it leaves here without throwing;
        // malformed JSON throws and is caught below.
        if (info == peer.end() || !info->is_object())
            return label;
        const auto hostname = info->find("hostname");
        if (hostname == info->end() || !hostname->is_string())
            return label;
        const QString host = QString::fromStdString(hostname->get<std::string>());
        // The comparison ignores case: "Office" with host "PC1" gives "Office@PC1", while
        // "pc1-lab" stays as it is.
        if (!host.isEmpty() && !label.toLower().contains(host.toLower()))
            label += QLatin1Char('@') + host;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Failed to get hostname:" << e.what();
    }
    return label;
}

QString tablabelGetter(FrameCoreCalls& core, const QString& peerId)
{
    QString alias;
    try {
        alias = core.getPeerOption(peerId, QStringLiteral("alias"));
    } catch (const std::exception& e) {
        qWarning().noquote() << "Failed to get hostname:" << e.what();
    }
    // After a failed read the alias is still empty, so the label starts from the id.
    return getDesktopTabLabel(core, peerId, alias);
}
