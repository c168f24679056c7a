// The server mapper with rename: a server that maps keeps mapping, as the same server, after
// any rename, and the renamed link is in canonical form.

#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/mappers/server_mapper.h"
#include "fuzz_support.h"

// The name takes at most 64 characters from the front of the input and the link gets every byte
// left, so one input feeds both.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string nameBytes = input.ConsumeRandomLengthString(64);
    const std::string linkBytes = input.ConsumeRemainingBytesAsString();
    const QString name = QString::fromStdString(nameBytes);
    const QString link = QString::fromStdString(linkBytes);

    const auto server = kestova::ServerMapper::fromConfigUrl(link);
    // Only links that already map are tested; the rest still reach the log-line check.
    if (server) {
        const auto renamed = kestova::ServerMapper::withDisplayName(link, name);
        FUZZ_CHECK(renamed.has_value(), "a mappable link cannot be renamed: " + linkBytes);
        const auto after = kestova::ServerMapper::fromConfigUrl(*renamed);
        FUZZ_CHECK(after.has_value(), "the renamed server does not map: " + renamed->toStdString());
        // Only the id is compared, so the display name is free to change.
        FUZZ_CHECK(after->id() == server->id(),
                   "rename changed the server: " + server->id().toStdString() + " -> " +
                       after->id().toStdString());
        // The renamed link must be its own canonical form, unchanged by canonical.
        FUZZ_CHECK(kestova::ServerMapper::canonical(*renamed) == *renamed,
                   "renamed link is not canonical: " + renamed->toStdString());
    }
    kestova::fuzz::checkLogLines();
    return 0;
}
