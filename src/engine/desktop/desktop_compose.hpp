#pragma once
#include <string>

#include "engine/display/display_object.hpp"
#include "engine/platform/clipboard.hpp"
#include "engine/platform/compose.hpp"
#include "engine/platform/url_opener.hpp"

namespace eng {

class Engine;

// The text of an HTML fragment as a mail program without HTML shows it:
// tags dropped, a link's address in brackets after its text, the common
// entities decoded, <br> and </p> as line breaks.
std::string htmlToPlainText(const std::string& html);
// A mailto: address carrying the form: recipients, subject and body, each
// percent-encoded (RFC 6068). An HTML body goes as its plain text, since a
// mailto: address cannot carry HTML.
std::string mailtoUrl(const MailForm& form);

// The e-mail form is the player's own mail program, opened through a
// mailto: address. A computer cannot send text messages, so the message form
// shows the message in the window with a button that copies it to the
// clipboard, for the player to paste wherever they chat.
class DesktopCompose final : public ComposeService {
public:
    DesktopCompose(Engine& engine, UrlOpener& urls, Clipboard& clipboard);
    ~DesktopCompose() override;
    DesktopCompose(const DesktopCompose&) = delete;
    DesktopCompose& operator=(const DesktopCompose&) = delete;

    bool canSendMail() const override { return true; }
    bool showMail(const MailForm& form) override;
    bool canSendMessages() const override { return true; }
    bool showMessage(const MessageForm& form) override;

    Group* messagePanel() const { return panel_.get(); }

private:
    void closePanel();

    Engine& engine_;
    UrlOpener& urls_;
    Clipboard& clipboard_;
    Handle<Group> panel_;
};

}  // namespace eng
