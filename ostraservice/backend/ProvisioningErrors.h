#pragma once
// The service's error numbers (OstraError) that the backend client produces and passes on.
#include <cstdint>

namespace ProvisioningErrors {

inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kIgnoreError = 101;  // HTTP 5xx while server errors are ignored
inline constexpr int32_t kNoNetwork = 103;    // transport failure other than TLS, or not started
inline constexpr int32_t kClientCertificateUnusable = 105;
inline constexpr int32_t kKeyPairOrDeviceIdMissing = 106;
inline constexpr int32_t kHttpError = 108;  // any other HTTP status than 200, or an unusable reply
inline constexpr int32_t kTlsFailure = 110;
inline constexpr int32_t kRefusedByQueue = 122;
inline constexpr int32_t kHttpsNotSetUp = 136;
inline constexpr int32_t kCredentialsNotQueued = 139;

}  // namespace ProvisioningErrors
