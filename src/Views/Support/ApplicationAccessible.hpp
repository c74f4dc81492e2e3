#pragma once

namespace veltro {

// Makes the application's element for assistive technology hold every shown top-level window,
// popups included (the tray panel, the profile popover, open menus), which the toolkit's own
// application element leaves out. Call once the application object exists, before assistive
// technology first asks for it; later calls do nothing.
void installApplicationAccessible();

}  // namespace veltro
