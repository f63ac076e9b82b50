// The IKEv2 identity arrives from the backend as PKCS#12 bytes: any bytes go through the
// in-memory import and every certificate read from it (subject, common name, usages).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/CertStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    plat::HCERTSTORE store = plat::PFXImportCertStore(bytes, u"s3cret", 0x10);
    if (!store) return 0;
    std::vector<std::string> usages;
    for (plat::PCCERT_CONTEXT cert = plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", nullptr); cert;
         cert = plat::CertFindCertificateInStore(store, plat::CERT_FIND_ANY, u"", cert)) {
        (void)plat::certSubjectText(cert);
        (void)plat::certCommonName(cert);
        (void)plat::CertGetEnhancedKeyUsage(cert, usages);
    }
    plat::CertCloseStore(store);
    return 0;
}
