/*
 * Finds the logo for the current brightness and shows it scaled in a label. resolveLogo walks the
 * candidates through whatever loader it is given, and LogoView passes loadAsset. refresh runs at
 * construction and on each theme change; it caches the chosen path per brightness but reads the
 * picture again each time.
 */
#include "widgets/logo_view.h"

#include "common/app_assets.h"
#include "models/my_theme.h"

#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QPixmap>

LogoResolution resolveLogo(bool dark, const std::function<AssetLoad(const QString&)>& load)
{
    const QStringList candidates =
        dark ? QStringList{QStringLiteral("assets/logo_dark.png"), QStringLiteral("assets/logo.png")}
             : QStringList{QStringLiteral("assets/logo_light.png"), QStringLiteral("assets/logo.png")};
    for (const QString& candidate : candidates) {
        switch (load(candidate)) {
        case AssetLoad::loaded:
            return {candidate, {}};
        case AssetLoad::missing:
            // Moves the for loop on to the next candidate, not just out of the switch.
            continue;
        case AssetLoad::failed:
            return {std::nullopt, QStringLiteral("cannot read ") + candidate};
        }
    }
    // When every candidate is missing there is neither path nor error, so refresh hides the label
    // without a warning.
    return {};
}

// Only tests that the file opens; a file that is no valid picture still counts as loaded and is
// caught when refresh decodes it.
AssetLoad loadAsset(const QString& asset)
{
    QFile file(assetPath(asset));
    if (!file.exists())
        return AssetLoad::missing;
    return file.open(QIODevice::ReadOnly) ? AssetLoad::loaded : AssetLoad::failed;
}

LogoView::LogoView(MyTheme& theme, QWidget* parent) : QLabel(parent), m_theme(theme)
{
    // There is no bottom margin, so a full-size logo needs 300 + 24 = 324 by 60 + 12 = 72 pixels.
    setContentsMargins(kMargin, kMargin, kMargin, 0);
    setAlignment(Qt::AlignCenter);
    connect(&m_theme, &MyTheme::changed, this, &LogoView::refresh);
    refresh();
}

void LogoView::refresh()
{
    const bool dark = m_theme.isDark();
    // An empty answer is cached too, so a failure is logged once per brightness.
    if (!m_resolved.contains(dark)) {
        const LogoResolution resolution = resolveLogo(dark, loadAsset);
        if (!resolution.error.isEmpty())
            qWarning().noquote() << "logo:" << resolution.error;
        m_resolved.insert(dark, resolution.path);
    }
    m_shown = m_resolved.value(dark);
    clear();
    if (!m_shown) {
        hide();
        return;
    }
    show();
    QImageReader reader(assetPath(*m_shown));
    const QImage image = reader.read();
    if (image.isNull()) {
        // A picture that fails to decode leaves an empty box.
        setFixedSize(kMaxWidth + 2 * kMargin, kMaxHeight + kMargin);
        return;
    }
    // Fits the picture into 300 by 60 in both directions: 600 by 60 shrinks to 300 by 30, and 30
    // by 30 grows to 60 by 60.
    setPixmap(QPixmap::fromImage(
        image.scaled(kMaxWidth, kMaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
