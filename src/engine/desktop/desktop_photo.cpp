/*
 * Stands in for a phone's camera, photo library, permissions and store pages with files on disk
 * and cards drawn on the engine's native layer. A capture or a choice goes through the same steps:
 * begin() stores the target path and the callback, answerWith() or cancel() settles it, and
 * finish() clears the request, lets the subclass tidy up through ended(), then posts the answer to
 * the engine. A chosen picture passes through writePictureAsJpeg(), so a completed request leaves
 * a JPEG at its target. The callback runs after the call that settled the request has returned,
 * and is dropped if the service has been destroyed by then.
 */
#include "engine/desktop/desktop_photo.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "engine/desktop/jpeg_decode.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"

namespace eng {

namespace fs = std::filesystem;

namespace {

// Pictures bigger than this are not opened at all (a converted PNG of that
// size would take gigabytes).
constexpr long long maxPicturePixels = 60'000'000;
// Side of a square thumbnail cell in content units. Decoding multiplies it by the engine's pixels
// per unit to get real pixels.
constexpr double thumbSize = 88;

// Judges by extension alone, in either case, so "A.JPG" passes. Whether the content really is a
// picture shows only when it is decoded.
bool isPictureName(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp" || ext == ".gif" || ext == ".webp" ||
           ext == ".tif" || ext == ".tiff";
}

// Lists one folder, without subfolders, sorted by path so that the camera's turn and the picker's
// grid keep a stable order. A missing or unreadable folder gives an empty list, and an error
// midway ends the listing with what was found so far.
std::vector<fs::path> picturesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one file whose type cannot be read is skipped without
        // ending the whole loop.
        std::error_code e2;
        if (it->is_regular_file(e2) && isPictureName(it->path())) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the whole file, or at most `limit` bytes of it. A file that cannot be opened gives the
// same empty result as an empty one, so callers cannot tell the two apart.
std::vector<std::uint8_t> readBytes(const fs::path& p, std::size_t limit = SIZE_MAX) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> b;
    if (!in) return b;
    if (limit == SIZE_MAX) {
        b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        b.resize(limit);
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(limit));
        // A file shorter than the limit leaves zeros at the end of the buffer; cutting to the
        // count really read keeps them from passing as content.
        b.resize(static_cast<std::size_t>(in.gcount()));
    }
    return b;
}

// A PNG's size from its header, so that a huge one is refused unopened.
std::optional<long long> pngPixels(const std::vector<std::uint8_t>& head) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The width sits at byte 16 and the height at byte 20, four bytes each, so 24 bytes are the
    // least that will do. No value means "not a PNG", and callers then go on to decode.
    if (head.size() < 24 || !std::equal(sig, sig + 8, head.begin())) return std::nullopt;
    // Big-endian 32-bit read: 00 00 0F A0 gives 4000. With a height of 3000 the product is
    // 12,000,000, under the limit, while 10000 x 8000 = 80,000,000 is over it.
    auto be = [&](std::size_t i) {
        return (static_cast<long long>(head[i]) << 24) | (head[i + 1] << 16) | (head[i + 2] << 8) | head[i + 3];
    };
    return be(16) * be(20);
}

// Builds the base of a modal card: a dark veil first, then the paper box above it. The group
// belongs to the native layer, so the caller keeps just a handle and must remove the group itself.
Group& cardGroup(Engine& engine, const std::string& name, double w, double h) {
    const Viewport& vp = engine.viewport();
    Group& g = engine.stage().nativeLayer().add<Group>();
    g.name = name;
    // Sized and placed by the actual content area and the screen origin, so the veil also covers
    // what lies outside the nominal content.
    Rect& veil = g.add<Rect>(vp.actualContentWidth, vp.actualContentHeight);
    veil.anchorX = veil.anchorY = 0;
    veil.x = vp.screenOriginX;
    veil.y = vp.screenOriginY;
    veil.fill = Color{0, 0, 0, 0.55f};
    veil.isHitTestable = true;
    // Returning true consumes the touch, so nothing under the card reacts while it is up.
    veil.onTouch = [](DisplayObject&, const TouchEvent&) { return true; };
    auto& box = g.add<RoundedRect>(w, h, 12);
    box.x = 160;
    box.y = 240;
    box.fill = style::paper();
    return g;
}

Text& cardText(Engine& engine, Group& g, const std::string& text, double size, double y, bool bold = false) {
    auto& t = g.add<Text>(engine.graphics(), TextSpec{text, bold ? style::systemFontBold() : style::systemFont(), size,
                                                      260.0, TextAlign::Center});
    t.color = style::ink();
    t.x = 160;
    t.y = y;
    return t;
}

// The label doubles as the button's name, so changing the text also changes the name it can be
// found by.
Button& cardButton(Engine& engine, Group& g, const std::string& label, double y, std::function<void()> onTap) {
    ButtonOptions bo;
    bo.label = label;
    bo.name = label;
    bo.width = 120;
    bo.height = 34;
    bo.labelColor = Color{1, 1, 1, 1};
    bo.onRelease = [onTap = std::move(onTap)](const ButtonEvent&) { onTap(); };
    auto& b = g.add<Button>(engine, bo);
    b.x = 160;
    b.y = y;
    return b;
}

}  // namespace

// Tries the environment variable, then the user-dirs.dirs file, then "Pictures" under the home
// folder. An empty value counts as unset and falls through to the next source. The folder returned
// is not checked for existence.
fs::path desktopPicturesDir() {
    const char* home = std::getenv("HOME");
    const fs::path homeDir = home ? fs::path(home) : fs::path(".");
    // These values may start with a literal $HOME, which no shell has expanded here. With
    // HOME=/home/me, "$HOME/Bilder" loses its first 5 characters and becomes "/home/me/Bilder".
    auto expand = [&](std::string v) {
        if (v.rfind("$HOME", 0) == 0) v = homeDir.string() + v.substr(5);
        return fs::path(v);
    };
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && *env) return expand(env);
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    const fs::path dirs = (cfg && *cfg ? fs::path(cfg) : homeDir / ".config") / "user-dirs.dirs";
    if (std::ifstream in(dirs); in) {
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = "XDG_PICTURES_DIR=";
            // The key must start the line, so commented-out lines are passed over.
            if (line.rfind(key, 0) != 0) continue;
            std::string v = line.substr(key.size());
            // The file's values are normally quoted. The size check keeps a lone quote from being
            // taken as both the opening and the closing one.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            if (!v.empty()) return expand(v);
        }
    }
    return homeDir / "Pictures";
}

bool writePictureAsJpeg(Graphics& graphics, const fs::path& source, const fs::path& target, std::string& why) {
    // The first 64 bytes serve three checks: that the file has content, that it is a JPEG, and how
    // large a PNG is. The full picture is decoded only after they pass.
    const auto head = readBytes(source, 64);
    if (head.empty()) {
        why = "cannot read " + source.filename().string() + " (missing or empty)";
        return false;
    }
    std::error_code ec;
    // Decided by content and not by extension, so a JPEG with a wrong name is still copied
    // unchanged, without a second lossy encoding.
    if (looksLikeJpeg(head.data(), head.size())) {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) why = "cannot write " + target.filename().string() + ": " + ec.message();
        return !ec;
    }
    if (auto px = pngPixels(head); px && *px > maxPicturePixels) {
        why = source.filename().string() + " is too large a picture";
        return false;
    }
    auto pixels = graphics.readImageFile(source.string());
    if (!pixels) {
        why = source.filename().string() + " is not a picture this computer can read";
        return false;
    }
    if (!graphics.writeJpeg(*pixels, target.string(), 92)) {
        why = "cannot write " + target.filename().string();
        return false;
    }
    return true;
}

// ---- Permissions -------------------------------------------------------------

DesktopPermissions::DesktopPermissions(Engine& engine, std::string mode) : engine_(engine), mode_(std::move(mode)) {
    // Any unknown mode, including an empty string, behaves as "granted".
    if (mode_ != "denied" && mode_ != "ask") mode_ = "granted";
    if (mode_ == "granted") granted_ = {"Camera", "Storage"};
}

bool DesktopPermissions::has(const std::string& p) const {
    return std::find(granted_.begin(), granted_.end(), p) != granted_.end();
}

void DesktopPermissions::startRequest(const PermissionRequest& r, Answer<> done) {
    std::string names;
    for (const auto& p : r.permissions) names += (names.empty() ? "" : ", ") + p;
    engine_.log().line(fmt::format("Permissions (desktop): request for [{}] \"{}\" - {}", names, r.rationaleTitle,
                                   mode_ == "ask" ? "granted" : "refused"));
    // Granted before the answer is posted, so an asker that checks again in its callback already
    // sees the new state. Both permissions are granted whatever was asked for; in "denied" mode
    // the list stays empty.
    if (mode_ == "ask") granted_ = {"Camera", "Storage"};
    // The answer reaches the asker only while its Request, and this, live.
    engine_.post([self = life_.weakRef(*this), done = std::move(done)] {
        if (self) done();
    });
}

// ---- Pending requests --------------------------------------------------------

void DesktopPhotoRequest::begin(const fs::path& target, PhotoAnswer done) {
    // Only one request can be pending. A new one cancels the old, whose asker is told Cancelled,
    // and for the picker this also takes down the old card before the new one is built.
    if (done_) cancel();
    target_ = target;
    done_ = std::move(done);
}

// Requires a pending request, since it dereferences done_ unchecked; answerWith() and cancel()
// test for one first.
void DesktopPhotoRequest::finish(PhotoResult r) {
    // The callback is moved out and done_ cleared before ended() runs, so the request no longer
    // counts as pending during the clean-up and cannot be settled twice.
    auto done = std::move(*done_);
    done_.reset();
    ended();
    // Answers arrive as a phone's would: on a later frame, and only while
    // the asker's Request lives.
    engine_.post([self = life_.weakRef(*this), done = std::move(done), r = std::move(r)] {
        if (self) done(r);
    });
}

// False means either that nothing was pending or that the picture could not be written. In the
// second case the request is over too, answered as Failed, so another file cannot be tried for it.
bool DesktopPhotoRequest::answerWith(const fs::path& source) {
    if (!done_) return false;
    std::string why;
    if (!writePictureAsJpeg(engine_.graphics(), source, target_, why)) {
        engine_.log().line("Photo (desktop): " + why);
        finish({PhotoOutcome::Failed, {}});
        return false;
    }
    engine_.log().line("Photo (desktop): " + source.filename().string() + " -> " + target_.filename().string());
    finish({PhotoOutcome::Completed, target_});
    return true;
}

bool DesktopPhotoRequest::cancel() {
    if (!done_) return false;
    engine_.log().line("Photo (desktop): cancelled");
    finish({PhotoOutcome::Cancelled, {}});
    return true;
}

// ---- Camera ---------------------------------------------------------------------

DesktopCamera::DesktopCamera(Engine& engine, std::optional<fs::path> pictures, const DesktopPermissions& permissions)
    : DesktopPhotoRequest(engine), dir_(std::move(pictures)), permissions_(permissions) {}

bool DesktopCamera::hasCamera() const {
    // With a system chooser set, a camera is reported even without a picture folder, since the
    // capture is then answered from that chooser.
    if (systemChooser_) return true;
    std::error_code ec;
    return dir_ && fs::is_directory(*dir_, ec);
}

// Must follow begin(): a chooser that answers from within the call then finds the request pending.
bool DesktopPhotoRequest::openedSystemChooser() const {
    if (!systemChooser_) return false;
    systemChooser_();
    return true;
}

void DesktopCamera::startCapture(const fs::path& target, PhotoAnswer done) {
    begin(target, std::move(done));
    if (openedSystemChooser()) return;
    // The folder is read again for each capture, so pictures added while the game runs take part.
    const auto pictures = dir_ ? picturesIn(*dir_) : std::vector<fs::path>{};
    if (pictures.empty()) {
        engine_.log().line("Camera (desktop): the camera folder holds no pictures");
        // Left pending: `photo FILE` or a dropped file can still answer it.
        return;
    }
    // Goes round the folder: with three pictures the captures take 0, 1, 2, then 0 again. The
    // counter moves on even if the picture turns out unreadable, so the next capture tries another
    // one.
    const fs::path shot = pictures[next_++ % pictures.size()];
    engine_.log().line("Camera (desktop): taking " + shot.string());
    answerWith(shot);
}

// ---- Photo library picker ---------------------------------------------------------

DesktopPhotoPicker::DesktopPhotoPicker(Engine& engine, fs::path picturesDir)
    : DesktopPhotoRequest(engine), dir_(std::move(picturesDir)) {}

// Takes down the card without answering: a request still pending here gets no callback.
DesktopPhotoPicker::~DesktopPhotoPicker() {
    loader_.cancel();
    decoding_.reset();
    if (auto* v = view_.get()) v->removeSelf();
}

// Runs for every outcome, by way of finish(). Loading stops here too, so no thumbnail work goes on
// for a card that is gone.
void DesktopPhotoPicker::ended() {
    loader_.cancel();
    toLoad_.clear();
    decoding_.reset();
    // Hidden at once; destroyed after the touch that chose, if any, is done.
    if (auto* v = view_.get()) v->removeSelf();
    view_.reset();
}

// The request is already pending when the card is built, so thumbnails, the Cancel button and a
// dropped file all settle it through the same two calls, answerWith() and cancel().
void DesktopPhotoPicker::startChoice(const fs::path& target, PhotoAnswer done) {
    begin(target, std::move(done));
    if (openedSystemChooser()) return;
    const auto pictures = picturesIn(dir_);
    engine_.log().line(fmt::format("Photo library (desktop): {} pictures in {}", pictures.size(), dir_.string()));
    Group& g = cardGroup(engine_, "photo picker", 300, 440);
    view_ = g.handle<Group>();
    cardText(engine_, g, "Choose a photo", 18, 44, true);
    cardText(engine_, g,
             pictures.empty() ? "No pictures in " + dir_.string() + ".\nDrop a picture file onto the window."
                              : "Tap a picture, or drop a picture file onto the window.",
             11, 70);
    const std::size_t n = std::min(pictures.size(), maxThumbnails);
    for (std::size_t i = 0; i < n; ++i) {
        Group& cell = g.add<Group>();
        cell.name = "picture " + pictures[i].filename().string();
        // Three columns centred on x = 160, with a pitch of 88 + 6 = 94. Picture 4 is in column 1
        // of row 1, so it lands at x = 160, y = 130 + 94 = 224; picture 0 is at x = 66, y = 130.
        cell.x = 160 + (static_cast<double>(i % 3) - 1) * (thumbSize + 6);
        cell.y = 130 + static_cast<double>(i / 3) * (thumbSize + 6);
        Rect& frame = cell.add<Rect>(thumbSize, thumbSize);
        frame.fill = style::line();
        frame.name = cell.name;
        frame.automationLabel = pictures[i].filename().string();
        const fs::path file = pictures[i];
        frame.onTouch = [this, file](DisplayObject& self, const TouchEvent& e) {
            // Chooses on release, and only if the finger is still over the frame, so sliding off a
            // thumbnail takes the tap back.
            if (e.phase == TouchPhase::Ended && self.containsPoint(e.x, e.y)) answerWith(file);
            return true;
        };
        // A handle and not a pointer, because the cell may be destroyed before its turn to load
        // comes.
        toLoad_.push_back({file, cell.handle<Group>()});
    }
    if (pictures.size() > n)
        cardText(engine_, g, fmt::format("({} more not shown)", pictures.size() - n), 11,
                 130 + 4 * (thumbSize + 6) - 40);
    cardButton(engine_, g, "Cancel", 430, [this] { cancel(); });
    // Thumbnails arrive one by one, so a folder of big photos never stalls a frame.
    loader_ = engine_.timers().every(16, [this] { loadNextThumbnail(); });
}

void DesktopPhotoPicker::loadNextThumbnail() {
    // One decode at a time: timer ticks that arrive while one is running do nothing, and the next
    // picture starts on a tick after it has finished.
    if (decoding_) return;
    if (toLoad_.empty()) {
        // The queue is filled once per card, so when it is empty the timer has nothing more to do.
        loader_.cancel();
        return;
    }
    Cell c = std::move(toLoad_.front());
    toLoad_.pop_front();
    Group* cell = c.cell.get();
    if (!cell) return;
    // Asks for the picture at the size it will be shown: at 2 pixels per unit, 88 becomes 176
    // pixels a side.
    const int px = static_cast<int>(thumbSize * engine_.graphics().pixelsPerUnit());
    const auto head = readBytes(c.file, 64);
    // The same limit as in writePictureAsJpeg(), so a PNG marked "?" here would also be refused if
    // tapped.
    if (auto pngPx = pngPixels(head); pngPx && *pngPx > maxPicturePixels) {
        showThumbnail(*cell, c.file, std::nullopt);
        return;
    }
    decoding_ = engine_.loadPhoto(c.file.string(), px, px, {},
                                  [this, file = c.file, shown = c.cell](std::optional<LoadedImage> img) {
                                      decoding_.reset();
                                      if (Group* cell = shown.get()) showThumbnail(*cell, file, img);
                                  });
}

void DesktopPhotoPicker::showThumbnail(Group& cell, const fs::path& file, const std::optional<LoadedImage>& img) {
    if (!img) {
        engine_.log().line("Photo library (desktop): " + file.filename().string() + " is not a readable picture");
        auto& t = cell.add<Text>(engine_.graphics(), TextSpec{"?", style::systemFontBold(), 30, {}, TextAlign::Center});
        t.color = style::inkSoft();
        return;
    }
    auto& image = cell.add<Image>(*img);
    // The smaller ratio fits the whole picture in the cell and keeps its proportions: 200 x 100
    // gives min(0.44, 0.88) = 0.44, hence 88 x 44. Pictures smaller than the cell are enlarged.
    const double scale = std::min(thumbSize / img->contentWidth, thumbSize / img->contentHeight);
    image.setWidth(img->contentWidth * scale);
    image.setHeight(img->contentHeight * scale);
}

// ---- Saving to the library ---------------------------------------------------------

bool DesktopPhotoLibrary::save(const fs::path& file) {
    const fs::path folder = dir_ / "Plumora";
    std::error_code ec;
    // The error is not checked here: if the folder could not be made, the copy below fails and its
    // reason is the one logged.
    fs::create_directories(folder, ec);
    const std::string stem = file.stem().string(), ext = file.extension().string();
    for (int n = 0; n < 10000; ++n) {
        // Tries "shot.jpg", then "shot-1.jpg", "shot-2.jpg" and so on, until a name is free.
        const fs::path target = folder / (n == 0 ? stem + ext : fmt::format("{}-{}{}", stem, n, ext));
        // copy_file without overwrite refuses an existing target, so two
        // saves can never replace each other's file.
        ec.clear();
        if (fs::copy_file(file, target, fs::copy_options::none, ec)) {
            log_.line("Photo library (desktop): saved " + target.string());
            return true;
        }
        // Only a taken name is worth another try. Any other error, such as a full disk, would come
        // back for each name, so the loop ends and the error is logged.
        if (ec != std::errc::file_exists) break;
    }
    log_.line("Photo library (desktop): could not save " + file.filename().string() + ": " + ec.message());
    return false;
}

// ---- Store review ----------------------------------------------------------------

DesktopStoreReview::~DesktopStoreReview() {
    if (auto* c = card_.get()) c->removeSelf();
}

// Shows one card at a time: an earlier one is removed first, or its handle would be overwritten
// and it would stay on screen.
void DesktopStoreReview::showCard(const std::string& title, const std::string& body) {
    if (auto* c = card_.get()) c->removeSelf();
    Group& g = cardGroup(engine_, "store review", 280, 170);
    cardText(engine_, g, title, 16, 190, true);
    cardText(engine_, g, body, 12, 232);
    cardButton(engine_, g, "Close", 290, [this] {
        // Looks the card up when tapped, because card_ is set only after this button has been
        // made.
        if (auto* c = card_.get()) c->removeSelf();
        card_.reset();
    });
    card_ = g.handle<Group>();
}

void DesktopStoreReview::requestReview() {
    engine_.log().line("Store review (desktop): a phone would now ask for a review of the app");
    showCard("Store review prompt", "A phone would ask here for a review of the app (stand-in).");
}

void DesktopStoreReview::showRatePopup(const RateRequest& r) {
    std::string address;
    if (platform_ == Platform::iOS)
        address = r.iOSAppId.empty() ? std::string("(no store id in the settings)")
                                     : "https://apps.apple.com/app/id" + r.iOSAppId;
    else
        address = r.iOSAppId.empty() ? std::string("(no store id in the settings)")
                                     : "https://play.google.com/store/apps/details?id=" + r.iOSAppId;
    engine_.log().line("Rate app (desktop): would open " + address);
    showCard("Rate the app", "A phone would open the app's store page:\n" + address);
}

// ---- Social clients not built yet -------------------------------------------------------

}  // namespace eng
