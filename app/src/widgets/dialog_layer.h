// One dialog's layer in an overlay: a translucent tint over the whole overlay with the dialog's
// control centred on it. Rebuilds the control on request (the dialog's state setter).
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGridLayout;

// Owned by its overlay; UI thread only.
class DialogLayer : public QWidget {
    Q_OBJECT
public:
    // `build` makes the control, given this layer's state setter.
    using Build = std::function<QWidget*(std::function<void()> setState)>;

    DialogLayer(QColor tint, Build build, QWidget* parent = nullptr);

    // Builds the control again in place of the current one.
    void rebuild();
    QWidget* control() const { return m_control; }

    // Run by a pointer release on the tint outside the control.
    std::function<void()> onMaskClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_tint;
    Build m_build;
    QGridLayout* m_layout = nullptr; // owned by this widget
    QPointer<QWidget> m_control;     // owned by this widget
};
