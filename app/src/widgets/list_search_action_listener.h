// A key listener around a list: each typed character goes to the type-ahead buffer, which says
// whether to jump to the next match or to search for the grown text.
#pragma once

#include "common/list_search_action.h"

#include <QWidget>

#include <functional>

class ListSearchActionListener : public QWidget {
    Q_OBJECT
public:
    // `buffer` is not owned and outlives the listener; takes ownership of `child`.
    ListSearchActionListener(TypeAheadBuffer& buffer, QWidget* child, std::function<void(QString)> onNext,
                             std::function<void(QString)> onSearch, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TypeAheadBuffer& m_buffer;
    std::function<void(QString)> m_onNext;
    std::function<void(QString)> m_onSearch;
};
