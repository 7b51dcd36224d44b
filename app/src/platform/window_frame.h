// The top-level native window of one window instance: frame only, the pages go inside.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// Owned by the multi-window facility (sub-windows) or by its instance; UI thread only.
// With prevent-close on, a close request is refused and reported through closeRequested so the
// tab framework decides; without it the window closes for real and reports closed.
class WindowFrame : public QWidget {
    Q_OBJECT
public:
    // Closes like the close button does; also for a hidden window, which gets no close event.
    void requestClose();

    // Edges the frame's own resize areas handle; the other edges are the system frame's.
    static constexpr Qt::Edges kResizeEdges = Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge;

    // The size a window has before anything restores or sets one (a first start's main window).
    static constexpr QSize kInitialSize{1280, 720};

    explicit WindowFrame(QWidget* parent = nullptr);

    void setPreventClose(bool prevent) { m_preventClose = prevent; }
    bool preventClose() const { return m_preventClose; }
    void setTitleBarHidden(bool hidden);
    bool titleBarHidden() const { return m_titleBarHidden; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return m_background; }
    // Replaces the content; the frame takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Thickness of the top resize band (top-left, top and top-right handles); 0 turns it off. The
    // band lies over the content's top edge: the content starts at the window's top.
    void setResizeEdgeSize(double size);
    double resizeEdgeSize() const { return m_resizeEdgeSize; }
    // The edges a press at `pos` would resize; none outside the band.
    Qt::Edges resizeEdgesAt(QPoint pos) const;
    QWidget* resizeBand() const;

signals:
    void closeRequested();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ResizeBand;

    void placeBand();

    QVBoxLayout* m_layout = nullptr; // owned by this widget
    QPointer<QWidget> m_content;     // owned by this widget
    ResizeBand* m_band = nullptr;    // owned by this widget, kept above the content
    QColor m_background;
    double m_resizeEdgeSize = 5.0;
    bool m_preventClose = false;
    bool m_titleBarHidden = false;
};
