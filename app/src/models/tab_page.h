// The page of a tab: a widget shared by every copy of its TabInfo and deleted with the last copy.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

// While a tab bar shows the page, the bar's page area is its Qt parent; the bar hands it back
// (unparented) when it goes, so the page outlives a rebuild of the bar.
class TabPage {
public:
    TabPage() = default;
    explicit TabPage(QWidget* widget) : m_holder(std::make_shared<Holder>(widget)) {}

    QWidget* widget() const { return m_holder ? m_holder->widget.data() : nullptr; }
    bool operator==(const TabPage& other) const { return m_holder == other.m_holder; }

private:
    struct Holder {
        explicit Holder(QWidget* page) : widget(page) {}
        ~Holder()
        {
            // Later: the page may be the one whose button closed its tab.
            if (widget)
                widget->deleteLater();
        }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        QPointer<QWidget> widget;
    };
    std::shared_ptr<Holder> m_holder;
};

// What a session page tells the controller about the display it shows.
class DisplayTabPage {
public:
    virtual ~DisplayTabPage() = default;
    virtual bool isCameraPage() const = 0;
    // The peer information's current display.
    virtual int currentDisplay() const = 0;
};
