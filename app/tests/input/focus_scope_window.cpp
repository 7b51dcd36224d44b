/*
 * Builds a real top-level window with a focusable strip above a view, and feeds it synthetic key
 * and mouse events. These enter at the native window handle, Qt routes them to a widget, and the
 * view passes what it gets to the sink it holds by reference. show() has to succeed before input
 * is sent: the handle exists only once the native window has been created, and keys follow the
 * focus.
 */
#include "focus_scope_window.h"

#include "models/input_sink.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

class FocusScope final : public QWidget {
public:
    FocusScope(InputSink& sink, QWidget* parent) : QWidget(parent), m_sink(sink)
    {
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, Qt reports moves only while a button is held, and the hover branch of
        // mouseMoveEvent would not run.
        setMouseTracking(true);
    }

protected:
    // The sink's answer decides acceptance; Qt offers a key event that is not accepted to the
    // parent widget next.
    void keyPressEvent(QKeyEvent* event) override { event->setAccepted(m_sink.handleKeyEvent(*event)); }
    void keyReleaseEvent(QKeyEvent* event) override { event->setAccepted(m_sink.handleKeyEvent(*event)); }
    void focusInEvent(QFocusEvent*) override { m_sink.enterOrLeave(true); }
    void focusOutEvent(QFocusEvent*) override { m_sink.enterOrLeave(false); }
    void mousePressEvent(QMouseEvent* event) override { m_sink.onPointDownImage(*event); }
    // Qt sends this in place of the second press of a double click, so the sink gets it as one
    // more press.
    void mouseDoubleClickEvent(QMouseEvent* event) override { m_sink.onPointDownImage(*event); }
    void mouseReleaseEvent(QMouseEvent* event) override { m_sink.onPointUpImage(*event); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() == Qt::NoButton)
            m_sink.onPointHoverImage(*event);
        else
            m_sink.onPointMoveImage(*event);
    }

private:
    InputSink& m_sink;
};

bool waitFor(const std::function<bool()>& condition)
{
    // Up to 200 rounds of 10 ms, about two seconds, with events processed meanwhile. A condition
    // that already holds returns without waiting.
    for (int round = 0; round < 200 && !condition(); ++round)
        QTest::qWait(10);
    return condition();
}

} // namespace

struct FocusScopeWindow::Widgets {
    QWidget window;
    QWidget* tabBar = nullptr;
    FocusScope* view = nullptr;
};

FocusScopeWindow::FocusScopeWindow(InputSink& sink, int tabBarHeight) : m(std::make_unique<Widgets>())
{
    m->window.resize(640, 480);
    auto* layout = new QVBoxLayout(&m->window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m->tabBar = new QWidget(&m->window);
    m->tabBar->setFixedHeight(tabBarHeight);
    m->tabBar->setFocusPolicy(Qt::StrongFocus);
    m->view = new FocusScope(sink, &m->window);
    layout->addWidget(m->tabBar);
    // The stretch gives the view the height left below the fixed bar, so its top edge lies at y =
    // tabBarHeight in the window.
    layout->addWidget(m->view, 1);
}

FocusScopeWindow::~FocusScopeWindow()
{
    // The view's focus-out would reach a sink that may be gone.
    delete m->view;
}

bool FocusScopeWindow::show()
{
    m->window.show();
    m->window.activateWindow();
    if (!QTest::qWaitForWindowActive(&m->window))
        return false;
    m->view->setFocus();
    return waitFor([&] { return m->view->hasFocus(); });
}

bool FocusScopeWindow::focusTabBar()
{
    m->tabBar->setFocus();
    return waitFor([&] { return m->tabBar->hasFocus(); });
}

void FocusScopeWindow::key(bool press, int qtKey, int evdev, unsigned keysym, const QString& text,
                           Qt::KeyboardModifiers modifiers)
{
    // XKB keycodes are evdev codes plus 8, so KEY_A (30) goes in as scan code 38.
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, evdev + 8, keysym, 0,
                    text);
    // sendEvent delivers before it returns, which is why the event can live on the stack.
    QCoreApplication::sendEvent(m->window.windowHandle(), &event);
}

void FocusScopeWindow::mouseMove(QPoint windowPos)
{
    QTest::mouseMove(m->window.windowHandle(), windowPos);
}

void FocusScopeWindow::mousePress(Qt::MouseButton button, QPoint windowPos)
{
    QTest::mousePress(m->window.windowHandle(), button, Qt::NoModifier, windowPos);
}

void FocusScopeWindow::mouseRelease(Qt::MouseButton button, QPoint windowPos)
{
    QTest::mouseRelease(m->window.windowHandle(), button, Qt::NoModifier, windowPos);
}
