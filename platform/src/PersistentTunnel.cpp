#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "platform/InterfaceMap.h"
#include "platform/UniqueFd.h"

namespace plat {
namespace {

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Attaches to (or creates) the tun `name` and sets its persistence.
int setPersistence(const std::string& name, bool persistent) {
    UniqueFd fd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
    if (!fd) return errno;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    // OpenVPN's own flags for a tun, so its later attach finds the same device type.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(fd.get(), TUNSETIFF, &request) != 0) return errno;
    if (::ioctl(fd.get(), TUNSETPERSIST, persistent ? 1 : 0) != 0) return errno;
    return 0;
}

}  // namespace

bool ensurePersistentTunnel(const std::string& guid, std::string* error) {
    if (normalizeGuidText(guid).empty()) return fail(error, "not an adapter GUID: " + guid);
    std::string name = interfaceNameForGuid(guid);
    if (name.empty()) {
        name = defaultInterfaceName(guid);
        if (!registerInterface(guid, name)) return fail(error, "cannot register interface " + name);
    }
    const int code = setPersistence(name, true);
    // EBUSY: someone (OpenVPN) is attached to it now, so it exists.
    if (code == 0 || (code == EBUSY && ::if_nametoindex(name.c_str()) != 0)) return true;
    return fail(error, "cannot create tun " + name + ": " + std::strerror(code));
}

bool removePersistentTunnel(const std::string& guid) {
    const std::string name = interfaceNameForGuid(guid);
    if (name.empty() || ::if_nametoindex(name.c_str()) == 0) return true;
    return setPersistence(name, false) == 0 && ::if_nametoindex(name.c_str()) == 0;
}

}  // namespace plat
