// Shared setting controls.
#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>

// A drop-down that shows `values` and reports the key of a choice: the key at the first entry equal to
// the chosen value. A choice equal to the shown value reports nothing. Disabled: it cannot be opened.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    ComboBox(QStringList keys, QStringList values, const QString& initialKey,
             std::function<void(const QString& key)> onChanged, bool enabled = true,
             QWidget* parent = nullptr);

    QString shownValue() const { return m_shown; }
    // As a user's choice of the entry at `index`.
    void choose(int index);

private:
    QStringList m_keys;
    QStringList m_values;
    QString m_shown;
    std::function<void(const QString&)> m_onChanged;
};
