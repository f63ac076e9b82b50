#pragma once
// Stand-in for the outside customization library: it hands out the enciphered customization
// block and the enciphered CA block of this installation. Both are read from files beside
// the running program (the program's own folder):
//   jvvpnsdkcustomization.dat      the customization text, AES-128-CBC enciphered
//   jvvpnsdkcustomization_ca.dat   the CA certificates, AES-128-CBC enciphered
// Files are read once, on the first instance() call; a missing, unreadable, empty or
// oversized file means no data. Any thread.
#include <cstdint>
#include <vector>

class JVVpnCustomization {
public:
    static constexpr const char* kCustomizationFileName = "jvvpnsdkcustomization.dat";
    static constexpr const char* kCaFileName = "jvvpnsdkcustomization_ca.dat";
    // Larger files are not customization data.
    static constexpr uint32_t kMaxBlockSize = 1024 * 1024;

    // The library's object. The flag has no meaning for this stand-in.
    static JVVpnCustomization& instance(bool flag);

    // The block and its length in bytes; null and 0 when there is none. The bytes are owned by
    // the library and stay valid until the process ends.
    const uint8_t* getCustomizationData(uint32_t& length) const;
    const uint8_t* getCaData(uint32_t& length) const;

private:
    JVVpnCustomization();

    std::vector<uint8_t> customization_;
    std::vector<uint8_t> ca_;
};
