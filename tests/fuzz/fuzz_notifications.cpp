// Notification payloads (a launch argument, the driver's notify) and the
// desktop schedule file, on any bytes. The first byte chooses which.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "engine/desktop/desktop_notifications.hpp"
#include "engine/desktop/sdl_host.hpp"
#include "engine/platform/bounded_json.hpp"
#include "fuzz_scratch.hpp"

namespace fs = std::filesystem;

namespace {

// A payload the game is handed is flat and bounded.
void checkPayload(const nlohmann::json& custom) {
    if (!custom.is_object() || custom.size() > eng::maxPayloadFields) __builtin_trap();
    for (const auto& [k, v] : custom.items()) {
        if (v.is_structured()) __builtin_trap();
        if (v.is_string() && v.get_ref<const std::string&>().size() > eng::maxPayloadTextBytes) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const auto j = eng::parseBoundedJson(text, eng::maxPayloadBytes);
        if (j.is_discarded()) return 0;
        if (const auto e = eng::parseNotification(j)) {
            checkPayload(e->custom);
            if (e->alert.size() > eng::maxPayloadTextBytes) __builtin_trap();
        }
        return 0;
    }
    // Each run writes the file again; a copy set aside by the last run stays,
    // and the loader keeps only the newest few.
    static const FuzzScratch scratch("plumora-fuzz-schedule-");
    const fs::path& dir = scratch.dir;
    std::ofstream(dir / "notifications.json", std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    eng::FakeClock clock(1767225600);
    eng::ConsoleLogger log(false, false);
    eng::DesktopNotificationService service(dir / "notifications.json", clock, log);
    for (const auto& p : service.pending()) {
        if (p.notification.alert.size() > eng::maxPayloadTextBytes) __builtin_trap();
        if (p.notification.custom) checkPayload(*p.notification.custom);
    }
    return 0;
}
