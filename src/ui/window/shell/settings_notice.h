#pragma once

// The one notice that an unreadable settings file was replaced by the
// defaults, naming where the old file was kept, and the one that the
// settings cannot be saved, naming why.

namespace purlo {

class MainWindow;

// Shows the notices for every save failure and copy kept since the last call, once the window
// is shown and no other modal box is open; otherwise leaves them for a later
// call.
void tell_kept_settings_copies(MainWindow &w);

} // namespace purlo
