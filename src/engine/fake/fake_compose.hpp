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
        return mailOpens;
    }
    bool canSendMessages() const override { return messagesAvailable; }
    bool showMessage(const MessageForm& f) override {
        if (!messagesAvailable) return false;
        messages.push_back(f);
        return true;
    }

    bool mailAvailable = true, messagesAvailable = true;
    // false: the device says it can send mail, but no form opens (a computer
    // without a mail program).
    bool mailOpens = true;
    std::vector<MailForm> mails;
    std::vector<MessageForm> messages;
};

}  // namespace eng
