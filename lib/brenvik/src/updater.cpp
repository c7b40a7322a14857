/*
 * Keeps an update client's settings and runs its two steps: asking a server whether a newer
 * version exists, then fetching the listed files below a download directory. Updater forwards
 * every call to a private Impl, which holds the settings, the callbacks and the last error text,
 * and binds the transport and reply-parsing functions to them. checkForUpdates posts a JSON body
 * and parses the reply into a VersionInfo. downloadUpdates takes that VersionInfo and handles its
 * entries in order, stopping at the first failure. checkAndDownload chains the two, and each
 * failing step leaves its reason in lastError for getLastError.
 */
#include <brenvik/updater.h>

#include <json/json.h>

#include "client_paths.h"
#include "platform/file_system.h"
#include "reply_parser.h"
#include "transport.h"

namespace brenvik {

struct Updater::Impl {
    std::string currentVersion;
    std::string serverUrl;
    std::string downloadDir;
    // Seconds allowed for the whole version-check POST; downloadTimeout below applies to each file
    // on its own, not to the whole batch.
    int timeout = 10;
    int downloadTimeout = 300;
    ProgressCallback progressCallback;
    LogCallback logCallback;
    std::string lastError;
    // Whether this instance's globalInit succeeded; only then does the destructor call
    // globalCleanup, so set-up and tear-down stay paired per Updater.
    const bool initialized;

    Impl() : initialized(detail::globalInit()) {}
    ~Impl() {
        if (initialized) {
            detail::globalCleanup();
        }
    }
    // Copying is ruled out because two Impls sharing one set-up would each call globalCleanup.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void log(const std::string& message) const {
        if (logCallback) {
            logCallback(message);
        }
    }

    // Yields a JSON object with client_version and a fixed system of windows; e.g. version 1.4.0
    // gives exactly those two keys, and an unset version is sent as an empty string.
    std::string buildRequestBody() const {
        Json::Value root;
        root["client_version"] = currentVersion;
        root["system"] = "windows";
        Json::StreamWriterBuilder builder;
        return Json::writeString(builder, root);
    }

    UpdateResult httpPost(const std::string& url, const std::string& postData, std::string& response) {
        return detail::httpPost(url, postData, response, timeout, lastError);
    }

    // fileName serves both as the path below downloadDir and as the name the progress callback is
    // given.
    UpdateResult downloadFile(const std::string& url, const std::string& fileName) {
        return detail::downloadFile(url, downloadDir, fileName, fileName, downloadTimeout, progressCallback, lastError);
    }

    // Makes the levels of `relative` below the download directory; on
    // failure `lastError` says why, with `failure` + `shownPath` unless a
    // link was in the way.
    bool makeDirectoriesBelow(const std::string& relative, const std::string& failure, const std::string& shownPath) {
        std::string linkPath;
        // linkPath is filled only for the Link outcome; the Windows makeDirectoriesBelow never
        // returns Link, so there a failure always takes the message built from failure and
        // shownPath.
        switch (platform::makeDirectoriesBelow(downloadDir, relative, linkPath)) {
        case platform::DirectoryOutcome::Ready:
            return true;
        case platform::DirectoryOutcome::Link:
            lastError = "Refusing a link in the download directory: " + linkPath;
            return false;
        // Failed, and any value the switch does not name, falls out to the shared message below.
        case platform::DirectoryOutcome::Failed:
            break;
        }
        lastError = failure + shownPath;
        return false;
    }

    UpdateResult parseVersionResponse(const std::string& response, VersionInfo& versionInfo) {
        return detail::parseVersionResponse(response, currentVersion, versionInfo, lastError);
    }

    // Fetches one entry, or creates it when its name stands for a directory.
    UpdateResult fetchEntry(const UpdateFileInfo& file, const std::string& filepath) {
        // Directory entries make no request, so their downloadUrl is ignored; filepath is used
        // only in the failure message.
        if (!detail::namesDirectory(file.fileName)) {
            return downloadFile(file.downloadUrl, file.fileName);
        }
        if (!makeDirectoriesBelow(file.fileName, "Failed to create directory: ", filepath)) {
            return UpdateResult::FileError;
        }
        return UpdateResult::Success;
    }
};

Updater::Updater() : impl_(std::make_unique<Impl>()) {}

Updater::~Updater() = default;

// The setters only store; each value is read when a check or download runs, so a change applies
// from the next call on.
void Updater::setCurrentVersion(const std::string& version) {
    impl_->currentVersion = version;
}
void Updater::setServerUrl(const std::string& url) {
    impl_->serverUrl = url;
}
void Updater::setDownloadDir(const std::string& dir) {
    impl_->downloadDir = dir;
}
void Updater::setTimeout(int seconds) {
    impl_->timeout = seconds;
}
void Updater::setDownloadTimeout(int seconds) {
    impl_->downloadTimeout = seconds;
}
void Updater::setProgressCallback(ProgressCallback callback) {
    impl_->progressCallback = std::move(callback);
}
void Updater::setLogCallback(LogCallback callback) {
    impl_->logCallback = std::move(callback);
}

std::string Updater::getLastError() const {
    return impl_->lastError;
}

// An empty server URL fails before any network work. A failed POST hands back the transport's own
// code, while any parse failure is reported as ParseError whatever the parser returned.
CheckResultPair Updater::checkForUpdates() {
    VersionInfo versionInfo;
    if (impl_->serverUrl.empty()) {
        impl_->lastError = "Update server URL not set";
        return {UpdateResult::InvalidUrl, versionInfo};
    }
    const std::string postData = impl_->buildRequestBody();
    const std::string url = impl_->serverUrl;
    impl_->log("Checking for updates from: " + url);
    impl_->log("Sending POST data: " + postData);

    std::string response;
    const UpdateResult posted = impl_->httpPost(url, postData, response);
    if (posted != UpdateResult::Success) {
        impl_->log("Failed to check for updates: " + impl_->lastError);
        return {posted, versionInfo};
    }
    impl_->log("Received response, parsing...");
    if (impl_->parseVersionResponse(response, versionInfo) != UpdateResult::Success) {
        impl_->log("Failed to parse version response: " + impl_->lastError);
        return {UpdateResult::ParseError, versionInfo};
    }
    // hasUpdate is tested as a number, so any nonzero value counts as an update.
    if (versionInfo.hasUpdate != 0) {
        impl_->log("Update available: " + versionInfo.latestVersion + " (current: " + impl_->currentVersion + ")");
        impl_->log("Found " + std::to_string(versionInfo.updateFiles.size()) + " files to download");
    } else {
        impl_->log("No updates available");
    }
    return {UpdateResult::Success, versionInfo};
}

// Returns the result with the number of entries finished before it; e.g. with three entries and a
// failure on the second, the pair is that failure and 1, and the first entry stays on disk.
DownloadResultPair Updater::downloadUpdates(const VersionInfo& versionInfo) {
    const auto& files = versionInfo.updateFiles;
    // An empty list succeeds before the download directory is checked, so it needs no directory
    // set.
    if (files.empty()) {
        impl_->log("No files to download");
        return {UpdateResult::Success, 0};
    }
    if (impl_->downloadDir.empty()) {
        impl_->lastError = "Download directory not set";
        return {UpdateResult::FileError, 0};
    }
    // The download directory itself is made with createDirectories; only the levels below it go
    // through the link-checking makeDirectoriesBelow.
    if (!detail::createDirectories(impl_->downloadDir)) {
        impl_->lastError = "Failed to create download directory: " + impl_->downloadDir;
        return {UpdateResult::FileError, 0};
    }
    const std::string total = std::to_string(files.size());
    impl_->log("Starting download of " + total + " files");

    int successCount = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const UpdateFileInfo& file = files[i];
        // The name comes from the server; one that climbs out of the download
        // directory is refused before anything of it touches the disk.
        if (isUnsafeFileName(file.fileName)) {
            impl_->lastError = "Unsafe file name: " + file.fileName;
            impl_->log("Failed to download " + file.fileName + ": " + impl_->lastError);
            return {UpdateResult::FileError, successCount};
        }
        // filepath and parentDirectory are full paths used only in messages; the directories are
        // made from the relative parent of the entry name.
        const std::string filepath = detail::downloadTarget(impl_->downloadDir, file.fileName);
        const std::string parentDirectory = detail::getParentDirectory(filepath);
        if (!impl_->makeDirectoriesBelow(detail::getParentDirectory(file.fileName),
                                         "Failed to create parent directory: ", parentDirectory)) {
            return {UpdateResult::FileError, successCount};
        }
        // The position is shown one-based, e.g. [1/3] for the first of three.
        impl_->log("Downloading [" + std::to_string(i + 1) + "/" + total + "]: " + file.fileName);
        const UpdateResult fetched = impl_->fetchEntry(file, filepath);
        if (fetched != UpdateResult::Success) {
            impl_->log("Failed to download " + file.fileName + ": " + impl_->lastError);
            return {fetched, successCount};
        }
        ++successCount;
        impl_->log("Successfully downloaded: " + file.fileName);
    }
    impl_->log("All files downloaded successfully");
    return {UpdateResult::Success, successCount};
}

// The download count is dropped; only the download's code comes back, paired with the checked
// VersionInfo. An update flagged with no files still succeeds through the empty-list path of
// downloadUpdates.
CheckResultPair Updater::checkAndDownload() {
    const CheckResultPair checked = checkForUpdates();
    if (checked.first != UpdateResult::Success) {
        return checked;
    }
    const VersionInfo& versionInfo = checked.second;
    if (versionInfo.hasUpdate != 0) {
        const DownloadResultPair downloaded = downloadUpdates(versionInfo);
        return {downloaded.first, versionInfo};
    }
    impl_->log("No updates to download");
    return {UpdateResult::Success, versionInfo};
}

// Gives a fixed label for each code; a value outside the enum falls through to Unknown Error.
std::string Updater::errorToString(UpdateResult code) {
    switch (code) {
    case UpdateResult::Success:
        return "Success";
    case UpdateResult::NetworkError:
        return "Network Error";
    case UpdateResult::ParseError:
        return "Parse Error";
    case UpdateResult::FileError:
        return "File Error";
    case UpdateResult::VersionCheckFailed:
        return "Version Check Failed";
    case UpdateResult::DownloadFailed:
        return "Download Failed";
    case UpdateResult::InvalidUrl:
        return "Invalid URL";
    case UpdateResult::CurlInitFailed:
        return "CURL Initialization Failed";
    }
    return "Unknown Error";
}

}  // namespace brenvik
