/*
 * Looks up, adds and deletes certificates in the system stores, and reads one startup setting of
 * another product. Lookups go by subject text and an optional usage prefix, while PKCS#12 calls
 * first import the bundle into a temporary store and pick out the certificate holding its key.
 * That certificate is then copied to the personal store, or its PEM text is used to find the same
 * one there for deletion. Store handles close when their scope ends, but certificate contexts are
 * released by hand, so each exit path has to account for the one it holds. Failures are reported
 * as false or null.
 */
#include "ostraservice/vpn/HLXCertificateHelper.h"

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/HLXSettingsStorage.h"
#include "platform/Text.h"

namespace {

using JV::LogLevel;

// Closes a store when the scope ends.
struct StoreCloser {
    // Owns the handle, which may be null. A copy of this struct would close the same store twice,
    // so keep it as a local and pass on only the raw handle.
    plat::HCERTSTORE store;
    ~StoreCloser() {
        if (store) plat::CertCloseStore(store);
    }
};

// Opens ROOT when root is true, otherwise MY. The caller must close the result and must test for
// null, since a failed open is only logged here.
plat::HCERTSTORE openSystemStore(bool root) {
    plat::HCERTSTORE store = plat::CertOpenSystemStoreW(root ? u"ROOT" : u"MY");
    if (!store)
        HLXLogLine(LogLevel::Warning, "HLXCertificateHelper") << "Failed to open system store, err:" << plat::GetLastError();
    return store;
}

// The certificate that belongs to the file's key, wherever the file lists it: a CA listed
// first must not become the identity. Null when the file holds none.
plat::PCCERT_CONTEXT keyCertificate(plat::HCERTSTORE temporary) {
    plat::PCCERT_CONTEXT cert = plat::CertFindCertificateInStore(temporary, plat::CERT_FIND_ANY, u"", nullptr);
    // Passing the previous context back resumes the search after it. By the CryptoAPI convention
    // the find call also releases that context, so the loop must not free it. With a CA first and
    // the keyed certificate second, the first pass skips the CA and the second ends the loop.
    while (cert && !plat::certHasPrivateKey(cert))
        cert = plat::CertFindCertificateInStore(temporary, plat::CERT_FIND_ANY, u"", cert);
    return cert;
}

}  // namespace

// On success the caller owns the returned context and must free it or hand it to a call that
// consumes it. An empty subject accepts whichever certificate the store yields first. With null
// params or an empty prefix, usages are not looked at.
plat::PCCERT_CONTEXT HLXCertificateHelper::findCertFromStore(plat::HCERTSTORE store, const std::string& subject,
                                                             EkuMatchParams* params) {
    constexpr const char* tag = "findCertFromStore";
    // Subjects are UTF-8: converted, not widened byte by byte.
    plat::PCCERT_CONTEXT cert =
        subject.empty() ? plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", nullptr)
                        : plat::CertFindCertificateInStore(store, plat::CERT_FIND_SUBJECT_STR_W, plat::toUtf16(subject),
                                                           nullptr);
    if (!cert) {
        HLXLogLine(LogLevel::Debug, tag) << "didn't find matching cert, error:" << plat::GetLastError();
        return nullptr;
    }
    if (!params || params->ekuPrefix.empty()) return cert;
    std::vector<std::string> usages;
    if (plat::CertGetEnhancedKeyUsage(cert, usages)) {
        HLXLogLine(LogLevel::Info, tag) << "num ekus:" << usages.size();
        for (const std::string& usage : usages) {
            HLXLogLine(LogLevel::Info, tag) << "eku:" << usage;
            // A plain text prefix test, not one by dotted parts: "1.3.6.1.5.5.7.3" matches
            // "1.3.6.1.5.5.7.3.2" and would also match "1.3.6.1.5.5.7.30". A usage shorter than
            // the prefix cannot match.
            if (usage.compare(0, params->ekuPrefix.size(), params->ekuPrefix) == 0) {
                HLXLogLine(LogLevel::Info, tag) << "Has eku match";
                // Written only on a match, so after a null result the field still holds whatever
                // the caller had in it.
                params->matchedEku = usage;
                return cert;
            }
        }
    }
    HLXLogLine(LogLevel::Info, tag) << "No eku match";
    // The context is not handed out on this path, so it has to be released here.
    plat::CertFreeCertificateContext(cert);
    return nullptr;
}

bool HLXCertificateHelper::findMatchingCertificateInSystemCertStore(const std::string& subject,
                                                                    EkuMatchParams& params) {
    StoreCloser store{openSystemStore(params.useRootStore)};
    if (!store.store) return false;
    plat::PCCERT_CONTEXT cert = findCertFromStore(store.store, subject, &params);
    const bool found = cert != nullptr;
    plat::CertFreeCertificateContext(cert);
    return found;
}

bool HLXCertificateHelper::removeCertFromSystemCertStore(const std::string& subject, EkuMatchParams* params) {
    constexpr const char* tag = "HLXCertificateHelper::removeCertFromSystemCertStore";
    HLXLogLine(LogLevel::Info, tag) << "Remove cert from cert store";
    // Only the first eight bytes of the name reach the log; a shorter or empty subject is logged
    // as it is.
    HLXLogLine(LogLevel::Debug, tag) << "cert common name starting with:" << subject.substr(0, 8);
    const bool byName = !params || params->ekuPrefix.empty();
    // Without a name or a usage prefix the search would accept an arbitrary certificate, and this
    // method would delete it.
    if (subject.empty() && byName) {
        HLXLogLine(LogLevel::Warning, tag) << "Not allowed to try removal without any match params";
        return false;
    }
    StoreCloser store{openSystemStore(false)};
    if (!store.store) return false;
    plat::PCCERT_CONTEXT cert = nullptr;
    if (byName) {
        // A subject that only contains the name could be another certificate: the common
        // name must be the name itself.
        cert = plat::CertFindCertificateInStore(store.store, plat::CERT_FIND_SUBJECT_STR_W, plat::toUtf16(subject),
                                                nullptr);
        // The store search matches a part of the subject: for "vpn" it can return "vpn-old" first,
        // which this loop passes over until the common name equals "vpn" exactly.
        while (cert && plat::certCommonName(cert) != subject)
            cert = plat::CertFindCertificateInStore(store.store, plat::CERT_FIND_SUBJECT_STR_W, plat::toUtf16(subject),
                                                    cert);
    } else {
        cert = findCertFromStore(store.store, subject, params);
    }
    if (!cert) {
        HLXLogLine(LogLevel::Debug, tag) << "Didn't find cert to remove";
        return false;
    }
    HLXLogLine(LogLevel::Debug, tag) << "Removing cert";
    // Under the CryptoAPI contract deletion consumes the context even when it fails, so neither
    // outcome frees it afterwards.
    if (plat::CertDeleteCertificateFromStore(cert)) return true;
    HLXLogLine(LogLevel::Warning, tag) << "Failed to remove cert from system store, err:" << plat::GetLastError();
    return false;
}

bool HLXCertificateHelper::storePkcs12CertificateToSystemCertStore(const std::vector<uint8_t>& pkcs12,
                                                                   const std::u16string& password) {
    constexpr const char* tag = "HLXCertificateHelper::storePkcs12CertificateToSystemCertStore";
    if (pkcs12.empty()) return false;
    StoreCloser temporary{plat::PFXImportCertStore(pkcs12, password, 0x10)};
    if (!temporary.store) {
        HLXLogLine(LogLevel::Warning, tag) << "Importing cert to temporary store failed:" << plat::GetLastError();
        return false;
    }
    HLXLogLine(LogLevel::Info, tag) << "Import succeeded";
    plat::PCCERT_CONTEXT cert = keyCertificate(temporary.store);
    if (!cert) {
        HLXLogLine(LogLevel::Warning, tag) << "Didn't find cert from temp store";
        return false;
    }
    StoreCloser personal{openSystemStore(false)};
    bool stored = false;
    // No early return on a failed open: control must still reach the release of cert below.
    if (personal.store) {
        // Replacing an existing entry lets the same bundle be stored again without failing as a
        // duplicate.
        stored = plat::CertAddCertificateContextToStore(personal.store, cert, plat::CERT_STORE_ADD_REPLACE_EXISTING,
                                                        nullptr) != 0;
        if (!stored)
            HLXLogLine(LogLevel::Warning, tag) << "Failed to store cert to system store, err:" << plat::GetLastError();
    }
    plat::CertFreeCertificateContext(cert);
    return stored;
}

bool HLXCertificateHelper::removePkcs12CertificateFromSystemCertStore(const std::vector<uint8_t>& pkcs12,
                                                                      const std::u16string& password) {
    constexpr const char* tag = "HLXCertificateHelper::removePkcs12CertificateFromSystemCertStore";
    if (pkcs12.empty()) return false;
    StoreCloser temporary{plat::PFXImportCertStore(pkcs12, password, 0x10)};
    if (!temporary.store) return false;
    plat::PCCERT_CONTEXT identity = keyCertificate(temporary.store);
    if (!identity) return false;
    // The PEM text is kept as a string, so the comparison below no longer depends on the temporary
    // store's context.
    const std::string pem = plat::certPem(identity);
    plat::CertFreeCertificateContext(identity);
    StoreCloser personal{openSystemStore(false)};
    if (!personal.store) return false;
    // The very certificate, not one with the same name: another may be in use.
    plat::PCCERT_CONTEXT cert = plat::CertFindCertificateInStore(personal.store, plat::CERT_FIND_ANY, u"", nullptr);
    // Two certificates sharing a common name, such as an old and a renewed one, differ in PEM, so
    // only the bundle's own certificate ends the loop with a match.
    while (cert && plat::certPem(cert) != pem)
        cert = plat::CertFindCertificateInStore(personal.store, plat::CERT_FIND_ANY, u"", cert);
    if (!cert) {
        HLXLogLine(LogLevel::Debug, tag) << "Didn't find cert to remove";
        return false;
    }
    if (plat::CertDeleteCertificateFromStore(cert)) return true;
    HLXLogLine(LogLevel::Warning, tag) << "Failed to remove cert from system store, err:" << plat::GetLastError();
    return false;
}

HLXConflictAppCheck::HLXConflictAppCheck() {
    openConflictingProductSettings(HLXCustomizationConfig::conflictingProductSdkCompanyName(),
                                   HLXCustomizationConfig::conflictingProductSdkProductName());
}

HLXConflictAppCheck::HLXConflictAppCheck(const std::string& company, const std::string& product) {
    openConflictingProductSettings(company, product);
}

HLXConflictAppCheck::~HLXConflictAppCheck() = default;

void HLXConflictAppCheck::openConflictingProductSettings(const std::string& company, const std::string& product) {
    // With either name empty, storage_ stays unset and the startup query answers false.
    if (company.empty() || product.empty()) return;
    storage_ = HLXSettingsStorage::createInNamespace(company, product, HLXSettingsStorage::LocalMachineReadOnly,
                                                     jv::registry::RegistryView::Default);
}

bool HLXConflictAppCheck::isConflictingProductLaunchedAtStartup() const {
    // False covers both settings that were not opened and a missing value, so it does not prove
    // that the other product is absent.
    return storage_ && storage_->getBool("LaunchAtStartup", false);
}
