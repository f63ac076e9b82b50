/*
 * Puts the custom IPsec policy into a phonebook by editing its text, and builds the XML that tells
 * EAP-TLS how to choose the client certificate. enableGcmInProfile reads the file,
 * addGcmToProfileData works out the new text, and only a non-empty result is written back, so a
 * file that is already right stays untouched. policyLine is the one source of the wanted line for
 * both the edit and hasPolicyLine, so they agree on what counts as done.
 */
#include "ostraservice/vpn/HLXIpSecProfileText.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/logging/HLXLogLine.h"
#include "common/paths/JVFileUtil.h"

namespace {

using JV::LogLevel;

constexpr const char* kCountPrefix = "NumCustomPolicy=";
constexpr const char* kPolicyPrefix = "CustomIPSecPolicies=";

// Searching backwards from position 0 can match only at the start, so the rest of the line is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Gives at least one element, and a final CRLF yields an empty last one: "a\r\nb\r\n" becomes "a",
// "b" and "". A lone "\n" does not split.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", begin);
        lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return lines;
        begin = end + 2;
    }
}

// A whole line of `text` equal to `line` (the file's lines are CRLF-terminated).
std::string replaceLine(const std::string& text, const std::string& line, const std::string& replacement) {
    // CRLF goes between the lines only; the empty last element from splitLines restores a final
    // one, so the untouched text comes back byte for byte. Every line equal to `line` is replaced,
    // not just the first.
    std::vector<std::string> lines = splitLines(text);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i] == line ? replacement : lines[i];
        if (i + 1 < lines.size()) out += "\r\n";
    }
    return out;
}

// Takes one to nine digits, at most 999999999, so neither the sum nor the caller's increment can
// overflow. Signs and spaces are refused. On false the value is not usable: "12x" leaves 12 in it.
bool parseDecimal(const std::string& text, long long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Works in one pass over the input, so the ampersands it adds are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c".
std::string escapeXml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Reverses the four bytes: 0x00000002 becomes 0x02000000.
uint32_t byteSwapped(uint32_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

}  // namespace

const char* HLXIpSecProfileText::noApiOid() {
    return "2.25.305235222798127859911212104206060931066.81.1.1.1.1";
}

// Swapping before printing gives each number as its little-endian bytes in hex, so 6 is written
// "06000000". Six numbers make 48 digits, which fit the buffer with the terminator.
std::string HLXIpSecProfileText::formatCustomIpSecPolicy(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                                        uint32_t f) {
    char text[64];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X%08X%08X", byteSwapped(a), byteSwapped(b), byteSwapped(c),
                  byteSwapped(d), byteSwapped(e), byteSwapped(f));
    return text;
}

// Yields "CustomIPSecPolicies=020000000600000003000000080000000500000000000000". Comparisons with
// it are exact, so the same digits followed by a space would count as a different policy.
std::string HLXIpSecProfileText::policyLine() {
    return std::string(kPolicyPrefix) + formatCustomIpSecPolicy(2, 6, 3, 8, 5, 0);
}

bool HLXIpSecProfileText::hasPolicyLine(const std::string& text) {
    for (const std::string& line : splitLines(text))
        if (line == policyLine()) return true;
    return false;
}

// True with `changed` empty means the text is already right; true with `changed` filled means it
// must be written. False means there is no count line, or the policy is missing and the count
// cannot be read.
bool HLXIpSecProfileText::addGcmToProfileData(const std::string& text, std::string& changed) {
    constexpr const char* tag = "HLXIpSecHelper::addGcmToProfileData";
    changed.clear();
    const std::string policy = policyLine();
    std::string countLine, policyFound;
    long long count = 0;
    bool countValid = false;
    for (const std::string& line : splitLines(text)) {
        if (startsWith(line, kCountPrefix)) {
            countLine = line;
            // A count that is not a decimal number fails the step instead of throwing.
            countValid = parseDecimal(line.substr(std::string(kCountPrefix).size()), count);
        } else if (startsWith(line, kPolicyPrefix)) {
            policyFound = line;
        }
        if (!countLine.empty() && !policyFound.empty()) break;
    }
    HLXLogLine(LogLevel::Verbose, tag) << "profile before changes:" << text;
    // The count line is the anchor for a new policy line, so a text without one fails.
    if (countLine.empty()) return false;
    if (!policyFound.empty()) {
        if (policyFound == policy) {
            HLXLogLine(LogLevel::Verbose, tag) << "profile already correct";
            return true;
        }
        // One policy takes the place of another, so the count stays as it is and need not even be
        // a valid number.
        changed = replaceLine(text, policyFound, policy);
    } else {
        if (!countValid) {
            HLXLogLine(LogLevel::Warning, tag) << "Custom policy count is not a number:" << countLine;
            return false;
        }
        // The policy goes directly below the raised count: "NumCustomPolicy=0" becomes
        // "NumCustomPolicy=1", CRLF and the policy line. replaceLine adds the CRLF after it.
        changed = replaceLine(text, countLine, std::string(kCountPrefix) + std::to_string(count + 1) + "\r\n" + policy);
    }
    HLXLogLine(LogLevel::Verbose, tag) << "profile after changes:" << changed;
    return true;
}

// False for a file that is empty or gives no text, for a failed edit and for a failed write. Needs
// the entry to be in the file already.
bool HLXIpSecProfileText::enableGcmInProfile(const std::string& path) {
    constexpr const char* tag = "HLXIpSecHelper::enableGcmInProfile";
    HLXLogLine(LogLevel::Info, tag) << "";
    // The product's own path form ("\" separators): the file helpers take it as it stands.
    const std::vector<uint8_t> bytes = JVFileUtil::readFile(path);
    const std::string text(bytes.begin(), bytes.end());
    if (text.empty()) {
        HLXLogLine(LogLevel::Warning, tag) << "Could not read profile file";
        return false;
    }
    std::string changed;
    bool result = addGcmToProfileData(text, changed);
    if (result && !changed.empty()) {
        HLXLogLine(LogLevel::Info, tag) << "Writing modified profile to file";
        result = JVFileUtil::writeFile(path, std::vector<uint8_t>(changed.begin(), changed.end()));
    }
    HLXLogLine(LogLevel::Info, tag) << "succeeded:" << result;
    return result;
}

std::string HLXIpSecProfileText::buildEapHostConfigXml(const std::string& deviceEku, const std::string& noApiOid) {
    // The stem of the XML namespace names. A parser compares these as plain text, so each must
    // stay exactly as it is.
    const std::string base = "http://www.microsoft.com/provisioning/";
    const std::string device = escapeXml(deviceEku);
    const std::string noApi = escapeXml(noApiOid);
    // The two names in EKUMapping give the OIDs their labels, and ClientAuthEKUList refers to them
    // by label, so a name changed in one place must change in the other. Only the two OIDs vary,
    // and both are escaped above.
    return "<EapHostConfig xmlns=\"" + base + "EapHostConfig\"><EapMethod><Type xmlns=\"" + base +
           "EapCommon\">13</Type><VendorId xmlns=\"" + base + "EapCommon\">0</VendorId><VendorType xmlns=\"" + base +
           "EapCommon\">0</VendorType><AuthorId xmlns=\"" + base + "EapCommon\">0</AuthorId></EapMethod><Config xmlns=\"" +
           base + "EapHostConfig\"><Eap xmlns=\"" + base + "BaseEapConnectionPropertiesV1\"><Type>13</Type><EapType xmlns=\"" +
           base + "EapTlsConnectionPropertiesV1\"><CredentialsSource><CertificateStore><SimpleCertSelection>true"
           "</SimpleCertSelection></CertificateStore></CredentialsSource><ServerValidation>"
           "<DisableUserPromptForServerValidation>true</DisableUserPromptForServerValidation><ServerNames></ServerNames>"
           "</ServerValidation><DifferentUsername>false</DifferentUsername><PerformServerValidation xmlns=\"" + base +
           "EapTlsConnectionPropertiesV2\">false</PerformServerValidation><AcceptServerName xmlns=\"" + base +
           "EapTlsConnectionPropertiesV2\">true</AcceptServerName><TLSExtensions xmlns=\"" + base +
           "EapTlsConnectionPropertiesV2\"><FilteringInfo xmlns=\"" + base +
           "EapTlsConnectionPropertiesV3\"><EKUMapping><EKUMap><EKUName>VelmoraDeviceOID</EKUName><EKUOID>" + device +
           "</EKUOID></EKUMap><EKUMap><EKUName>VelmoraNoApiOID</EKUName><EKUOID>" + noApi +
           "</EKUOID></EKUMap></EKUMapping><ClientAuthEKUList Enabled=\"true\"><EKUMapInList><EKUName>VelmoraDeviceOID"
           "</EKUName></EKUMapInList><EKUMapInList><EKUName>VelmoraNoApiOID</EKUName></EKUMapInList></ClientAuthEKUList>"
           "</FilteringInfo></TLSExtensions></EapType></Eap></Config></EapHostConfig>";
}
