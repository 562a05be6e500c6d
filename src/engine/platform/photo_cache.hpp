#pragma once
// The screen-sized copies of photos that loadPhotoFile keeps beside the
// game ("photo_cache_<photo>_<version>_<width>x<height>.jpg"), so that showing
// a photo again never decodes the big one. The name tells which photo a copy
// was made from and which version of it, so a copy whose photo is gone or
// changed can be found and removed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// The name of the copy of `photo`, as the file is now, decoded to fit
// maxWidth × maxHeight pixels; nothing when the photo cannot be looked at.
std::optional<std::string> photoCopyName(const std::filesystem::path& photo, int maxWidth, int maxHeight);

enum class PhotoCopies { All, OfOlderVersions };

// Removes the copies of `photo` in `cacheDir` (all of them, or those made
// from an earlier version of it); returns how many went. Works for a photo
// that is gone already.
int removePhotoCopies(const std::filesystem::path& cacheDir, const std::filesystem::path& photo,
                      PhotoCopies which = PhotoCopies::All);

// Removes every copy in `cacheDir` whose photo is no longer a file of
// `photoDirs` as it was when the copy was made (gone or changed), and every
// copy of a name this game no longer makes; returns how many went.
int removeStalePhotoCopies(const std::filesystem::path& cacheDir, const std::vector<std::filesystem::path>& photoDirs);

}  // namespace eng
