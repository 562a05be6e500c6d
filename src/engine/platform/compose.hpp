#pragma once
#include <string>
#include <vector>

namespace eng {

struct MailForm {
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    bool isBodyHtml = false;
};

struct MessageForm {
    std::vector<std::string> to;
    std::string body;
};

// The phone's e-mail and text-message forms, filled in for the player to
// send or drop. Their outcome is the player's business; a device that cannot
// send one does not open it and answers false.
class ComposeService {
public:
    virtual ~ComposeService() = default;
    virtual bool canSendMail() const = 0;
    virtual bool showMail(const MailForm& form) = 0;
    virtual bool canSendMessages() const = 0;
    virtual bool showMessage(const MessageForm& form) = 0;
};

}  // namespace eng
