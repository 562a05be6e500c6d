// An upload is checked whole before its photo is written, and "OK" means the
// photo survives a power cut.

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>

#include "service/sqlite_store.hpp"
#include "service/upload.hpp"
#include "service_fixture.hpp"

namespace svctest {
namespace {

const std::string device = "0123456789abcdef0123456789abcdef";

// A file that cannot be opened reads as an empty string, so a missing photo shows up as a failed
// comparison with the expected bytes.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using UploadChecks = EachStoreFixture;

// A good photo for mission 7 is stored first. The refused uploads then aim at the same name, or at
// a second name for the same mission, so a write that came before a check would show as changed
// bytes or as an extra file.
TEST_P(UploadChecks, ARefusedUploadTouchesNeitherThePhotoNorTheReport) {
    const std::string name = device + "_mimage_7.jpg";
    const std::string first = makeJpeg(48, 32);
    ASSERT_EQ(upload(name, device, "7", first, headerEncode("first"))->status, 200);

    const std::string jpeg = makeJpeg(64, 64, 1, 2, 3);
    // The last ff d9 is the picture's end marker; cutting there leaves all the data and removes
    // only the proof that it is complete.
    const std::size_t eoi = jpeg.rfind("\xff\xd9");
    ASSERT_NE(eoi, std::string::npos);
    struct Case {
        const char* what;
        std::string filename, mission, body, text;
        int status;
    };
    // The status tells the kind of refusal: 400 for the text or the name, 415 for a picture that
    // is not whole, 413 for one too large. %e9 alone is not UTF-8, and %c3 opens a two-byte letter
    // that never ends. Zero bytes after a cut do not stand in for the missing end.
    const Case cases[] = {
        {"text not UTF-8", name, "7", jpeg, "caf%e9", 400},
        {"text cut inside a letter", name, "7", jpeg, "caf%c3", 400},
        {"text with a NUL", name, "7", jpeg, "a%00b", 400},
        {"picture without its end", name, "7", jpeg.substr(0, eoi), "", 415},
        {"picture cut in its scan", name, "7", jpeg.substr(0, jpeg.size() / 2), "", 415},
        {"picture cut in its header", name, "7", jpeg.substr(0, 200), "", 415},
        {"cut picture padded to length", name, "7", jpeg.substr(0, jpeg.size() / 2) + std::string(400, '\0'), "", 415},
        {"wider than 12000 px", name, "7", makeJpeg(12001, 1), "", 413},
        {"taller than 12000 px", name, "7", makeJpeg(1, 12001), "", 413},
        {"a second name for mission 7", device + "_mimage_07.jpg", "7", jpeg, "", 400},
    };
    for (const Case& c : cases) {
        auto r = upload(c.filename, device, c.mission, c.body, c.text);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_EQ(r->body, "ERROR") << c.what;
    }
    // After ten refusals the folder must still hold the first photo byte for byte and nothing
    // else, neither a temporary file nor the photo named with 07.
    EXPECT_EQ(slurp(uploadDir() / name), first);
    EXPECT_EQ(filesUnder(uploadDir()), 1u);
    EXPECT_EQ(store().reportByFilename(name)->text, "first");
    EXPECT_EQ(store().reports(svc::ReportFilter::All, 10).size(), 1u);

    // What the game sends is taken, to the edges.
    const std::pair<std::string, std::string> fine[] = {
        {makeJpeg(12000, 1), headerEncode("caf\xc3\xa9 \xf0\x9f\x90\xb8\nline two")},
        {jpeg + std::string(100, '\0'), ""},  // trailing bytes after the end
    };
    // Both bodies go to the same name, so the second replaces the first. The file must equal the
    // body sent, trailing bytes included.
    for (const auto& [body, text] : fine) {
        auto r = upload(name, device, "7", body, text);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(slurp(uploadDir() / name), body);
    }
    // The last upload had no text, and that empty text replaces the one stored before it.
    EXPECT_EQ(store().reportByFilename(name)->text, "");
}

INSTANTIATE_TEST_SUITE_P(Stores, UploadChecks, eachStore, storeName);

// The form the game sends: its text and photo come back exactly; a form of
// other fields, a field twice or a body cut short is refused.
TEST(ReportForm, TheTextAndPhotoComeBackAndAnyOtherFormIsRefused) {
    // The photo contains a line break and two dashes, the beginning of a delimiter, so a parser
    // that stops before comparing the whole boundary would cut it short.
    const std::string photo = "\xff\xd8 not checked here \r\n--almost \xff\xd9";
    // Builds one part: delimiter line, headers, empty line, content. The line break after the
    // content belongs to the next delimiter and must not come back as part of the text or photo.
    // The closing delimiter is left to the cases.
    auto part = [](const std::string& name, const std::string& type, const std::string& content) {
        return "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
               (name == "photo" ? "; filename=\"p.jpg\"" : "") + "\r\n" +
               (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + content + "\r\n";
    };
    std::string longText;
    for (int i = 0; i < 1000; ++i) longText += "\xE3\x81\x82";  // あ
    const std::string type = "multipart/form-data; boundary=b0undary";
    struct Case {
        const char* what;
        std::string body, type;
        std::optional<std::string> text;  // nullopt: refused
    };
    // A form without text is accepted with an empty string, which is different from nullopt. The
    // body cut at 90 bytes ends inside the headers: 12 bytes of delimiter line, 64 of
    // Content-Disposition and the 14 of "Content-Type: ".
    const Case cases[] = {
        {"text and photo",
         part("report_text", "text/plain; charset=utf-8", longText) + part("photo", "image/jpeg", photo) +
             "--b0undary--\r\n",
         type, longText},
        {"photo alone, quoted boundary", part("photo", "image/jpeg", photo) + "--b0undary--",
         "Multipart/Form-Data; boundary=\"b0undary\"", ""},
        {"no photo", part("report_text", "", "hi") + "--b0undary--", type, std::nullopt},
        {"photo not a JPEG", part("photo", "image/png", photo) + "--b0undary--", type, std::nullopt},
        {"text twice",
         part("report_text", "", "a") + part("report_text", "", "b") + part("photo", "image/jpeg", photo) +
             "--b0undary--",
         type, std::nullopt},
        {"another field", part("photo", "image/jpeg", photo) + part("user_id", "", "x") + "--b0undary--", type,
         std::nullopt},
        {"cut short", part("photo", "image/jpeg", photo).substr(0, 90), type, std::nullopt},
        {"no boundary named", part("photo", "image/jpeg", photo) + "--b0undary--", "multipart/form-data", std::nullopt},
        {"another boundary", part("photo", "image/jpeg", photo) + "--b0undary--", "multipart/form-data; boundary=other",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto form = svc::parseReportForm(c.body, c.type);
        // Stops the test on a mismatch, so past the next line both optionals hold a value and can
        // be read.
        ASSERT_EQ(form.has_value(), c.text.has_value());
        if (!form) continue;
        EXPECT_EQ(form->reportText, *c.text);
        EXPECT_EQ(form->photo, photo);
    }
}

TEST(JpegCheck, AProgressivePictureIsWholeOnlyWithAllItsScans) {
    // Several scans, each with its own tables in between.
    std::string p;
    // The length field counts its own two bytes but not the marker: length 20 is written as 00 14
    // and followed by 18 bytes.
    const auto segment = [&](unsigned char marker, std::size_t length) {
        p += '\xff';
        p += static_cast<char>(marker);
        p += static_cast<char>(length >> 8);
        p += static_cast<char>(length & 0xff);
        p += std::string(length - 2, '\x01');
    };
    const std::string whole = makeJpeg(16, 16);
    // The real headers (the library reads them), then made-up scan data.
    const std::size_t sos = whole.find("\xff\xda");
    // The length is stored high byte first. Without the casts a byte of 0x80 or more could be
    // negative where char is signed and spoil the sum.
    const std::size_t sosLength =
        (static_cast<unsigned char>(whole[sos + 2]) << 8) | static_cast<unsigned char>(whole[sos + 3]);
    // Two bytes more than the length field says, for the marker in front of it.
    const std::string scanHeader = whole.substr(sos, 2 + sosLength);
    p = whole.substr(0, sos) + scanHeader;
    // The explicit length keeps the bytes after the NUL.
    p += std::string("\x12\xff\x00\x34\xff\xd0\x56", 7);  // data, a stuffed byte, a restart marker
    // A Huffman table segment between two scans: the check must step over it by its length and go
    // on to the next scan.
    segment(0xc4, 20);
    p += scanHeader;
    p += "\x78\x9a";
    EXPECT_EQ(svc::checkJpeg(p), svc::JpegCheck::CutShort);
    EXPECT_EQ(svc::checkJpeg(p + "\xff\xd9"), svc::JpegCheck::Whole);
    EXPECT_EQ(svc::checkJpeg(p + "\xff\xff\xd9"), svc::JpegCheck::Whole);  // fill bytes
    // A lone ff at the end is only the beginning of a marker, so the picture still counts as cut.
    EXPECT_EQ(svc::checkJpeg(p + "\xff"), svc::JpegCheck::CutShort);
    // The first markers are right but the headers cannot be read, which is a different answer from
    // a cut picture.
    EXPECT_EQ(svc::checkJpeg("\xff\xd8\xff\xe0 nothing"), svc::JpegCheck::NotJpeg);
}

// Keeps what a disk would still hold after a power cut: a file's bytes once
// it was synced, a name once its directory was synced. One kind of call can
// be made to fail.
class PowerCutCalls : public durable::FileCalls {
public:
    // Either "fsync" or "fsync-dir", as fsync() records them; the empty string matches neither, so
    // nothing fails.
    std::string failOp;
    std::map<std::string, std::string> durable;  // name -> bytes
    std::vector<std::string> calls;

    // Only files get an entry in names_. A descriptor opened with O_DIRECTORY has none, and that
    // is how fsync() tells the two apart.
    int open(const char* path, int flags, mode_t mode) override {
        const int fd = durable::FileCalls::open(path, flags, mode);
        if (fd >= 0 && (flags & O_DIRECTORY) == 0) names_[fd] = fs::path(path).filename();
        return fd;
    }
    // Records the bytes the system took, not those offered, so a short write is not counted as a
    // full one.
    ssize_t write(int fd, const void* data, std::size_t size) override {
        const ssize_t n = durable::FileCalls::write(fd, data, size);
        if (n > 0) written_[names_[fd]].append(static_cast<const char*>(data), static_cast<std::size_t>(n));
        return n;
    }
    // The call is recorded first and may then fail before any state moves on, so a failed sync
    // makes nothing durable. A file sync copies the bytes written so far; a directory sync takes
    // over the renames done so far.
    int fsync(int fd) override {
        const bool dir = names_.count(fd) == 0;
        calls.push_back(dir ? "fsync-dir" : "fsync");
        if (failOp == calls.back()) {
            errno = EIO;
            return -1;
        }
        if (dir)
            durableNames_ = renamed_;
        else
            synced_[names_[fd]] = written_[names_[fd]];
        return durable::FileCalls::fsync(fd);
    }
    int close(int fd) override {
        // The system reuses descriptor numbers. A stale entry would make a directory opened later
        // under this number look like a file.
        names_.erase(fd);
        return durable::FileCalls::close(fd);
    }
    int rename(const char* from, const char* to) override {
        calls.push_back("rename");
        const int r = durable::FileCalls::rename(from, to);
        // Bytes are kept under the name the file was opened with, so the new name has to point
        // back to it.
        if (r == 0) renamed_[fs::path(to).filename()] = fs::path(from).filename();
        return r;
    }
    // The photo a power cut now would leave under `name`, if any.
    std::optional<std::string> afterPowerCut(const std::string& name, const std::optional<std::string>& before) const {
        // Follows the durable name to the synced bytes. Without a synced name the earlier photo is
        // still there; a synced name whose bytes were never synced leaves an empty file.
        const auto n = durableNames_.find(name);
        if (n == durableNames_.end()) return before;
        const auto s = synced_.find(n->second);
        return s == synced_.end() ? std::string() : s->second;
    }

private:
    std::map<int, std::string> names_;
    // The first two map a file name to its bytes, the last two a new name to the name it was
    // renamed from. synced_ and durableNames_ are what survives a cut.
    std::map<std::string, std::string> written_, synced_, renamed_, durableNames_;
};

TEST(UploadDurability, OkIsAnsweredOnlyOnceThePhotoAndItsNameAreSynced) {
    struct Case {
        const char* what;
        std::string failOp;
        int status;
        // What the folder shows right after the answer, with no power cut, as opposed to
        // afterPowerCut().
        bool newPhotoNow;
    };
    const Case cases[] = {
        {"a clean upload", "", 200, true},
        {"the photo's sync fails", "fsync", 500, false},
        // The new name is there but would not survive a cut: not "OK".
        {"the folder's sync fails", "fsync-dir", 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path uploads = svc::uploadDirIn(dir.path());
        fs::create_directories(uploads);
        auto store = svc::openSqliteStore(dir.path());
        const std::string name = device + "_mimage_3.jpg";
        const std::string old = makeJpeg(8, 8), photo = makeJpeg(20, 20);
        // Written past PowerCutCalls, which therefore knows nothing of it; that is why
        // afterPowerCut() is given the old bytes. The temporary stream closes at the end of the
        // statement, before the upload starts.
        std::ofstream(uploads / name, std::ios::binary) << old;
        PowerCutCalls calls;
        calls.failOp = c.failOp;
        svc::Context ctx{*store, uploads, [] { return std::int64_t{1}; }, {}, {}, calls};
        svc::Request req;
        req.method = "PUT";
        req.path = "/api/send_report_image.php";
        req.headers = {{"filename", name}, {"user_id", device}, {"mission_id", "3"}, {"content-type", "image/jpeg"}};
        req.body = photo;

        const svc::Answer a = svc::route(ctx, req);
        EXPECT_EQ(a.status, c.status);
        if (a.status == 200) {
            EXPECT_EQ(calls.afterPowerCut(name, old), photo) << "answered OK before the photo was durable";
            EXPECT_TRUE(store->reportByFilename(name));
        } else {
            EXPECT_FALSE(store->reportByFilename(name));
            // Also holds when the folder's sync failed: the new photo is visible now, but a cut
            // would bring the old one back.
            EXPECT_EQ(calls.afterPowerCut(name, old), old);
        }
        EXPECT_EQ(slurp(uploads / name), c.newPhotoNow ? photo : old);
        EXPECT_EQ(filesUnder(uploads), 1u) << "a temporary file was left";
    }
}

}  // namespace
}  // namespace svctest
