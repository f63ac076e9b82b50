#pragma once
// The IKEv2 phonebook entry: written as an IKEv2-only VPN entry that authenticates with EAP-TLS
// from the certificate store (platform/RasPhonebook.h), and the check whether an existing
// entry can be reused. Any thread; one writer per phonebook file.
#include <string>

#include "platform/RasPhonebook.h"

class HLXIpSecPhonebookEntry {
public:
    // The entry's fields for this server and remote-default-gateway choice.
    static plat::RASENTRYW entryFor(const std::u16string& server, bool remoteDefaultGateway);
    // True when the entry exists for this server (exact) with this gateway choice and the file
    // already carries the AES-GCM policy line: an entry without it is written again.
    static bool findVpn(const std::string& phonebook, const std::u16string& entryName, const std::u16string& server,
                        bool remoteDefaultGateway);
    // Writes the entry and its EAP-TLS configuration (the document as UTF-16 bytes). False for
    // a server name longer than 128 characters or a failed write.
    static bool createVpn(const std::string& phonebook, const std::u16string& entryName, const std::u16string& server,
                          const std::string& deviceEku, bool remoteDefaultGateway);
};
