// Fills a list by the records' keys: a repeated key replaces the earlier record in place.
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

template <typename T> class KeyedList {
public:
    explicit KeyedList(std::vector<T>& out) : m_out(out) {}
    void add(const QString& key, T record)
    {
        if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
            m_out[*it] = std::move(record);
            return;
        }
        m_index.insert(key, m_out.size());
        m_out.push_back(std::move(record));
    }

private:
    std::vector<T>& m_out;
    QHash<QString, std::size_t> m_index;
};
