#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// What the report's shares send and keep, apart from the screen.
namespace game {

// A photo this size or bigger goes to Twitter as a copy reduced to the screen.
inline constexpr std::int64_t tweetPhotoLimitBytes = 3'000'000;
bool needsReducedCopy(std::int64_t photoBytes);
// "mimage_<id>.jpg_smaller.jpg", in the temporary directory.
std::string reducedCopyName(std::int64_t missionId);

struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
// The photo fitted inside the visible screen, enlarged when it is smaller,
// keeping its proportions; never zero.
PixelSize reducedCopySize(PixelSize photo, PixelSize screen);

// The name of the photo at the web service: "<device id>_mimage_<id>.jpg".
std::string uploadFilename(std::string_view userId, std::int64_t missionId);
// The report_text header: every byte but an ASCII letter, digit or "_" as
// "%" and two lower-case hexadecimal digits.
std::string reportTextHeader(std::string_view text);
// The upload as the service takes it: a form with the report's text beside
// the photo, so that a report of any length and letters the game accepts
// goes in the body (a header of its encoded text may pass the few kilobytes
// a server allows). The boundary is one found in neither.
struct UploadForm {
    std::string boundary, body;
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary; }
};
UploadForm reportUploadForm(std::string_view reportText, std::string_view jpeg, std::string_view filename);
// Where the service serves an uploaded photo, for the web service `host`
// setting (empty when none is set).
std::string sharedPhotoUrl(std::string_view host, std::string_view filename);

// A tweet id or a Facebook answer is kept in the database; no real one is
// anywhere near this long, so anything longer is cut here (at a character
// boundary) rather than stored whole.
inline constexpr std::size_t maxStoredShareAnswer = 1000;
// The text as it may be stored, and whether it had to be cut.
struct BoundedAnswer {
    std::string text;
    bool cut = false;
};
BoundedAnswer boundedShareAnswer(std::string_view answer);

}  // namespace game
