#pragma once

namespace kestova {

// Makes every registration of the service registry, in its fixed order.
void initializeDi();

}  // namespace kestova
