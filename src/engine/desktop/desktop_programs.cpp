// The computer's registered default programs (GIO), which only the desktop
// build has; a page opens every address in a new tab.
#include <gio/gio.h>

#include "engine/desktop/desktop_system.hpp"

namespace eng {

bool desktopHasProgramFor(const std::string& scheme) {
    if (scheme.empty()) return false;
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!info) return false;
    g_object_unref(info);
    return true;
}

}  // namespace eng
