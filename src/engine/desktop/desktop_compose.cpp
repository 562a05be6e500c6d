/*
 * Builds a mailto: address from a mail form for the URL opener, and draws a text message form as a
 * panel in the stage's native layer. On the mail path an HTML body is first reduced to text, then
 * recipients, subject and body are percent-encoded one by one and joined. On the message path the
 * texts are measured before anything is placed, because the panel's height and each row's position
 * follow from them. The panel is held by a handle, and the close button, the next message and the
 * destructor all remove it the same way.
 */
#include "engine/desktop/desktop_compose.hpp"

#include <cctype>

#include "engine/facade/engine.hpp"
#include "engine/widget/button.hpp"
#include "engine/widget/shapes.hpp"
#include "engine/widget/style.hpp"

namespace eng {

namespace {

// Works on bytes, so a UTF-8 character becomes one escape per byte: "é" (C3 A9) gives "%C3%A9".
std::string percentEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would be an invalid argument to isalnum and would index
    // hex out of range.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            // Mail wants CRLF line ends.
            out += "%0D%0A";
        } else {
            out += '%';
            // High half first, then low: a space is 0x20, so hex[2] and hex[0] give "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Changes bytes in place and keeps the length, so a position found in the lowered copy also fits
// the original text.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The value of attribute `name` inside one tag's text, if it has one.
std::string attribute(const std::string& tag, const std::string& name) {
    // The search runs on the lowered copy, so `name` must be lower case; the value is cut from
    // `tag` itself, since an address may depend on its case.
    const std::string l = lower(tag);
    for (std::size_t at = l.find(name); at != std::string::npos; at = l.find(name, at + 1)) {
        // A match must start the text or follow white space; otherwise "data-href" would pass for
        // "href".
        if (at > 0 && !std::isspace(static_cast<unsigned char>(l[at - 1]))) continue;
        std::size_t i = at + name.size();
        while (i < l.size() && std::isspace(static_cast<unsigned char>(l[i]))) ++i;
        // Something other than '=' means a longer name or one without a value: in "hreflang=en" an
        // 'l' follows "href", so the search goes on.
        if (i >= l.size() || l[i] != '=') continue;
        ++i;
        while (i < l.size() && std::isspace(static_cast<unsigned char>(l[i]))) ++i;
        if (i >= l.size()) return {};
        const char q = tag[i];
        if (q == '"' || q == '\'') {
            const std::size_t end = tag.find(q, i + 1);
            // Without a closing quote the value runs to the end of the tag.
            return tag.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        }
        std::size_t end = i;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
        return tag.substr(i, end - i);
    }
    return {};
}

// One pass that never rescans its own output, so "&amp;lt;" becomes "&lt;" and not "<". Entities
// outside the table stay as written.
std::string decodeEntities(const std::string& s) {
    static const struct {
        const char* entity;
        const char* text;
    } entities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&')
            for (const auto& e : entities) {
                const std::string_view ent(e.entity);
                // compare stops at the end of `s`, so a cut-off entity such as "&am" simply fails
                // to match.
                if (s.compare(i, ent.size(), ent) == 0) {
                    out += e.text;
                    i += ent.size();
                    done = true;
                    break;
                }
            }
        if (!done) out += s[i++];
    }
    return out;
}

}  // namespace

// Copies text between tags and acts on just a few tags. `See <a href="u">this</a><br>` gives "See
// this (u)" and a line break: the address waits in openLinks until its </a>.
std::string htmlToPlainText(const std::string& html) {
    std::string out;
    std::vector<std::string> openLinks;  // the href of each <a> not yet closed
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            const std::size_t next = html.find('<', i);
            out += decodeEntities(html.substr(i, next == std::string::npos ? std::string::npos : next - i));
            i = next == std::string::npos ? html.size() : next;
            continue;
        }
        const std::size_t close = html.find('>', i);
        if (close == std::string::npos) {
            // A '<' that opens no tag is text.
            out += decodeEntities(html.substr(i));
            break;
        }
        const std::string tag = html.substr(i + 1, close - i - 1);
        const std::string l = lower(tag);
        std::size_t nameEnd = 0;
        // Stopping at '/' makes "br", "br/" and "br /" all yield "br". A closing tag yields an
        // empty name, which is why those are tested on `l` below.
        while (nameEnd < l.size() && !std::isspace(static_cast<unsigned char>(l[nameEnd])) && l[nameEnd] != '/')
            ++nameEnd;
        const std::string name = l.substr(0, nameEnd);
        if (name == "a") {
            // Pushed even when there is no href, so that each </a> pops the entry of its own <a>;
            // the empty address is then left out.
            openLinks.push_back(decodeEntities(attribute(tag, "href")));
        } else if (l.rfind("/a", 0) == 0 && (l.size() == 2 || std::isspace(static_cast<unsigned char>(l[2])))) {
            if (!openLinks.empty()) {
                if (!openLinks.back().empty()) out += " (" + openLinks.back() + ")";
                openLinks.pop_back();
            }
        } else if (name == "br" || l == "/p" || l == "/div") {
            out += "\n";
        }
        i = close + 1;
    }
    return out;
}

std::string mailtoUrl(const MailForm& form) {
    std::string to;
    for (const auto& r : form.to) {
        if (!to.empty()) to += ',';
        to += percentEncode(r);
    }
    std::string url = "mailto:" + to;
    // The first field present takes '?', a later one '&'; a body without a subject therefore still
    // starts with '?'.
    char sep = '?';
    if (!form.subject.empty()) {
        // The std::string is needed: a char plus a bare literal would be pointer arithmetic, not
        // joining.
        url += sep + std::string("subject=") + percentEncode(form.subject);
        sep = '&';
    }
    // Converted before the empty test, so a body of tags that leave no text adds no "body=" field.
    const std::string body = form.isBodyHtml ? htmlToPlainText(form.body) : form.body;
    if (!body.empty()) url += sep + std::string("body=") + percentEncode(body);
    return url;
}

DesktopCompose::DesktopCompose(Engine& engine, UrlOpener& urls, Clipboard& clipboard)
    : engine_(engine), urls_(urls), clipboard_(clipboard) {}

// The panel's buttons capture `this`, so the panel must not outlive the object.
DesktopCompose::~DesktopCompose() { closePanel(); }

bool DesktopCompose::showMail(const MailForm& form) {
    engine_.log().line("Mail form: handing the message to the mail program");
    return urls_.openUrl(mailtoUrl(form));
}

void DesktopCompose::closePanel() {
    if (auto* p = panel_.get()) p->removeSelf();
    panel_.reset();
}

// Replaces a panel that is still up. True means that the message was shown, not that it was sent.
bool DesktopCompose::showMessage(const MessageForm& form) {
    closePanel();
    engine_.log().line("Text message form: a computer cannot send one; showing the message to copy");
    const Viewport& vp = engine_.viewport();
    Graphics& g = engine_.graphics();
    auto& view = engine_.stage().nativeLayer().add<Group>();
    view.name = "message form";
    panel_ = view.handle<Group>();

    auto& veil = view.add<Rect>(vp.actualContentWidth, vp.actualContentHeight);
    veil.anchorX = veil.anchorY = 0;
    veil.x = vp.screenOriginX;
    veil.y = vp.screenOriginY;
    veil.fill = Color{0.02f, 0.04f, 0.12f, 0.5f};
    veil.isHitTestable = true;
    // Answers true to every touch so that the veil takes them instead of what lies beneath it.
    veil.onTouch = [](DisplayObject&, const TouchEvent&) { return true; };

    // The group sits at the middle of the window, so the rows below are placed around zero, from
    // -boxH / 2 to boxH / 2.
    auto& box = view.add<Group>();
    box.x = vp.screenOriginX + vp.actualContentWidth / 2;
    box.y = vp.screenOriginY + vp.actualContentHeight / 2;
    constexpr double boxW = 280, pad = 16;
    const double inner = boxW - 2 * pad;
    TextSpec titleSpec{"Text message", style::systemFontBold(), 17, inner, TextAlign::Center};
    TextSpec noteSpec{
        "This computer cannot send text messages. Copy the message and send it from your phone or "
        "any chat:",
        style::systemFont(), 13, inner, TextAlign::Center};
    // 16 narrower than the other texts, which leaves 8 on each side inside the bubble.
    TextSpec bodySpec{form.body, style::systemFont(), 14, inner - 16, TextAlign::Left};
    const double titleH = g.measureText(titleSpec).contentHeight;
    const double noteH = g.measureText(noteSpec).contentHeight;
    const double bodyH = g.measureText(bodySpec).contentHeight;
    constexpr double buttonH = 38, gap = 10;
    // Must add up the same steps as `y` takes below: the fixed parts make 116, and the three
    // measured heights come on top.
    const double boxH = pad + titleH + gap + noteH + gap + bodyH + 16 + gap + buttonH + pad;

    auto& panel = box.add<RoundedRect>(boxW, boxH, 16);
    panel.fill = style::paper();
    panel.stroke = style::withAlpha(style::blue(), 0.6f);
    panel.strokeWidth = 1.5;
    panel.shadow = Shadow{0, 4, 14, Color{0, 0, 0, 0.45f}};
    // `y` is the top edge of the next row; after the last step it stands buttonH + pad above the
    // bottom edge.
    double y = -boxH / 2 + pad;
    auto& title = box.add<Text>(g, titleSpec);
    title.anchorY = 0;
    title.y = y;
    title.color = style::blue();
    y += titleH + gap;
    auto& note = box.add<Text>(g, noteSpec);
    note.anchorY = 0;
    note.y = y;
    note.color = style::inkSoft();
    y += noteH + gap;
    auto& bubble = box.add<RoundedRect>(inner, bodyH + 16, 10);
    bubble.anchorY = 0;
    bubble.y = y;
    bubble.fill = Color::rgb255(226, 240, 255);
    auto& body = box.add<Text>(g, bodySpec);
    body.anchorY = 0;
    body.y = y + 8;
    body.color = style::ink();
    body.name = "message body";
    y += bodyH + 16 + gap;

    // Here (248 - 10) / 2 = 119, so the button centres fall at -64.5 and 64.5 with the gap of 10
    // between them.
    const double bw = (inner - gap) / 2;
    ButtonOptions copy;
    copy.id = copy.name = "COPY";
    copy.label = "COPY";
    copy.width = bw;
    copy.height = buttonH;
    copy.font = style::systemFontBold();
    copy.fontSize = 14;
    copy.labelColor = Color{1, 1, 1, 1};
    // A copy, because the button may be pressed long after `form` is gone.
    const std::string text = form.body;
    copy.onRelease = [this, text](const ButtonEvent& e) {
        clipboard_.setText(text);
        engine_.log().line("Text message form: message copied to the clipboard");
        e.target.setLabel("COPIED");
    };
    auto& copyButton = box.add<Button>(engine_, std::move(copy));
    copyButton.x = -inner / 2 + bw / 2;
    copyButton.y = y + buttonH / 2;
    ButtonOptions done;
    done.id = done.name = "CLOSE";
    done.label = "CLOSE";
    done.width = bw;
    done.height = buttonH;
    done.font = style::systemFontBold();
    done.fontSize = 14;
    done.labelColor = Color{1, 1, 1, 1};
    // Removal from inside the release is deferred by the stage.
    done.onRelease = [this](const ButtonEvent&) { closePanel(); };
    auto& doneButton = box.add<Button>(engine_, std::move(done));
    doneButton.x = inner / 2 - bw / 2;
    doneButton.y = y + buttonH / 2;
    return true;
}

}  // namespace eng
