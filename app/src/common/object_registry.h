// A window's objects by type and tag, so code of that window finds them without a reference passed round.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

// `find` of an object that is not registered.
class ObjectNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One per window instance, owned by it; UI thread only. An owned object lives until it is removed or
// the registry ends (later registrations end first); a QObject registered by reference is held weakly
// and counts as missing once it is gone. Permanent entries survive `remove` unless forced.
class ObjectRegistry {
public:
    ObjectRegistry() = default;
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;
    ~ObjectRegistry() { clear(); }

    // Registers `object` under its type and `tag`, replacing what was there.
    template <typename T> T& put(std::shared_ptr<T> object, const QString& tag = {}, bool permanent = false)
    {
        T* raw = object.get();
        store(key<T>(tag), Entry{std::static_pointer_cast<void>(std::move(object)), {}, permanent, 0});
        return *raw;
    }

    // Registers a QObject that something else owns, held weakly.
    template <typename T> void putWeak(T* object, const QString& tag = {})
    {
        QPointer<QObject> weak(object);
        store(key<T>(tag),
              Entry{{}, [weak, object]() -> void* { return weak ? object : nullptr; }, false, 0});
    }

    // Throws ObjectNotFound when nothing of that type and tag is registered.
    template <typename T> T& find(const QString& tag = {}) const
    {
        if (T* found = tryFind<T>(tag))
            return *found;
        throw ObjectNotFound(std::string("no ") + typeid(T).name() + " registered under the tag \"" +
                             tag.toStdString() + "\"");
    }

    template <typename T> T* tryFind(const QString& tag = {}) const
    {
        const auto it = m_entries.find(key<T>(tag));
        if (it == m_entries.end())
            return nullptr;
        return static_cast<T*>(it->second.owned ? it->second.owned.get() : it->second.weak());
    }

    // The owning handle of an object registered with put; none otherwise.
    template <typename T> std::shared_ptr<T> findShared(const QString& tag = {}) const
    {
        const auto it = m_entries.find(key<T>(tag));
        return it == m_entries.end() ? nullptr : std::static_pointer_cast<T>(it->second.owned);
    }

    template <typename T> bool isRegistered(const QString& tag = {}) const
    {
        return tryFind<T>(tag) != nullptr;
    }

    // False when nothing was removed (missing, or permanent without `force`).
    template <typename T> bool remove(const QString& tag = {}, bool force = false)
    {
        const auto it = m_entries.find(key<T>(tag));
        if (it == m_entries.end() || (it->second.permanent && !force))
            return false;
        // Moved out first: the object's destructor may look into the registry.
        Entry entry = std::move(it->second);
        m_entries.erase(it);
        return true;
    }

    // Removes everything, the latest registration first.
    void clear();

private:
    using Key = std::pair<std::type_index, QString>;
    struct Entry {
        std::shared_ptr<void> owned;
        std::function<void*()> weak; // objects owned elsewhere
        bool permanent = false;
        quint64 order = 0;
    };

    template <typename T> static Key key(const QString& tag) { return {std::type_index(typeid(T)), tag}; }
    void store(Key key, Entry entry);

    std::map<Key, Entry> m_entries;
    quint64 m_nextOrder = 0;
};
