#pragma once
// What an uploaded report photo may be called and what it must hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

struct UploadName {
    std::string deviceId;
    std::int64_t missionId = 0;
};

// Accepts exactly "<device id>_mimage_<mission id>.jpg": a device id of
// isDeviceId(), a mission id of 1 to 18 digits. Anything else (a path, a
// NUL byte, another extension) is refused, so the name can be joined to the
// upload folder as it is.
std::optional<UploadName> parseUploadName(std::string_view filename);

// True when the bytes start a JPEG image that the JPEG library can read the
// header of (dimensions and components known).
bool isJpeg(std::string_view bytes);

}  // namespace svc
