// Where Save As starts, and the names it offers.
#pragma once

#include <optional>
#include <string>

#include <QString>

namespace browser {

// The user's Downloads folder as the desktop names it (XDG user directories), or the home
// folder when there is none.
QString downloads_directory();

// The folder name a drive's disc is saved under: its label made one safe name in the folder
// chosen ('/', '\\', NUL, control characters and what is no text made '_', spaces around taken
// off, cut to what a file name holds); disc-D where that leaves no name to give: no label, an
// empty one, nothing but what was made '_', ".", "..", one that begins with a dot (a hidden
// folder), "No label" or `no_label`, its translation.
QString folder_name_for_disc(const std::optional<std::string>& label, char letter, const QString& no_label = {});

// A label as the window shows it: control characters as U+FFFD, so that none reaches a title.
QString shown_label(const QString& label);

}  // namespace browser
