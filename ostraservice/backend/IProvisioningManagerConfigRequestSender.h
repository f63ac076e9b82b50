#pragma once
// What the backend configuration handler asks of the provisioning manager: the two
// configuration transfers. Agent's thread.
#include <string>

class IProvisioningManagerConfigRequestSender {
public:
    virtual ~IProvisioningManagerConfigRequestSender() = default;
    // True when the download was queued.
    virtual bool downloadConfig(bool force) = 0;
    // True when the upload of `body` (compact JSON) was queued.
    virtual bool uploadConfig(const std::string& body, const std::string& revision) = 0;
};
