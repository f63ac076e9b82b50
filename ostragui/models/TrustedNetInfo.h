#pragma once
// The GUI's network record: the shared network record plus the trusted flag as it was when
// the trusted-networks dialog opened. Shared between the model and the controller's change
// list; GUI thread only.
#include "jvvpnsdk/messages/HLXNetworkInfoHelper.h"

class TrustedNetInfo : public HLXNetworkInfoHelper::NetInfo {
public:
    // The saved flag takes the current one.
    void saveTrusted() { savedTrusted_ = isTrusted(); }
    bool trustedChangedSinceSave() const { return isTrusted() != savedTrusted_; }
    bool savedTrusted() const { return savedTrusted_; }

private:
    bool savedTrusted_ = false;
};
