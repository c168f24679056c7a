// The catalog's link reader: the canonical form of a link that reads is itself readable and
// is its own canonical form.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/config_link.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = kestova::fuzz::text(data, size);
    if (const auto link = kestova::ConfigLink::parse(text)) {
        const QString canonical = link->toRawLink();
        const auto again = kestova::ConfigLink::parse(canonical);
        FUZZ_CHECK(again.has_value(),
                   "canonical form does not read back: " + canonical.toStdString());
        FUZZ_CHECK(again->toRawLink() == canonical,
                   "canonical form is not a fixed point: " + canonical.toStdString() + " -> " +
                       again->toRawLink().toStdString());
        FUZZ_CHECK(again->scheme() == link->scheme(), "canonical form changes the kind");
        (void)link->format();
        (void)link->remark();
    }
    kestova::fuzz::checkLogLines();
    return 0;
}
