/*
 * Maps a platform name to an SVG path and renders that picture into a fixed-size label for the
 * caller to place.
 */
#include "widgets/platform_image.h"

#include "common/app_assets.h"
#include "common/svg_color.h"

#include <QLabel>

QString platformImageAsset(const QString& platform)
{
    if (platform.isEmpty())
        return {};
    // Names are compared exactly, case included, so "mac os" and any unlisted name keep this
    // default.
    QString name = QStringLiteral("win");
    if (platform == QLatin1String("Mac OS"))
        name = QStringLiteral("mac");
    else if (platform == QLatin1String("Linux"))
        name = QStringLiteral("linux");
    else if (platform == QLatin1String("Android"))
        name = QStringLiteral("android");
    return QStringLiteral("assets/") + name + QStringLiteral(".svg");
}

QWidget* getPlatformImage(const QString& platform, int size, QWidget* parent)
{
    auto* view = new QLabel(parent);
    view->setFixedSize(size, size);
    const QString asset = platformImageAsset(platform);
    if (!asset.isEmpty())
        view->setPixmap(
            renderSvg(assetPath(asset), QSize(size, size), std::nullopt, view->devicePixelRatioF()));
    // Set even when empty, so the property tells which picture, if any, was chosen.
    view->setProperty("platformAsset", asset);
    return view;
}
