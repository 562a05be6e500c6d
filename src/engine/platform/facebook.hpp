#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/async.hpp"

namespace eng {

// What the Facebook client reports: the end of its initialisation, a login
// phase, or the outcome of a dialog it showed.
struct FacebookEvent {
    std::string type;   // "fbinit", "login", "dialog", "request"
    std::string phase;  // for logins: "login", "loginFailed", "loginCancelled"
    bool didComplete = false;
    bool isError = false;
    std::string response;
};

struct FacebookPhoto {
    std::string url;
};

// The fields of a share dialog.
struct FacebookDialog {
    std::string link, title, description;
    std::vector<FacebookPhoto> photos;  // the "photo" dialog only
};

using FacebookListener = std::function<void(const FacebookEvent&)>;
using FacebookEvents = Answer<const FacebookEvent&>;

// The phone's Facebook client. Events arrive later, on the game's thread,
// at the listener registered last, while the Request that registered it
// lives.
class FacebookClient {
public:
    virtual ~FacebookClient() = default;
    [[nodiscard]] Request initialise(FacebookListener listener) {
        auto [request, events] = makeRequest<const FacebookEvent&>(std::move(listener));
        startInitialise(std::move(events));
        return std::move(request);
    }
    virtual bool isReady() const = 0;
    // Absent while nobody is logged in.
    virtual std::optional<std::string> accessToken() const = 0;
    virtual void login() = 0;
    // `type` is "photo", "link" or "feed".
    virtual void showDialog(const std::string& type, const FacebookDialog& dialog) = 0;

protected:
    // The client keeps only the stream's answer.
    virtual void startInitialise(FacebookEvents events) = 0;
};

}  // namespace eng
