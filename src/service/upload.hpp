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

// The upload as a form (multipart/form-data): the report's text travels in
// the body beside the photo, so a report of any length the game takes
// uploads, where a header of its text could pass the few kilobytes a proxy
// or server allows a header.
struct ReportForm {
    std::string reportText;  // empty when the form has no text field
    std::string_view photo;  // within the body the form was parsed from
};

// The form of exactly a "photo" field (image/jpeg) and at most one
// "report_text" field, between the boundary named in `contentType`;
// anything else (another field, a field twice, a cut-off body) is refused.
std::optional<ReportForm> parseReportForm(std::string_view body, std::string_view contentType);

// Whether a content type is the form's.
bool isReportFormType(std::string_view contentType);

}  // namespace svc
