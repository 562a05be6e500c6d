#pragma once
#include <vector>

#include "engine/platform/compose.hpp"

namespace eng {

// Records the forms asked for; a test says whether the device can send.
class FakeCompose final : public ComposeService {
public:
    bool canSendMail() const override { return mailAvailable; }
    bool showMail(const MailForm& f) override {
        if (!mailAvailable) return false;
        mails.push_back(f);
        return true;
    }
    bool canSendMessages() const override { return messagesAvailable; }
    bool showMessage(const MessageForm& f) override {
        if (!messagesAvailable) return false;
        messages.push_back(f);
        return true;
    }

    bool mailAvailable = true, messagesAvailable = true;
    std::vector<MailForm> mails;
    std::vector<MessageForm> messages;
};

}  // namespace eng
