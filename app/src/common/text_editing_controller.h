// The text of an input field and its selection, owned by the dialog or page so that it outlives
// the field controls (a dialog rebuilds its controls; the text stays).
#pragma once

#include <QObject>
#include <QString>

// UI thread only. A selection of -1, -1 means none (no caret either).
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QString text = {}, QObject* parent = nullptr)
        : QObject(parent), m_text(std::move(text))
    {
    }

    QString text() const { return m_text; }
    int selectionStart() const { return m_selectionStart; }
    int selectionEnd() const { return m_selectionEnd; }
    bool hasSelection() const
    {
        return m_selectionStart >= 0 && m_selectionEnd >= 0 && m_selectionStart < m_selectionEnd;
    }

    // Sets the text with no selection.
    void setText(const QString& text) { setValue(text, -1, -1); }
    void setSelection(int start, int end) { setValue(m_text, start, end); }
    void setValue(const QString& text, int selectionStart, int selectionEnd)
    {
        if (text == m_text && selectionStart == m_selectionStart && selectionEnd == m_selectionEnd)
            return;
        m_text = text;
        m_selectionStart = selectionStart;
        m_selectionEnd = selectionEnd;
        emit changed();
    }

signals:
    void changed();

private:
    QString m_text;
    int m_selectionStart = -1;
    int m_selectionEnd = -1;
};
