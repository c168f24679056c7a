/*
 * Checks the registry's lifetimes: a lazy singleton is built on its first get and shared after
 * that, a factory builds a new object on each get, and a given singleton comes back unchanged. A
 * type that was never registered throws, and so does one whose factory asks for itself.
 * Counter::built counts constructions for the whole process, so each test that reads it sets it to
 * zero first.
 */
#include <gtest/gtest.h>

#include "core/di/service_registry.h"

namespace kestova {
namespace {

struct Counter {
    static inline int built = 0;
    Counter() { ++built; }
};
struct Dependent {
    std::shared_ptr<Counter> counter;
};

TEST(ServiceRegistry, LazySingletonIsBuiltOnceOnFirstResolution) {
    ServiceRegistry r;
    Counter::built = 0;
    r.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
    // Registering must not call the factory. Only the first get does that.
    EXPECT_EQ(Counter::built, 0);
    auto a = r.get<Counter>();
    auto b = r.get<Counter>();
    EXPECT_EQ(Counter::built, 1);
    EXPECT_EQ(a.get(), b.get());
}

TEST(ServiceRegistry, FactoryBuildsANewInstanceEachTime) {
    ServiceRegistry r;
    r.registerFactory<Counter>([] { return std::make_shared<Counter>(); });
    EXPECT_NE(r.get<Counter>().get(), r.get<Counter>().get());
}

TEST(ServiceRegistry, FactoriesResolveTheirDependenciesInside) {
    ServiceRegistry r;
    Counter::built = 0;
    r.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
    r.registerLazySingleton<Dependent>(
        [&r] { return std::make_shared<Dependent>(Dependent{r.get<Counter>()}); });
    auto dependent = r.get<Dependent>();
    // The Dependent factory's inner get builds the one Counter, so the later get reuses that
    // Counter and does not build another.
    EXPECT_EQ(Counter::built, 1);
    EXPECT_EQ(dependent->counter.get(), r.get<Counter>().get());
}

TEST(ServiceRegistry, SingletonIsTheGivenInstance) {
    ServiceRegistry r;
    auto given = std::make_shared<Counter>();
    r.registerSingleton<Counter>(given);
    EXPECT_EQ(r.get<Counter>(), given);
    EXPECT_TRUE(r.isRegistered<Counter>());
    EXPECT_FALSE(r.isRegistered<Dependent>());
}

TEST(ServiceRegistry, MissingAndCyclicRegistrationsThrow) {
    ServiceRegistry r;
    EXPECT_THROW(r.get<Counter>(), ServiceNotRegistered);
    // tryGet does not throw: an unregistered type gives null.
    EXPECT_EQ(r.tryGet<Counter>(), nullptr);
    // This factory asks for its own type while it is being built. The outer get must notice the
    // re-entry and throw logic_error.
    r.registerLazySingleton<Counter>([&r]() -> std::shared_ptr<Counter> {
        r.get<Counter>();
        return nullptr;
    });
    EXPECT_THROW(r.get<Counter>(), std::logic_error);
}

}  // namespace
}  // namespace kestova
