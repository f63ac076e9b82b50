// Keeps the GUI's qt.conf line "WindowsArguments = dpiawareness=" in line with the scaling
// setting; read by the GUI at its next start. Scheduler thread (once, from start).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/paths/JVFileUtil.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/core/HLXAgentPrivate.h"
#include "ostraservice/core/OstraAgent.h"
#include "platform/UniqueFd.h"

namespace {

constexpr const char* kDpiKey = "WindowsArguments = dpiawareness=";

// Lines end at LF; a CR before the LF stays with its line as part of its end, so a CR LF
// file is split at CR LF and an LF file keeps its lines. Empty parts are kept, so a final
// line end survives the round trip.
struct ConfLine {
    std::string text;
    bool endsWithCr = false;
};

std::vector<ConfLine> splitLines(const std::string& content) {
    std::vector<ConfLine> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = content.find('\n', start);
        std::string part = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ConfLine line;
        if (end != std::string::npos && !part.empty() && part.back() == '\r') {
            part.pop_back();
            line.endsWithCr = true;
        }
        line.text = std::move(part);
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<ConfLine>& lines) {
    std::string content;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        content += lines[i].text;
        if (i + 1 < lines.size()) content += lines[i].endsWithCr ? "\r\n" : "\n";
    }
    return content;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a temporary file beside the target (same owner and mode), flushes it and renames it
// over the target, so a crash or a full disk leaves the old file whole. The temporary file is
// removed on every failure.
bool replaceFile(const std::string& path, const std::string& bytes) {
    struct stat original {};
    if (::stat(path.c_str(), &original) != 0) return false;
    std::string pattern = path + ".XXXXXX";
    plat::UniqueFd fd(::mkstemp(pattern.data()));
    if (!fd.valid()) return false;
    const bool written = ::fchmod(fd.get(), original.st_mode & 07777) == 0 && writeAll(fd.get(), bytes) &&
                         ::fsync(fd.get()) == 0;
    if (written) (void)::fchown(fd.get(), original.st_uid, original.st_gid);
    const bool closed = ::close(fd.release()) == 0;
    if (!written || !closed || ::rename(pattern.c_str(), path.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    return true;
}

}  // namespace

void OstraAgent::handleDpiAwareness() {
    constexpr const char* tag = "OstraAgent::handleDpiAwareness";
    if (!private_->isPlatformClient()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "ignored in non-Velmora variant";
        return;
    }
    HLXLogLine(JV::LogLevel::Debug, tag);
    const std::string wanted = std::string(kDpiKey) + (settings_->isHighDpiScalingEnabled() ? "2" : "0");
    const std::string path = settings_->applicationFolder() + "qt.conf";
    const std::string filePath = HLXFilePath(path).forwardSlashPath();  // the service's texts use "\"
    if (::access(filePath.c_str(), F_OK) != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "File does not exist:" << path;
    }
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(path);
    if (bytes.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to change dpi awareness in file:" << path;
        return;
    }
    const std::string original(bytes.begin(), bytes.end());
    std::vector<ConfLine> lines = splitLines(original);
    for (ConfLine& line : lines) {
        if (line.text.find(kDpiKey) == std::string::npos) continue;
        if (line.text.find(wanted) != std::string::npos) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "File content already correct";
            return;
        }
        line.text = wanted;
    }
    const std::string content = joinLines(lines);
    if (content == original) return;  // no key line: nothing to change
    if (!replaceFile(filePath, content)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to write data:" << content;
    }
}
