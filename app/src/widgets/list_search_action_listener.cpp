/*
 * Holds the keyboard focus for a list and feeds printable input to the shared type-ahead buffer.
 * The buffer's answer picks the callback, which receives the buffer's text as it stands after that
 * character.
 */
#include "widgets/list_search_action_listener.h"

#include <QKeyEvent>
#include <QVBoxLayout>

ListSearchActionListener::ListSearchActionListener(TypeAheadBuffer& buffer, QWidget* child,
                                                   std::function<void(QString)> onNext,
                                                   std::function<void(QString)> onSearch, QWidget* parent)
    : QWidget(parent), m_buffer(buffer), m_onNext(std::move(onNext)), m_onSearch(std::move(onSearch))
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void ListSearchActionListener::showEvent(QShowEvent* event)
{
    // Focus is taken on each show, because key events go to the focused widget.
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void ListSearchActionListener::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Arrow keys carry no text and Backspace a control character, so both go to the base class,
    // which lets the parent handle them.
    if (text.isEmpty() || !text.at(0).isPrint()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key event that carries two characters makes two inputs and up to two callbacks.
    for (const QChar character : text) {
        if (m_buffer.input(QString(character)) == ListSearchAction::next) {
            if (m_onNext)
                m_onNext(m_buffer.text());
        } else if (m_onSearch) {
            m_onSearch(m_buffer.text());
        }
    }
}
