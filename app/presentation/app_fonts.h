#pragma once

namespace kestova {

// Registers the type faces the program carries ("Montserrat", "MuseoModerno"), once per
// process; the screens name them by family.
void registerBundledFonts();

}  // namespace kestova
