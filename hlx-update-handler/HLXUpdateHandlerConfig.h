#pragma once
// What the update handler works with: the data folder, the CA certificate path (logged
// only), the server URL, the one channel, the User-Agent ("product/version", empty for none)
// and the root certificate file of the package verifier (empty: verification not set up).
// A value object: one thread at a time per object; copies are deep.
#include <string>

#include "HLXUpdateHandlerExport.h"

struct HLXUpdateHandlerConfigData;

class HLXUPDATEHANDLER_EXPORT HLXUpdateHandlerConfig {
public:
    HLXUpdateHandlerConfig();
    HLXUpdateHandlerConfig(const std::string& updateDownloadPath, const std::string& caCertPath,
                           const std::string& updateServerUrl, const std::string& updateChannelName);
    HLXUpdateHandlerConfig(const HLXUpdateHandlerConfig& other);
    void operator=(const HLXUpdateHandlerConfig& other);
    virtual ~HLXUpdateHandlerConfig();

    std::string getUpdateDownloadPath() const;
    std::string getCaCertPath() const;
    std::string getUpdateServerUrl() const;
    std::string getUpdateChannelName() const;
    std::string getUserAgent() const;
    std::string getKytRootCertificateFileName() const;

    void setUpdateDownloadPath(const std::string& value);
    void setCaCertPath(const std::string& value);
    void setUpdateServerUrl(const std::string& value);
    void setUpdateChannelName(const std::string& value);
    void setUserAgent(const std::string& value);
    void setKytRootCertificateFileName(const std::string& value);

private:
    HLXUpdateHandlerConfigData* data_;
};
