// One peer tab's face: its icon, a 6-pixel gap and its name in size 13, both in one colour.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class LabeledPeerTab : public QWidget {
    Q_OBJECT
public:
    LabeledPeerTab(int tabIndex, QString name, QColor colour, bool underlined, QWidget* parent = nullptr);

    int tabIndex() const { return m_index; }
    const QString& name() const { return m_name; }
    QSize sizeHint() const override;
    // The icon of a tab index: clock, star, compass, the book and group glyphs; else a question mark.
    static QString iconAsset(int tabIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont nameFont() const;

    int m_index;
    QString m_name;
    QColor m_colour;
    bool m_underlined;
    bool m_hovered = false;
};
