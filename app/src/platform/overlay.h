// A stack of layers over one area of a window: the page at the bottom, dialogs, toasts and menus
// above it. Every layer fills the overlay; a layer that lets the pointer through is marked
// transparent for mouse events by whoever makes it.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// UI thread only. Owns its layers (Qt parent ownership).
class Overlay : public QWidget {
    Q_OBJECT
public:
    explicit Overlay(QWidget* parent = nullptr);

    // Puts `entry` on top of every layer; the overlay takes ownership.
    void insert(QWidget* entry);
    // Takes `entry` out and deletes it later; an entry of another overlay is left alone.
    void remove(QWidget* entry);
    // Replaces the bottom layer (the page); the old one is deleted later.
    void setBase(QWidget* base);
    QWidget* base() const { return m_base; }
    // Bottom to top, the base first when there is one.
    QList<QWidget*> entries() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_base;
    QList<QPointer<QWidget>> m_entries; // above the base, bottom to top
};
