/*
 * Stores the handler's six settings in a heap block owned by the config object. The public class
 * holds just a pointer, so a new setting does not change its size. Each constructor allocates the
 * block, so data_ is non-null for the getters and setters, which copy strings out and in.
 */
#include "HLXUpdateHandlerConfig.h"

// The order of the fields matters: the four-argument constructor fills them by position.
struct HLXUpdateHandlerConfigData {
    std::string updateDownloadPath;
    std::string caCertPath;
    std::string updateServerUrl;
    std::string updateChannelName;
    std::string userAgent;
    std::string kytRootCertificateFileName;
};

HLXUpdateHandlerConfig::HLXUpdateHandlerConfig() : data_(new HLXUpdateHandlerConfigData) {}

// All fields are strings, so a swapped pair would still compile. The user agent and the root
// certificate name start empty and are set through their setters.
HLXUpdateHandlerConfig::HLXUpdateHandlerConfig(const std::string& updateDownloadPath, const std::string& caCertPath,
                                               const std::string& updateServerUrl,
                                               const std::string& updateChannelName)
    : data_(new HLXUpdateHandlerConfigData{updateDownloadPath, caCertPath, updateServerUrl, updateChannelName, {}, {}}) {}

// Gives the copy a block of its own; sharing the pointer would delete it twice.
HLXUpdateHandlerConfig::HLXUpdateHandlerConfig(const HLXUpdateHandlerConfig& other)
    : data_(new HLXUpdateHandlerConfigData(*other.data_)) {}

void HLXUpdateHandlerConfig::operator=(const HLXUpdateHandlerConfig& other) {
    // Saves an allocation; the order below would survive self-assignment anyway, as the copy is
    // made before the delete.
    if (this == &other) return;
    // Copy first: a failed allocation leaves this object as it was.
    auto* copy = new HLXUpdateHandlerConfigData(*other.data_);
    delete data_;
    data_ = copy;
}

HLXUpdateHandlerConfig::~HLXUpdateHandlerConfig() { delete data_; }

// The getters return by value, so a string already handed out survives a later setter or the
// config's destruction.
std::string HLXUpdateHandlerConfig::getUpdateDownloadPath() const { return data_->updateDownloadPath; }
std::string HLXUpdateHandlerConfig::getCaCertPath() const { return data_->caCertPath; }
std::string HLXUpdateHandlerConfig::getUpdateServerUrl() const { return data_->updateServerUrl; }
std::string HLXUpdateHandlerConfig::getUpdateChannelName() const { return data_->updateChannelName; }
std::string HLXUpdateHandlerConfig::getUserAgent() const { return data_->userAgent; }
std::string HLXUpdateHandlerConfig::getKytRootCertificateFileName() const { return data_->kytRootCertificateFileName; }

void HLXUpdateHandlerConfig::setUpdateDownloadPath(const std::string& value) { data_->updateDownloadPath = value; }
void HLXUpdateHandlerConfig::setCaCertPath(const std::string& value) { data_->caCertPath = value; }
void HLXUpdateHandlerConfig::setUpdateServerUrl(const std::string& value) { data_->updateServerUrl = value; }
void HLXUpdateHandlerConfig::setUpdateChannelName(const std::string& value) { data_->updateChannelName = value; }
void HLXUpdateHandlerConfig::setUserAgent(const std::string& value) { data_->userAgent = value; }
void HLXUpdateHandlerConfig::setKytRootCertificateFileName(const std::string& value) {
    data_->kytRootCertificateFileName = value;
}
