// The horizontal list of a window's tabs: visibility detection and debounced wheel scrolling.
#pragma once

#include "desktop/widgets/desktop_tab_options.h"
#include "utils/deferred_runner.h"

#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <functional>
#include <optional>

class DesktopTabController;
class DesktopTabItem;
class MyTheme;
class QHBoxLayout;
class QPropertyAnimation;

// Owned by its tab bar; UI thread only. Rebuilds its tabs whenever the controller's state changes;
// attaches itself to the controller's strip scroll controller while it exists.
class TabStrip : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double kVisibleFraction = 0.75;
    static constexpr int kWheelDebounceMs = 50;
    static constexpr int kWheelAnimationMs = 200;
    static constexpr int kBringIntoViewMs = 300;
    static constexpr double kWheelFactor = 2.5;

    struct Context {
        DesktopTabController& controller;
        MyTheme& theme;
        const DesktopTabOptions& options;
        std::function<QString(const QString& label)> labelText; // what a tab's label shows
        bool translatedNoTooltip = false;                       // main windows: translated labels, no tooltip
        std::function<void(const QString& key, QPoint globalPos)> openMenu; // none: no context menu
        DeferredRunner& clock;                                              // the wheel's debounce
    };

    TabStrip(Context context, QWidget* parent = nullptr);
    ~TabStrip() override;

    // The keys of tabs less than 75 % visible, in the order they became so.
    const QStringList& invisibleTabKeys() const { return m_invisibleTabKeys; }
    QList<DesktopTabItem*> items() const;
    bool canScroll() const;
    void rebuild();
    // Measures every tab's visible fraction again.
    void updateVisibility();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

signals:
    void invisibleTabKeysChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onVisibilityChanged(const QString& key, double fraction);
    void animateTo(int offset, int durationMs);
    void bringIntoView(int index);

    DesktopTabController& m_controller; // not owned
    MyTheme& m_theme;                   // not owned
    const DesktopTabOptions& m_options; // the bar's
    std::function<QString(const QString&)> m_labelText;
    bool m_translatedNoTooltip = false;
    std::function<void(const QString&, QPoint)> m_openMenu;
    QWidget* m_content = nullptr; // owned by the scroll area
    QHBoxLayout* m_row = nullptr; // owned by m_content
    QStringList m_invisibleTabKeys;
    DeferredRunner& m_clock; // not owned
    std::optional<DeferredRunner::Handle> m_scrollDebounce;
    double m_pendingDelta = 0;
    QPointer<QPropertyAnimation> m_animation;
    int m_scrollToken = 0;
};
