// The connection page's suggestion list: our own box under the ID field that never takes the
// field's focus, with one painted tile per suggestion and a progress indicator before any merge.
#pragma once

#include "widgets/autocomplete.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QStyledItemDelegate>

#include <functional>

class AbModel;
class QListView;
class QStackedLayout;

class AutocompleteModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setPeers(SharedPeers peers);
    const SharedPeers& peers() const { return m_peers; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void refresh() { emit dataChanged(index(0), index(rowCount() - 1)); }

private:
    SharedPeers m_peers;
};

// Paints one AutocompletePeerTile.
class AutocompleteTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    AutocompleteTileDelegate(AbModel* ab, std::function<QString(const QString&)> translate, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    AbModel* m_ab;
    std::function<QString(const QString&)> m_translate;
};

class AutocompletePopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 319;

    AutocompletePopup(AbModel* ab, std::function<QString(const QString&)> translate, QWidget* parent);
    // Shows the suggestions (or the progress indicator while `loading`) under `anchor`.
    void showFor(QWidget* anchor, const SharedPeers& peers, bool loading);
    void refresh();
    // 52 for one, 146 for three, 193 for four, else 50 each; at most 200.
    static int heightFor(int count);

    std::function<void(const Peer&)> onSelect;
    AutocompleteModel& model() { return m_model; }
    QListView* list() const { return m_list; }
    bool showsProgress() const;

private:
    AutocompleteModel m_model;
    QListView* m_list;
    QWidget* m_progress;
    QStackedLayout* m_stack;
};
