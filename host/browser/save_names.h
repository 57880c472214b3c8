// Where Save As starts, and the names it offers.
#pragma once

#include <optional>
#include <string>

#include <QString>

namespace browser {

// The user's Downloads folder as the desktop names it (XDG user directories), or the home
// folder when there is none.
QString downloads_directory();

// The folder name a drive's disc is saved under: its label, with '/', NUL and every control
// character made '_' and cut to what a file name holds, so that it is always one name in the
// folder chosen. A disc without a label, or one whose label is empty, ".", "..", "No label" or
// `no_label` (its translation), is saved as "disc-D".
QString drive_folder_name(const std::optional<std::string>& label, char letter, const QString& no_label);

// A label as the window shows it: control characters as U+FFFD, so that none reaches a title.
QString shown_label(const QString& label);

}  // namespace browser
