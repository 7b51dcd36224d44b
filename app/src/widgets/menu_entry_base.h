// An entry of a context menu (a button, a switch or a divider) that turns itself into items of
// the program's popup menu each time the menu opens.
#pragma once

#include "common/observable.h"
#include "widgets/popup_menu_item.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// What every menu passes to its entries.
struct MenuConfig {
    QColor colour{QColor::fromRgba(0xFF0071FF)};
    double height = 20;
    double dividerHeight = 3;
    std::optional<double> boxWidth; // when set, every button and switch is exactly this wide
};

struct MenuTextStyle {
    QColor colour;
    qreal pointSize = 14;
    QFont::Weight weight = QFont::Normal;

    QFont font(QFont base) const
    {
        base.setPointSizeF(pointSize);
        base.setWeight(weight);
        return base;
    }
    bool operator==(const MenuTextStyle&) const = default;
};

// Made with std::make_shared (the built items keep their entry alive); UI thread only.
class MenuEntryBase : public QObject, public std::enable_shared_from_this<MenuEntryBase> {
    Q_OBJECT
public:
    bool dismissOnClicked = false;
    std::function<void()> dismissCallback;     // after the menu was closed by this entry
    std::shared_ptr<Observable<bool>> enabled; // absent: enabled

    // `context` is a widget of the window the menu opens in.
    virtual QList<PopupMenuEntry> build(QWidget* context, const MenuConfig& config) = 0;

    // The theme's large title colour, 14 pt, normal weight.
    static MenuTextStyle enabledStyle(const QWidget* context);
    static MenuTextStyle disabledStyle();

protected:
    // Closes the open menu when this entry dismisses it, then runs the dismiss callback.
    void dismissMenu();
};
