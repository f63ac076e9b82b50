#include "common/customization/JVVpnCustomization.h"

#include <sys/stat.h>

#include <string>

#include "common/device/CommonHelpers.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"

namespace {

std::vector<uint8_t> readBlock(const std::string& folder, const char* name) {
    if (folder.empty()) return {};
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(JVVpnCustomization::kMaxBlockSize)) {
        HLXLogLine(JV::LogLevel::Error, "JVVpnCustomization::readBlock")
            << "Not a customization block (no regular file or larger than "
            << JVVpnCustomization::kMaxBlockSize << " bytes): " << path;
        return {};
    }
    std::vector<uint8_t> block = JVFileUtil::readFile(path);
    // The file may have grown since stat.
    if (block.size() > JVVpnCustomization::kMaxBlockSize) return {};
    return block;
}

}  // namespace

JVVpnCustomization::JVVpnCustomization() {
    const std::string folder = CommonHelpers::getCurrentModulePath(true);
    customization_ = readBlock(folder, kCustomizationFileName);
    ca_ = readBlock(folder, kCaFileName);
}

JVVpnCustomization& JVVpnCustomization::instance(bool /*flag*/) {
    // Never destroyed: callers may hold the block pointers until the process ends.
    static JVVpnCustomization* const library = new JVVpnCustomization;
    return *library;
}

const uint8_t* JVVpnCustomization::getCustomizationData(uint32_t& length) const {
    length = static_cast<uint32_t>(customization_.size());
    return customization_.empty() ? nullptr : customization_.data();
}

const uint8_t* JVVpnCustomization::getCaData(uint32_t& length) const {
    length = static_cast<uint32_t>(ca_.size());
    return ca_.empty() ? nullptr : ca_.data();
}
