#pragma once
// The texts of the IKEv2 phonebook entry that the IPsec helper writes: the custom IPsec
// policy forced into the phonebook file ("vpnprof.pbk", INI text with CRLF line ends, one
// section per entry) and the EAP-TLS configuration document. Pure functions: any thread.
#include <cstdint>
#include <string>
#include <vector>

class HLXIpSecProfileText {
public:
    // The object identifier every client certificate carries beside its device identifier.
    static const char* noApiOid();
    // Six values, each as the eight upper-case hex digits of its four little-endian bytes.
    static std::string formatCustomIpSecPolicy(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
    // "CustomIPSecPolicies=" and the AES-GCM policy (2, 6, 3, 8, 5, 0).
    static std::string policyLine();
    // Puts the policy line into the phonebook text. False without a "NumCustomPolicy=" line or
    // when its count is not a decimal number (logged); true with `changed` empty when the text
    // already holds the policy line.
    static bool addGcmToProfileData(const std::string& text, std::string& changed);
    // Reads, changes and rewrites the phonebook file; false when it cannot be read or changed.
    static bool enableGcmInProfile(const std::string& path);
    // Whether the text holds the policy line: an entry without it lacks AES-GCM and is rebuilt.
    static bool hasPolicyLine(const std::string& text);
    // The EAP-TLS configuration: certificates from the store picked by the two usages, the
    // server left to the system's validation. One line, no declaration.
    static std::string buildEapHostConfigXml(const std::string& deviceEku, const std::string& noApiOid);
};
