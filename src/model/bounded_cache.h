#pragma once

// A process-wide cache with an entry limit: storing into a full cache first
// empties it whole. Its mutex is held for one access only, never while a
// value is computed, so two threads that miss at once both compute and the
// later store wins. Values are shared and immutable, so a handle stays valid
// after the cache is emptied.

#include <QMutex>
#include <QMutexLocker>

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace purlo {

template <typename Key, typename Value, typename Hash = std::hash<Key>> class BoundedCache
{
public:
    using Handle = std::shared_ptr<const Value>;

    explicit BoundedCache(std::size_t limit) : limit_(limit) {}
    BoundedCache(const BoundedCache &) = delete;
    BoundedCache &operator=(const BoundedCache &) = delete;

    std::size_t limit() const { return limit_; }

    Handle get(const Key &key) const
    {
        QMutexLocker lock(&mutex_);
        const auto it = map_.find(key);
        return it == map_.end() ? Handle() : it->second;
    }

    Handle store(const Key &key, Value value)
    {
        return store(key, std::make_shared<const Value>(std::move(value)));
    }

    Handle store(const Key &key, Handle value)
    {
        QMutexLocker lock(&mutex_);
        if (map_.size() >= limit_)
            map_.clear();
        map_[key] = value;
        return value;
    }

    std::size_t size() const
    {
        QMutexLocker lock(&mutex_);
        return map_.size();
    }

    bool contains(const Key &key) const
    {
        QMutexLocker lock(&mutex_);
        return map_.find(key) != map_.end();
    }

    void clear()
    {
        QMutexLocker lock(&mutex_);
        map_.clear();
    }

private:
    const std::size_t limit_;
    mutable QMutex mutex_;
    std::unordered_map<Key, Handle, Hash> map_;
};

} // namespace purlo
