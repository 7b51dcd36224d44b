/*
 * Independent helpers for the app frame, which turn core answers and bundled assets into values
 * the frame can use directly. Core failures in the two coroutines reach the awaiter, while a
 * missing icon or an unreadable printer list ends in a plain fallback value.
 */
#include "utils/platform_helpers.h"

#include "common/app_assets.h"
#include "common/frame_core_calls.h"
#include "common/option_rules.h"

#include <QDebug>
#include <QPainter>
#include <QSvgRenderer>

#include <nlohmann/json.hpp>

QCoro::Task<> start_service(FrameCoreCalls& core, bool isStart)
{
    // The option is a stop switch, so starting the service writes the text for false.
    const QString key = QStringLiteral("stop-service");
    co_await core.setOption(key, bool2option(key, !isStart, DefaultOptions{core.isCustomClient()}));
}

QCoro::Task<> sessionRefreshVideo(FrameCoreCalls& core, QUuid sessionId, int currentDisplay, int displayCount)
{
    if (currentDisplay == -1) {
        // The displays are refreshed one after another; a call that throws ends the loop and
        // leaves the later ones unrefreshed.
        for (int display = 0; display < displayCount; ++display)
            co_await core.sessionRefresh(sessionId, display);
    } else {
        co_await core.sessionRefresh(sessionId, currentDisplay);
    }
}

QPixmap loadIcon(int size)
{
    QPixmap png(assetPath(QStringLiteral("assets/icon.png")));
    // The aspect ratio is kept, so a 200 x 100 image asked for at 50 comes out as 50 x 25.
    if (!png.isNull())
        return png.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap svg(size, size);
    // A new pixmap has undefined content. The fill also makes the result a transparent square when
    // the SVG cannot be loaded.
    svg.fill(Qt::transparent);
    QSvgRenderer renderer(assetPath(QStringLiteral("assets/icon.svg")));
    if (renderer.isValid()) {
        QPainter painter(&svg);
        renderer.render(&painter);
    }
    return svg;
}

QStringList getPrinterNames(FrameCoreCalls& core, const QString& appName)
{
    const QString answer = core.getPrinterNames();
    if (answer.isEmpty())
        return {};
    QStringList names;
    try {
        const auto list = nlohmann::ordered_json::parse(answer.toStdString());
        const QString own = appName + QStringLiteral(" Printer");
        for (const auto& entry : list) {
            // An entry that is not a string is kept as its JSON text, so 7 becomes "7".
            const QString name = entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                                   : QString::fromStdString(entry.dump());
            if (name != own)
                names.append(name);
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "failed to parse printer names, err: " << e.what();
        // Names gathered before the failure are dropped too.
        return {};
    }
    return names;
}

QString nonBreaking(const QString& text)
{
    // replace() works in place, so the caller's text is copied first.
    QString result = text;
    return result.replace(QLatin1Char(' '), QChar(0x00A0));
}

QString AppName::value()
{
    // An empty answer is not kept, so the core is asked again on the next call.
    if (m_name.isEmpty())
        m_name = m_core.appName();
    return m_name;
}
