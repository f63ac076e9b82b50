#pragma once
// The callout driver, standing in for the kernel driver the driver tool installs: an image
// the service manager runs inside this process (DriverServices.h) for a kernel-driver
// record whose ImagePath ends in `kCalloutDriverImage`. Starting, it checks that the
// machinery of redirection is there (a cgroup2 hierarchy, nftables, policy routing), tidies
// what an earlier run left of the redirect routing, and registers the callouts whose keys the
// record's `Parameters` subkey names (REG_SZ, braced: CalloutBindV4, CalloutConnectV4,
// CalloutBindV6, CalloutConnectV6). Stopping unregisters them. Any thread.
namespace plat::wfp {

inline constexpr const char* kCalloutDriverImage = "jvwfpcallout.sys";

// Makes the image known to the service manager (once per process is enough; repeats are
// harmless).
void registerCalloutDriverImage();

}  // namespace plat::wfp
