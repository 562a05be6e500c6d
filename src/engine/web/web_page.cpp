/*
 * Carries the game's calls over to the page's JavaScript. Each function in eng::web passes its
 * arguments to an EM_JS function, whose body runs as script in the page. Strings cross as pointers
 * to UTF-8 text and flags as 0 or 1, because the script sees only numbers. Apart from the page
 * size, the work is done by Module.plumoraHost, which must exist before the first such call.
 */
#include "engine/web/web_page.hpp"

#include <emscripten.h>

// The bodies are the page's script; Module.plumoraHost is made by the
// pre-run script (plumora_pre.js).
EM_JS(void, plumora_js_page_size, (int* w, int* h), {
    HEAP32[w >> 2] = Math.max(1, Math.floor(window.innerWidth));
    HEAP32[h >> 2] = Math.max(1, Math.floor(window.innerHeight));
});
EM_JS(void, plumora_js_persist_soon, (), { Module.plumoraHost.persistSoon(); });
// The !! turns the number back into a real JavaScript boolean.
EM_JS(void, plumora_js_open_photo_input, (int camera), { Module.plumoraHost.openPhotoInput(!!camera); });
EM_JS(void, plumora_js_open_journal_input, (), { Module.plumoraHost.openJournalInput(); });
// UTF8ToString makes JavaScript strings during the call, so the script may keep them after the C++
// memory is gone. Reading stops at the first null byte.
EM_JS(void, plumora_js_offer_download, (const char* path, const char* name, const char* mime),
      { Module.plumoraHost.offerDownload(UTF8ToString(path), UTF8ToString(name), UTF8ToString(mime)); });
EM_JS(void, plumora_js_write_clipboard, (const char* text), { Module.plumoraHost.writeClipboard(UTF8ToString(text)); });
EM_JS(void, plumora_js_show_text_field, (int shown), { Module.plumoraHost.showTextField(!!shown); });
EM_JS(void, plumora_js_persist_and_reload, (), { Module.plumoraHost.persistAndReload(); });
// The host's address reaches the script as a plain number, to be given back unchanged as the first
// argument of the exported functions.
EM_JS(void, plumora_js_attach_host, (void* host, int headless), { Module.plumoraHost.attach(host, !!headless); });
EM_JS(void, plumora_js_frame_presented, (), { Module.plumoraHost.framePresented(); });
EM_JS(void, plumora_js_frame_worked, (double ms), { Module.plumoraHost.frameWorked(ms); });
EM_JS(void, plumora_js_notifications_wanted, (), { Module.plumoraHost.notificationsWanted(); });
EM_JS(void, plumora_js_show_notification, (const char* text),
      { Module.plumoraHost.showNotification(UTF8ToString(text)); });
EM_JS(void, plumora_js_script_ended, (int code, const char* errors),
      { Module.plumoraHost.scriptEnded(code, UTF8ToString(errors)); });

// Reads a property rather than calling a function, so the result is the share at this moment.
EM_JS(double, plumora_js_resources_arrived, (), { return Module.plumoraHost.resourceShare; });
EM_JS(void, plumora_js_image_set_chosen, (int set), { Module.plumoraHost.imageSetChosen(set); });

namespace eng::web {

// The script writes straight into the two ints. HEAP32 counts in 4-byte steps, hence the shift by
// 2: address 1024 is index 256. Both results are at least 1, even for a window of no size.
void pageSize(int& width, int& height) { plumora_js_page_size(&width, &height); }
void persistSoon() { plumora_js_persist_soon(); }
void openPhotoInput(bool camera) { plumora_js_open_photo_input(camera ? 1 : 0); }
void openJournalInput() { plumora_js_open_journal_input(); }
void offerDownload(const std::string& path, const std::string& name, const std::string& mime) {
    // The pointers hold until this call returns, which is long enough as the script converts them
    // at once.
    plumora_js_offer_download(path.c_str(), name.c_str(), mime.c_str());
}
void writeClipboard(const std::string& text) { plumora_js_write_clipboard(text.c_str()); }
void showTextField(bool shown) { plumora_js_show_text_field(shown ? 1 : 0); }
void persistAndReload() { plumora_js_persist_and_reload(); }
void attachHost(void* host, bool headless) { plumora_js_attach_host(host, headless ? 1 : 0); }
void framePresented() { plumora_js_frame_presented(); }
void frameWorked(double ms) { plumora_js_frame_worked(ms); }
void notificationsWanted() { plumora_js_notifications_wanted(); }
void showNotification(const std::string& text) { plumora_js_show_notification(text.c_str()); }
void scriptEnded(int exitCode, const std::string& errors) { plumora_js_script_ended(exitCode, errors.c_str()); }
double resourcesArrived() { return plumora_js_resources_arrived(); }
void imageSetChosen(int set) { plumora_js_image_set_chosen(set); }

}  // namespace eng::web
