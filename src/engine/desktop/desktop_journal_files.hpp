#pragma once
#include <filesystem>

#include "engine/facade/engine.hpp"
#include "engine/platform/file_system.hpp"
#include "engine/platform/journal_files.hpp"
#include "engine/platform/url_opener.hpp"

namespace eng {

// The desktop keeps the exported journal in the documents folder under the
// names JournalFiles gives, and opens its page in the browser. An import
// reads the archive of that name from the same folder: the file another
// computer exported, copied there by the player (or left by this one's own
// export, which then adds nothing).
class DesktopJournalFiles final : public JournalFiles {
public:
    DesktopJournalFiles(Engine& engine, const FileSystem& files, UrlOpener& urls)
        : engine_(engine), files_(files), urls_(urls) {}

    JournalHandOver handOver(const std::filesystem::path& archive, const std::filesystem::path& page) override;
    PhotoThumbnailer thumbnailer() const override;

protected:
    void startChoice(JournalPickAnswer done) override;

private:
    Engine& engine_;
    const FileSystem& files_;
    UrlOpener& urls_;
    Lifetime life_;
};

}  // namespace eng
