#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/atomic_file.hpp"

namespace eng {

// The three directories the game knows: read-only resources shipped with it,
// documents that outlive the app (database, photos) and temporary files.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::filesystem::path resourceDir() const = 0;
    virtual std::filesystem::path documentsDir() const = 0;
    virtual std::filesystem::path temporaryDir() const = 0;

    std::filesystem::path resource(const std::string& name) const { return resourceDir() / name; }
    std::filesystem::path document(const std::string& name) const { return documentsDir() / name; }
    std::filesystem::path temporary(const std::string& name) const { return temporaryDir() / name; }

    // Names of the regular files in a directory; empty when it cannot be read.
    std::vector<std::string> list(const std::filesystem::path& dir) const;
    bool exists(const std::filesystem::path& p) const;
    bool remove(const std::filesystem::path& p) const;
    std::optional<std::string> readText(const std::filesystem::path& p) const;

    // The calls the durable writer makes on these directories; tests give
    // their own to cut the power or fill the disk at a chosen moment.
    virtual FileCalls& fileCalls() const { return systemFileCalls(); }

    // The share, 0 to 1, of the resources the screens need that is in
    // resourceDir(). A page fetches most of them while its loading screen
    // shows, and its host keeps this up to date; shipped with the game, they
    // are all there from the start.
    double resourcesArrived() const { return resourcesArrived_; }
    void setResourcesArrived(double share) { resourcesArrived_ = share < 0 ? 0 : share > 1 ? 1 : share; }

private:
    double resourcesArrived_ = 1;
};

// Directories given explicitly (desktop data dir, or a test's temp dir).
class DirectoryFileSystem final : public FileSystem {
public:
    DirectoryFileSystem(std::filesystem::path resources, std::filesystem::path documents,
                        std::filesystem::path temporary, FileCalls& calls = systemFileCalls())
        : res_(std::move(resources)), docs_(std::move(documents)), tmp_(std::move(temporary)), calls_(calls) {}
    std::filesystem::path resourceDir() const override { return res_; }
    std::filesystem::path documentsDir() const override { return docs_; }
    std::filesystem::path temporaryDir() const override { return tmp_; }
    FileCalls& fileCalls() const override { return calls_; }

private:
    std::filesystem::path res_, docs_, tmp_;
    FileCalls& calls_;
};

}  // namespace eng
