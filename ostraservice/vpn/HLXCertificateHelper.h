#pragma once
// HLXCertificateHelper: the IKEv2 identity in the account's certificate stores
// (platform/CertStore.h): import a PKCS#12 identity into "MY" (and take it out again), find a
// certificate by subject and extended-key-usage prefix in "MY" or "ROOT", remove one from "MY".
// HLXConflictAppCheck: whether the product the customization names as conflicting starts
// with the system ("LaunchAtStartup" in its settings).
// No state between calls: any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CertStore.h"

class HLXSettingsStorage;

struct EkuMatchParams {
    std::string ekuPrefix;   // when set, a certificate matches only with an identifier starting so
    std::string matchedEku;  // out: the whole identifier that matched
    bool useRootStore = false;
};

class HLXCertificateHelper {
public:
    static bool findMatchingCertificateInSystemCertStore(const std::string& subject, EkuMatchParams& params);
    // Without params (or an empty prefix) the certificate's common name must equal `subject`.
    static bool removeCertFromSystemCertStore(const std::string& subject, EkuMatchParams* params);
    // Imports the certificate that belongs to the file's key, with the key, into "MY".
    static bool storePkcs12CertificateToSystemCertStore(const std::vector<uint8_t>& pkcs12,
                                                        const std::u16string& password);
    // Removes from "MY" exactly the certificate the call above stores for this file.
    static bool removePkcs12CertificateFromSystemCertStore(const std::vector<uint8_t>& pkcs12,
                                                           const std::u16string& password);
    // The first certificate whose subject contains `subject` (any when empty) and, with a prefix,
    // has a matching usage; null when none. The caller frees it.
    static plat::PCCERT_CONTEXT findCertFromStore(plat::HCERTSTORE store, const std::string& subject,
                                                  EkuMatchParams* params);
};

class HLXConflictAppCheck {
public:
    // The product from the customization (ConflictingProductSdkCompanyName/ProductName).
    HLXConflictAppCheck();
    HLXConflictAppCheck(const std::string& company, const std::string& product);
    virtual ~HLXConflictAppCheck();
    bool isConflictingProductLaunchedAtStartup() const;

private:
    void openConflictingProductSettings(const std::string& company, const std::string& product);
    std::shared_ptr<HLXSettingsStorage> storage_;
};
