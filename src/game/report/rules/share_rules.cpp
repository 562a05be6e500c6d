/*
 * Prepares what a report's shares send and bounds what comes back from them. Photo names, the
 * reduced size for a tweet and the upload body are built here from plain values, and a service's
 * answer is cut to a length fit for storing. The functions keep no state and do no input or
 * output, so they can be called in any order.
 */
#include "game/report/rules/share_rules.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "game/community/rules/community_texts.hpp"

namespace game {

bool needsReducedCopy(std::int64_t photoBytes) { return photoBytes >= tweetPhotoLimitBytes; }

std::string reducedCopyName(std::int64_t missionId) { return fmt::format("mimage_{}.jpg_smaller.jpg", missionId); }

PixelSize reducedCopySize(PixelSize photo, PixelSize screen) {
    if (photo.width <= 0 || photo.height <= 0 || screen.width <= 0 || screen.height <= 0) return {1, 1};
    // The tighter side decides. A photo of 4000 by 3000 on a screen of 320 by 480 gives 0.08 and
    // 0.16, so 0.08 is used and the copy is 320 by 240.
    const double scale =
        std::min(static_cast<double>(screen.width) / photo.width, static_cast<double>(screen.height) / photo.height);
    return {std::max(1, static_cast<int>(std::lround(photo.width * scale))),
            std::max(1, static_cast<int>(std::lround(photo.height * scale)))};
}

std::string uploadFilename(std::string_view userId, std::int64_t missionId) {
    return fmt::format("{}_mimage_{}.jpg", userId, missionId);
}

std::string reportTextHeader(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    // The bytes are taken as unsigned: isalnum must not get a negative value, and the shift must
    // give an index from 0 to 15. A blank, 0x20, becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

UploadForm reportUploadForm(std::string_view reportText, std::string_view jpeg, std::string_view filename) {
    UploadForm f;
    // Ends at the first number whose delimiter occurs in neither part, as a finite text can hold
    // only so many of them.
    for (int n = 0;; ++n) {
        f.boundary = "plumora-report-" + std::to_string(n);
        const std::string delimiter = "--" + f.boundary;
        if (reportText.find(delimiter) == std::string_view::npos && jpeg.find(delimiter) == std::string_view::npos)
            break;
    }
    const std::string delimiter = "--" + f.boundary;
    f.body.reserve(reportText.size() + jpeg.size() + 400);
    f.body += delimiter + "\r\nContent-Disposition: form-data; name=\"report_text\"\r\n";
    f.body += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    f.body += reportText;
    f.body += "\r\n" + delimiter + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"";
    f.body += filename;
    f.body += "\"\r\nContent-Type: image/jpeg\r\n\r\n";
    f.body += jpeg;
    f.body += "\r\n" + delimiter + "--\r\n";
    return f;
}

std::string sharedPhotoUrl(std::string_view host, std::string_view filename) {
    if (host.empty()) return {};
    return webServiceUrl(host, "/api/upload_drop/" + std::string(filename));
}

BoundedAnswer boundedShareAnswer(std::string_view answer) {
    if (answer.size() <= maxStoredShareAnswer) return {std::string(answer), false};
    // answer[end] is the first byte dropped. If a two-byte character fills bytes 999 and 1000,
    // byte 1000 is a continuation, so end moves back to 999 and the whole character goes.
    std::size_t end = maxStoredShareAnswer;
    // Back off continuation bytes so that no character is cut in half.
    while (end > 0 && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) --end;
    return {std::string(answer.substr(0, end)), true};
}

}  // namespace game
