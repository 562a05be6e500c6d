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
// isDeviceId(), a mission id of 1 to 18 digits written the one way the game
// writes it (no leading zero), so one photo never has two names. Anything
// else (a path, a NUL byte, another extension) is refused, so the name can be
// joined to the upload folder as it is.
std::optional<UploadName> parseUploadName(std::string_view filename);

// The widest or tallest picture taken: far past any phone camera, and small
// enough that whoever shows the photo can decode it.
inline constexpr unsigned maxPhotoSide = 12000;

enum class JpegCheck {
    Whole,         // a whole picture, perhaps followed by other bytes
    NotJpeg,       // not a JPEG the library can read the header of
    CutShort,      // the picture's data ends before the picture does
    TooManyPixels  // wider or taller than maxPhotoSide
};

// Reads the header with the JPEG library and walks the picture's segments up
// to its end marker, so that a body cut off in transfer is told from a whole
// picture without decoding it.
JpegCheck checkJpeg(std::string_view bytes);

}  // namespace svc
