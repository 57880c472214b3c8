/*
 * Turns the text of a command's argument into a location, an item or a local path. What goes wrong
 * in resolve or find is reported there through fail, so false or null needs no second message.
 */
#include "host/shell_context.h"

#include "host/local_path.h"

namespace shell {

bool shell_context::resolve(const std::string& text, location& where) const {
    std::string error;
    if (!parse_location(text, here, where, error)) {
        fail(text + ": " + error);
        return false;
    }
    return true;
}

item_ptr shell_context::find(const std::string& text, location& where) const {
    if (!resolve(text, where)) return nullptr;
    std::string error;
    item_ptr it = items.find(where, error);
    if (!it) fail(error);
    return it;
}

std::string shell_context::local_path(const std::string& text) const {
    return absolute_from(settings.start_directory, text);
}

}  // namespace shell
