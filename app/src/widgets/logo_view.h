// The home page's logo: the theme's logo picture, found through a fallback chain.
#pragma once

#include <QLabel>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class MyTheme;

enum class AssetLoad { loaded, missing, failed };

// The first candidate that loads ("assets/logo_dark.png" or "assets/logo_light.png", then
// "assets/logo.png"); a missing one moves on, any other failure ends the search with its error.
struct LogoResolution {
    std::optional<QString> path;
    QString error;
};
LogoResolution resolveLogo(bool dark, const std::function<AssetLoad(const QString& asset)>& load);
// Loading an asset of the program by name.
AssetLoad loadAsset(const QString& asset);

// Owned by its page; resolves once per brightness and keeps the answer while it is shown.
class LogoView : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 300;
    static constexpr int kMaxHeight = 60;
    static constexpr int kMargin = 12;

    explicit LogoView(MyTheme& theme, QWidget* parent = nullptr);

    std::optional<QString> shownAsset() const { return m_shown; }

private:
    void refresh();

    MyTheme& m_theme;                              // not owned
    QMap<bool, std::optional<QString>> m_resolved; // per dark brightness
    std::optional<QString> m_shown;
};
