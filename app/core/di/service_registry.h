#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace kestova {

class ServiceNotRegistered : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The process-wide table of services, keyed by type. Singletons are handed over at
// registration, lazy singletons are built on first resolution, factories build on every one.
// The registry owns its instances until reset() (process end).
class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    static ServiceRegistry& instance();

    template <typename T>
    void registerSingleton(std::shared_ptr<T> instance) {
        Entry entry;
        entry.kind = Kind::singleton;
        entry.instance = std::move(instance);
        put(typeid(T), std::move(entry));
    }

    template <typename T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> factory) {
        Entry entry;
        entry.kind = Kind::lazySingleton;
        entry.factory = [f = std::move(factory)]() -> std::shared_ptr<void> { return f(); };
        put(typeid(T), std::move(entry));
    }

    template <typename T>
    void registerFactory(std::function<std::shared_ptr<T>()> factory) {
        Entry entry;
        entry.kind = Kind::factory;
        entry.factory = [f = std::move(factory)]() -> std::shared_ptr<void> { return f(); };
        put(typeid(T), std::move(entry));
    }

    template <typename T>
    bool isRegistered() const {
        return m_entries.contains(typeid(T));
    }

    // Throws ServiceNotRegistered when the type has no registration.
    template <typename T>
    std::shared_ptr<T> get() {
        return std::static_pointer_cast<T>(resolve(typeid(T)));
    }

    template <typename T>
    std::shared_ptr<T> tryGet() {
        return isRegistered<T>() ? get<T>() : nullptr;
    }

    // Drops every registration and instance, newest lazy instance first.
    void reset();

private:
    enum class Kind { singleton, lazySingleton, factory };
    struct Entry {
        Kind kind = Kind::singleton;
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> factory;
        bool constructing = false;
    };

    void put(std::type_index type, Entry entry);
    std::shared_ptr<void> resolve(std::type_index type);

    std::unordered_map<std::type_index, Entry> m_entries;
    std::vector<std::shared_ptr<void>> m_creationOrder;
};

}  // namespace kestova
