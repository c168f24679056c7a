#pragma once

namespace kestova {

// Makes every registration of the service registry, in its fixed order.
void initializeDi();

// Serves remote configuration over HTTP(S) from the build's address, unless a platform was set
// already (tests set their own).
void installRemoteConfigPlatform();

}  // namespace kestova
