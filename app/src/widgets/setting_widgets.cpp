#include "widgets/setting_widgets.h"

ComboBox::ComboBox(QStringList keys, QStringList values, const QString& initialKey,
                   std::function<void(const QString& key)> onChanged, bool enabled, QWidget* parent)
    : QComboBox(parent), m_keys(std::move(keys)), m_values(std::move(values)),
      m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("comboBox"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    addItems(m_values);
    const qsizetype initial = m_keys.indexOf(initialKey);
    const int shown = initial >= 0 && initial < m_values.size() ? int(initial) : 0;
    if (!m_values.isEmpty()) {
        setCurrentIndex(shown);
        m_shown = m_values[shown];
    }
    setEnabled(enabled);
    connect(this, &QComboBox::activated, this, &ComboBox::choose);
}

void ComboBox::choose(int index)
{
    if (index < 0 || index >= m_values.size())
        return;
    const QString value = m_values[index];
    if (value == m_shown)
        return;
    m_shown = value;
    setCurrentIndex(int(m_values.indexOf(value)));
    const qsizetype first = m_values.indexOf(value);
    if (m_onChanged && first >= 0 && first < m_keys.size())
        m_onChanged(m_keys[first]);
}
