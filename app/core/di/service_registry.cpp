/*
 * Stores and resolves services keyed by type_index, erasing each to shared_ptr<void>; the header's
 * templates cast back with static_pointer_cast. put records registrations, resolve hands out
 * instances according to each entry's kind, and m_creationOrder holds instances in the order the
 * registry received them.
 */
#include "core/di/service_registry.h"

namespace kestova {

ServiceRegistry& ServiceRegistry::instance() {
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::put(std::type_index type, Entry entry) {
    // Only singletons arrive with an instance; lazy ones join the order once built.
    // insert_or_assign lets a new registration replace an older one of the same type.
    if (entry.instance) m_creationOrder.push_back(entry.instance);
    m_entries.insert_or_assign(type, std::move(entry));
}

std::shared_ptr<void> ServiceRegistry::resolve(std::type_index type) {
    auto it = m_entries.find(type);
    if (it == m_entries.end()) {
        throw ServiceNotRegistered(std::string("Service not registered: ") + type.name());
    }
    Entry& entry = it->second;
    switch (entry.kind) {
        case Kind::singleton:
            return entry.instance;
        case Kind::factory:
            return entry.factory();
        case Kind::lazySingleton: {
            if (entry.instance) return entry.instance;
            // If A's factory resolves B and B's resolves A, the second lookup of A lands here and
            // throws instead of recursing.
            if (entry.constructing) {
                throw std::logic_error(std::string("Cyclic service dependency: ") + type.name());
            }
            entry.constructing = true;
            std::shared_ptr<void> built;
            try {
                // The factory may resolve other services, which may rehash the table.
                auto factory = entry.factory;
                built = factory();
            } catch (...) {
                // The flag is cleared on failure so a later resolve retries the factory rather
                // than reporting a cycle.
                m_entries.at(type).constructing = false;
                throw;
            }
            Entry& settled = m_entries.at(type);
            settled.constructing = false;
            settled.instance = built;
            m_creationOrder.push_back(built);
            return built;
        }
    }
    return {};
}

void ServiceRegistry::reset() {
    m_entries.clear();
    // Services built later may depend on earlier ones: release them first.
    while (!m_creationOrder.empty()) m_creationOrder.pop_back();
}

}  // namespace kestova
