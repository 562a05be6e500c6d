#include "engine/desktop/desktop_notifications.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/platform/atomic_file.hpp"
#include "engine/platform/bounded_json.hpp"

namespace eng {

namespace {

constexpr int fileVersion = 1;

nlohmann::json toJson(const DesktopNotificationService::Pending& p) {
    nlohmann::json j{{"dueAt", p.dueAt},
                     {"delaySeconds", p.notification.delaySeconds},
                     {"alert", p.notification.alert},
                     {"badge", p.notification.badge},
                     {"sound", p.notification.sound}};
    if (p.notification.custom) j["custom"] = *p.notification.custom;
    return j;
}

// A record that lacks its due time or its text cannot be delivered; the
// other fields fall back to what a freshly scheduled record would have.
std::optional<DesktopNotificationService::Pending> fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto due = j.find("dueAt");
    const auto alert = j.find("alert");
    if (due == j.end() || !due->is_number_integer() || alert == j.end() || !alert->is_string()) return std::nullopt;
    DesktopNotificationService::Pending p;
    p.dueAt = due->get<std::int64_t>();
    p.notification.alert = std::string(cutUtf8(alert->get_ref<const std::string&>(), maxPayloadTextBytes));
    if (auto d = j.find("delaySeconds"); d != j.end() && d->is_number_integer())
        p.notification.delaySeconds = d->get<std::int64_t>();
    if (auto b = j.find("badge"); b != j.end() && b->is_number_integer()) {
        const auto v = b->get<std::int64_t>();
        p.notification.badge = static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<int>::max()));
    }
    if (auto s = j.find("sound"); s != j.end() && s->is_string()) p.notification.sound = s->get<std::string>();
    if (auto c = j.find("custom"); c != j.end() && c->is_object()) p.notification.custom = boundedPayload(*c);
    return p;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

}  // namespace

DesktopNotificationService::DesktopNotificationService(std::filesystem::path file, const Clock& clock, Logger& log)
    : file_(std::move(file)), clock_(clock), log_(log) {
    load();
}

DesktopNotificationService::~DesktopNotificationService() {
    flush();
    closeBanner();
}

void DesktopNotificationService::load() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    // A schedule holds some thirty short records; anything far larger is not
    // one the game wrote.
    constexpr std::uintmax_t maxFileBytes = 4 * 1024 * 1024;
    const auto size = std::filesystem::file_size(file_, ec);
    std::ifstream in;
    if (!ec && size <= maxFileBytes) in.open(file_, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    const auto j = in ? parseBoundedJson(text.str(), maxFileBytes) : nlohmann::json();
    const auto list = j.is_object() ? j.find("pending") : j.end();
    if (!in || !j.is_object() || list == j.end() || !list->is_array()) {
        // Only reminders are lost, but the file is kept for whoever wants
        // to know why; the next change writes a sound one.
        const auto aside = std::filesystem::path(fmt::format("{}.unreadable-{}", file_.string(), clock_.unixSeconds()));
        std::filesystem::rename(file_, aside, ec);
        log_.line(fmt::format("Notifications: {} is unreadable; {}; starting with an empty schedule", file_.string(),
                              ec ? "could not keep it aside (" + ec.message() + ")" : "kept it as " + aside.string()));
        return;
    }
    if (auto b = j.find("badge"); b != j.end() && b->is_number_integer())
        badge_ = static_cast<int>(std::clamp<std::int64_t>(b->get<std::int64_t>(), 0, std::numeric_limits<int>::max()));
    std::size_t skipped = 0;
    for (const auto& item : *list) {
        if (auto p = fromJson(item))
            pending_.push_back(std::move(*p));
        else
            ++skipped;
    }
    if (skipped > 0)
        log_.line(fmt::format("Notifications: skipped {} unreadable record(s) in {}", skipped, file_.string()));
}

void DesktopNotificationService::flush() {
    if (!dirty_) return;
    dirty_ = false;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : pending_) list.push_back(toJson(p));
    const nlohmann::json j{{"version", fileVersion}, {"badge", badge_}, {"pending", std::move(list)}};
    std::error_code ec;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
    // A text that is not UTF-8 (a catalogue line, say) is written with
    // replacement characters rather than throwing out of the game loop.
    if (!writeFileAtomically(file_, j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"))
        log_.line(fmt::format("Notifications: could not write {} (schedule kept in memory)", file_.string()));
}

// A rebuild makes some thirty changes in a row; while the game loop runs
// they are written together at the next poll instead of one disk sync each.
void DesktopNotificationService::changed() {
    dirty_ = true;
    if (!engineAlive())
        flush();
    else
        armPoll();
}

// Polling only when something can happen (a write waits, a record falls
// due) rather than every second lets an idle headless run skip ahead.
void DesktopNotificationService::armPoll() {
    if (!engineAlive()) return;
    constexpr std::int64_t maxWait = 3600 * 1000;
    std::optional<std::int64_t> wait;
    if (dirty_) wait = pollMillis;
    const std::int64_t now = clock_.unixSeconds();
    for (const auto& p : pending_) {
        const std::int64_t secs = std::clamp<std::int64_t>(saturatingAdd(p.dueAt, -now), 0, maxWait / 1000);
        const std::int64_t ms = std::max(pollMillis, secs * 1000);
        wait = wait ? std::min(*wait, ms) : ms;
    }
    if (!wait) {
        pollTimer_.cancel();
        return;
    }
    pollTimer_ = engine_->timers().after(*wait, [this] { poll(); });
}

// Written at once rather than at the next poll: a full reset cancels and then
// ends the process, and a schedule left on disk would deliver the old game's
// reminders, with mission ids the new game gives to other missions.
void DesktopNotificationService::cancelAll() {
    log_.line(fmt::format("Notifications cancelled: {} pending", pending_.size()));
    pending_.clear();
    dirty_ = true;
    flush();
    armPoll();
}

void DesktopNotificationService::schedule(const LocalNotification& n) {
    // A phone cannot show a reminder in the past; it is dropped rather than
    // popping up at once.
    if (n.delaySeconds <= 0) {
        log_.line(fmt::format("Notification not scheduled, its time has passed ({} s): {}", n.delaySeconds, n.alert));
        return;
    }
    pending_.push_back(Pending{n, saturatingAdd(clock_.unixSeconds(), n.delaySeconds)});
    log_.line(fmt::format("Notification scheduled in {} s: {}", n.delaySeconds, n.alert));
    changed();
    if (system_.scheduled) system_.scheduled();
}

void DesktopNotificationService::setBadge(int number) {
    log_.line(fmt::format("App icon badge: {}", number));
    badge_ = number;
    changed();
}

bool DesktopNotificationService::engineAlive() const { return engine_ != nullptr && nativeLayer_.get() != nullptr; }

void DesktopNotificationService::attach(Engine& engine) {
    detach();
    engine_ = &engine;
    nativeLayer_ = engine.stage().nativeLayer().handle<Group>();
    armPoll();
}

void DesktopNotificationService::detach() {
    closeBanner();
    pollTimer_.cancel();
    bannerTimer_.cancel();
    engine_ = nullptr;
    nativeLayer_.reset();
    flush();
}

void DesktopNotificationService::poll() {
    const std::int64_t now = clock_.unixSeconds();
    const auto firstDue =
        std::stable_partition(pending_.begin(), pending_.end(), [now](const Pending& p) { return p.dueAt > now; });
    std::vector<Pending> due(std::make_move_iterator(firstDue), std::make_move_iterator(pending_.end()));
    pending_.erase(firstDue, pending_.end());
    if (!due.empty()) {
        std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.dueAt < b.dueAt; });
        for (const auto& p : due) log_.line(fmt::format("Notification delivered: {}", p.notification.alert));
        // The icon shows the badge of the newest notification, as on a phone.
        badge_ = due.back().notification.badge;
        dirty_ = true;
        // Several at once (the game was closed for a while): one banner, the
        // newest, is enough; a row of stale reminders helps nobody.
        if (engineAlive()) showBanner(due.back().notification);
        if (system_.shown) system_.shown(due.back().notification);
    }
    if (!engineAlive()) engine_ = nullptr;
    flush();
    armPoll();
}

void DesktopNotificationService::closeBanner() {
    bannerTimer_.cancel();
    if (Group* b = banner_.get()) {
        // Hidden at once even when the removal waits for a dispatch to end.
        for (const auto& c : b->children()) c->onTouch = nullptr;
        b->removeSelf();
    }
    banner_.reset();
}

void DesktopNotificationService::showBanner(const LocalNotification& n) {
    closeBanner();
    Group* layer = nativeLayer_.get();
    if (!layer) return;
    const Viewport& vp = engine_->viewport();
    constexpr double margin = 8, padX = 12, padY = 10, minHeight = 44;
    const double w = std::max(120.0, vp.actualContentWidth - 2 * margin);

    Group& banner = layer->add<Group>();
    banner.name = "notification banner";
    banner.x = vp.screenOriginX + margin;
    banner.y = vp.safeScreenOriginY() + margin;

    auto text =
        std::make_unique<Text>(engine_->graphics(), TextSpec{n.alert, "System", 13, w - 2 * padX, TextAlign::Left});
    const double h = std::max(minHeight, text->height() + 2 * padY);
    Rect& box = banner.add<Rect>(w, h);
    box.anchorX = 0;
    box.anchorY = 0;
    box.fill = Color::rgb255(28, 28, 30, 235);
    box.cornerRadius = 10;
    box.name = "notification banner box";
    box.automationLabel = n.alert;
    Text& label = static_cast<Text&>(banner.insert(std::move(text)));
    label.anchorX = 0;
    label.anchorY = 0.5;
    label.x = padX;
    label.y = h / 2;
    label.color = Color{1, 1, 1, 1};

    // Delivered on release so that the lift of the finger cannot fall
    // through to whatever lies under the banner once it has gone.
    box.onTouch = [this, n](DisplayObject& self, const TouchEvent& e) {
        if (e.phase != TouchPhase::Ended) return true;
        if (!self.containsPoint(e.x, e.y)) return true;
        // Closing drops this listener; nothing of it is used afterwards.
        NotificationEvent event;
        event.kind = NotificationEvent::Kind::Local;
        event.alert = n.alert;
        event.custom = n.custom.value_or(nlohmann::json::object());
        log_.line(fmt::format("Notification tapped: {}", event.alert));
        closeBanner();
        if (listener) {
            const auto deliver = listener;
            deliver(event);
        }
        return true;
    };
    banner_ = banner.handle<Group>();
    bannerTimer_ = engine_->timers().after(bannerMillis, [this] { closeBanner(); });
}

}  // namespace eng
