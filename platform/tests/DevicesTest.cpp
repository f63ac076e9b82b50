// The device tree and driver store: a network adapter installed as the driver tool does it
// (its adapter a persistent tun in a network namespace of the test's own), the callout
// package with its service record, and what is refused.
#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/FileVersion.h"
#include "platform/InterfaceMap.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/SystemLibraries.h"
#include "platform/Text.h"
#include "platform/devices/SetupApi.h"
#include "platform/dns/TcpipKeys.h"
#include "platform/service/DriverServices.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/wfp/WfpCalloutDriver.h"

namespace {

using plat::DWORD;

const std::string kFixtures = JV_TEST_DEVICE_FIXTURES;
const std::string kJvreg = JV_TEST_JVREG;
const std::string kSvcctl = JV_TEST_SVCCTL;

std::string dump(const std::string& key) { return jvtest::runCommand(kJvreg + " dump '" + key + "' 2>&1").output; }

std::u16string fixture(const std::string& name) { return plat::toUtf16(kFixtures + "/" + name); }

// The driver tool's installDriver up to the new device's instance id.
std::string registerNewDevice(const std::u16string& inf, const std::u16string& hardwareId) {
    plat::GUID classGuid{};
    char16_t className[plat::MAX_CLASS_NAME_LEN];
    EXPECT_TRUE(plat::SetupDiGetINFClassW(inf.c_str(), &classGuid, className, plat::MAX_CLASS_NAME_LEN, nullptr));
    plat::HDEVINFO set = plat::SetupDiCreateDeviceInfoList(&classGuid, nullptr);
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    EXPECT_TRUE(plat::SetupDiCreateDeviceInfoW(set, className, &classGuid, nullptr, nullptr, plat::DICD_GENERATE_ID,
                                               &data));
    std::u16string ids = hardwareId + u'\0' + u'\0';
    EXPECT_TRUE(plat::SetupDiSetDeviceRegistryPropertyW(set, &data, plat::SPDRP_HARDWAREID,
                                                        reinterpret_cast<const plat::BYTE*>(ids.data()),
                                                        static_cast<DWORD>(ids.size() * 2)));
    EXPECT_TRUE(plat::SetupDiCallClassInstaller(plat::DIF_REGISTERDEVICE, set, &data));
    plat::SP_DEVINFO_LIST_DETAIL_DATA_W detail{};
    detail.cbSize = sizeof detail;
    EXPECT_TRUE(plat::SetupDiGetDeviceInfoListDetailW(set, &detail));
    char16_t id[200] = {};
    EXPECT_EQ(plat::CM_Get_Device_ID_ExW(data.DevInst, id, 200, 0, detail.RemoteMachineHandle), plat::CR_SUCCESS);
    plat::SetupDiDestroyDeviceInfoList(set);
    return plat::toUtf8(id);
}

// The driver tool's installDriver of the TAP adapter: the device and its driver.
void installTapAdapter() {
    const std::u16string inf = fixture("jvvelmoratap.inf");
    registerNewDevice(inf, u"jvvelmoratap");
    plat::BOOL reboot = plat::FALSE;
    ASSERT_TRUE(plat::UpdateDriverForPlugAndPlayDevicesW(nullptr, u"jvvelmoratap", inf.c_str(), plat::INSTALLFLAG_FORCE,
                                                         &reboot))
        << plat::GetLastError();
}

// DIF_REMOVE as the driver tool's uninstallDriver sends it.
void removeDevice(plat::HDEVINFO set, plat::SP_DEVINFO_DATA& data) {
    plat::SP_REMOVEDEVICE_PARAMS params{{sizeof(plat::SP_CLASSINSTALL_HEADER), plat::DIF_REMOVE},
                                        plat::DI_REMOVEDEVICE_GLOBAL, 0};
    ASSERT_TRUE(plat::SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params));
    ASSERT_TRUE(plat::SetupDiCallClassInstaller(plat::DIF_REMOVE, set, &data)) << plat::GetLastError();
}

// The present devices with the hardware id: instance id and the driver key's NetCfgInstanceId.
std::vector<std::pair<std::string, std::string>> presentDevices(const std::u16string& hardwareId) {
    std::vector<std::pair<std::string, std::string>> out;
    plat::HDEVINFO set = plat::SetupDiGetClassDevsExW(nullptr, nullptr, nullptr,
                                                      plat::DIGCF_ALLCLASSES | plat::DIGCF_PRESENT, nullptr,
                                                      nullptr, nullptr);
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    for (DWORD i = 0; plat::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        char16_t id[200] = {};
        plat::CM_Get_Device_ID_ExW(data.DevInst, id, 200, 0, nullptr);
        DWORD type = 0, needed = 0;
        EXPECT_FALSE(plat::SetupDiGetDeviceRegistryPropertyW(set, &data, plat::SPDRP_HARDWAREID, &type, nullptr, 0,
                                                             &needed));
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INSUFFICIENT_BUFFER);
        std::u16string ids(needed / 2, u'\0');
        EXPECT_TRUE(plat::SetupDiGetDeviceRegistryPropertyW(set, &data, plat::SPDRP_HARDWAREID, &type,
                                                            reinterpret_cast<plat::BYTE*>(ids.data()), needed,
                                                            &needed));
        if (ids.substr(0, ids.find(u'\0')) != hardwareId) continue;
        std::string guid;
        plat::HKEY key = plat::SetupDiOpenDevRegKey(set, &data, plat::DICS_FLAG_GLOBAL, 0, plat::DIREG_DRV,
                                                    plat::KEY_READ);
        if (key != reinterpret_cast<plat::HKEY>(-1)) {
            char16_t text[260] = {};
            DWORD size = sizeof text;
            if (plat::RegGetValueW(key, nullptr, u"NetCfgInstanceId", plat::RRF_RT_REG_SZ, nullptr, text, &size) == 0)
                guid = plat::toUtf8(text);
            plat::RegCloseKey(key);
        }
        out.emplace_back(plat::toUtf8(id), guid);
    }
    plat::SetupDiDestroyDeviceInfoList(set);
    return out;
}

TEST(Devices, NetworkAdapterIsAPersistentTunWhileItsLinkExists) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_DEVICES_IN_NAMESPACE",
                                           "Devices.NetworkAdapterIsAPersistentTunWhileItsLinkExists"))
        return;
    const std::u16string inf = fixture("jvvelmoratap.inf");
    const std::string instance = registerNewDevice(inf, u"jvvelmoratap");
    EXPECT_EQ(instance, "ROOT\\NET\\0000");

    auto* update = reinterpret_cast<decltype(&plat::UpdateDriverForPlugAndPlayDevicesW)>(
        plat::GetProcAddress(plat::LoadLibraryW(u"newdev.dll"), "UpdateDriverForPlugAndPlayDevicesW"));
    ASSERT_NE(update, nullptr);
    plat::BOOL reboot = plat::TRUE;
    ASSERT_TRUE(update(nullptr, u"jvvelmoratap", inf.c_str(), plat::INSTALLFLAG_FORCE, &reboot))
        << plat::GetLastError();
    EXPECT_FALSE(reboot);

    auto present = presentDevices(u"jvvelmoratap");
    ASSERT_EQ(present.size(), 1u);
    const std::string guid = present[0].second;
    ASSERT_FALSE(guid.empty());
    const std::string link = plat::interfaceNameForGuid(guid);
    EXPECT_EQ(link, plat::defaultInterfaceName(guid));
    const std::string details = jvtest::runCommand("ip -d link show dev " + link).output;
    EXPECT_NE(details.find("tun type tun pi off"), std::string::npos) << details;
    EXPECT_NE(details.find("persist on"), std::string::npos) << details;

    const std::string tree = dump("HKLM\\SYSTEM\\CurrentControlSet");
    EXPECT_NE(tree.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\ROOT\\NET\\0000]"), std::string::npos)
        << tree;
    EXPECT_NE(tree.find("Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\0000]\n"), std::string::npos);
    EXPECT_NE(tree.find("\"DriverDesc\"=sz:\"Velmora TAP driver\""), std::string::npos);
    EXPECT_NE(tree.find("\"DriverVersion\"=sz:\"9.27.0.1\""), std::string::npos);
    EXPECT_NE(tree.find("\"InfPath\"=sz:\"oem0.inf\""), std::string::npos);
    EXPECT_NE(tree.find("\"NetCfgInstanceId\"=sz:\"" + guid + "\""), std::string::npos);
    EXPECT_NE(tree.find(guid + "\\Connection]\n\"Name\"=sz:\"Ethernet\""), std::string::npos) << tree;

    // The package is in the store, as the class-driver list shows it.
    {
        plat::GUID net{};
        plat::CLSIDFromString(plat::kNetClassGuidText, &net);
        plat::HDEVINFO set = plat::SetupDiGetClassDevsW(&net, nullptr, nullptr, plat::DIGCF_PRESENT);
        plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
        ASSERT_TRUE(plat::SetupDiEnumDeviceInfo(set, 0, &data));
        ASSERT_TRUE(plat::SetupDiBuildDriverInfoList(set, &data, plat::SPDIT_CLASSDRIVER));
        plat::SP_DRVINFO_DATA_W driver{};
        driver.cbSize = sizeof driver;
        ASSERT_TRUE(plat::SetupDiEnumDriverInfoW(set, &data, plat::SPDIT_CLASSDRIVER, 0, &driver));
        EXPECT_EQ(std::u16string(driver.Description), u"Velmora TAP driver");
        EXPECT_EQ(std::u16string(driver.MfgName), u"Corvalt Corporation");
        EXPECT_EQ(driver.DriverVersion, (9ull << 48) | (27ull << 32) | 1ull);
        DWORD needed = 0;
        EXPECT_FALSE(plat::SetupDiGetDriverInfoDetailW(set, &data, &driver, nullptr, 0, &needed));
        std::vector<std::uint64_t> block(needed / 8 + 1);
        auto* detail = reinterpret_cast<plat::SP_DRVINFO_DETAIL_DATA_W*>(block.data());
        detail->cbSize = sizeof(plat::SP_DRVINFO_DETAIL_DATA_W);
        ASSERT_TRUE(plat::SetupDiGetDriverInfoDetailW(set, &data, &driver, detail, needed, &needed));
        const std::string infName = plat::toUtf8(detail->InfFileName);
        EXPECT_EQ(infName.substr(infName.rfind('/') + 1), "oem0.inf");
        EXPECT_FALSE(plat::SetupDiEnumDriverInfoW(set, &data, plat::SPDIT_CLASSDRIVER, 1, &driver));
        plat::SetupDiDestroyDeviceInfoList(set);
        EXPECT_FALSE(plat::SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_INF_IN_USE_BY_DEVICES);
    }

    // Without its link the device is not present; the start-time ensure brings it back.
    ASSERT_EQ(jvtest::runCommand("ip link del " + link).exitCode, 0);
    EXPECT_TRUE(presentDevices(u"jvvelmoratap").empty());
    ASSERT_TRUE(plat::ensurePersistentTunnel(guid));
    present = presentDevices(u"jvvelmoratap");
    ASSERT_EQ(present.size(), 1u);

    // DIF_REMOVE as the driver tool's uninstallDriver sends it.
    plat::HDEVINFO set = plat::SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, plat::DIGCF_ALLCLASSES | plat::DIGCF_PRESENT,
                                                      nullptr, nullptr, nullptr);
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    ASSERT_TRUE(plat::SetupDiEnumDeviceInfo(set, 0, &data));
    ASSERT_NO_FATAL_FAILURE(removeDevice(set, data));
    plat::SP_DEVINSTALL_PARAMS_W install{};
    install.cbSize = sizeof install;
    ASSERT_TRUE(plat::SetupDiGetDeviceInstallParamsW(set, &data, &install));
    EXPECT_EQ(install.Flags & (plat::DI_NEEDRESTART | plat::DI_NEEDREBOOT), 0u);
    plat::SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(::if_nametoindex(link.c_str()), 0u);
    EXPECT_TRUE(plat::interfaceNameForGuid(guid).empty());
    const std::string after = dump("HKLM\\SYSTEM\\CurrentControlSet");
    EXPECT_EQ(after.find("ROOT\\NET\\0000"), std::string::npos) << after;
    EXPECT_EQ(after.find(guid), std::string::npos) << after;
    EXPECT_EQ(after.find("NetCfgInstanceId"), std::string::npos) << after;
    EXPECT_TRUE(plat::SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
}

// What the DNS settings wrote for the adapter (its empty DHCP and static server values) goes
// with the adapter in both families; another adapter's keys stay.
TEST(Devices, RemovedAdapterTakesItsInterfaceKeys) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_DEVICES_IN_NAMESPACE", "Devices.RemovedAdapterTakesItsInterfaceKeys"))
        return;
    ASSERT_NO_FATAL_FAILURE(installTapAdapter());
    const auto present = presentDevices(u"jvvelmoratap");
    ASSERT_EQ(present.size(), 1u);
    const std::string guid = present[0].second;
    ASSERT_FALSE(guid.empty());
    const std::string other = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";
    for (const auto family : {plat::dns::Family::V4, plat::dns::Family::V6}) {
        ASSERT_TRUE(plat::dns::writeText(plat::dns::interfaceKey(family, guid), u"DhcpNameServer", ""));
        ASSERT_TRUE(plat::dns::writeText(plat::dns::interfaceKey(family, guid), u"NameServer", ""));
        ASSERT_TRUE(plat::dns::writeText(plat::dns::interfaceKey(family, other), u"DhcpNameServer", "192.0.2.53"));
    }
    const std::string interfaces[] = {"HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces",
                                      "HKLM\\SYSTEM\\CurrentControlSet\\Services\\TCPIP6\\Parameters\\Interfaces"};
    for (const std::string& root : interfaces) ASSERT_NE(dump(root).find(guid), std::string::npos) << root;

    // Registered devices come first, the machine's own links after them.
    plat::HDEVINFO set = plat::SetupDiGetClassDevsExW(nullptr, nullptr, nullptr, plat::DIGCF_ALLCLASSES | plat::DIGCF_PRESENT,
                                                      nullptr, nullptr, nullptr);
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    ASSERT_TRUE(plat::SetupDiEnumDeviceInfo(set, 0, &data));
    ASSERT_NO_FATAL_FAILURE(removeDevice(set, data));
    plat::SetupDiDestroyDeviceInfoList(set);
    ASSERT_TRUE(presentDevices(u"jvvelmoratap").empty());

    for (const char* view : {"--view 32 ", "--view 64 "})
        for (const std::string& root : interfaces) {
            SCOPED_TRACE(std::string(view) + root);
            const std::string keys = jvtest::runCommand(kJvreg + " " + view + "dump '" + root + "' 2>&1").output;
            EXPECT_EQ(keys.find(guid), std::string::npos) << keys;
            EXPECT_NE(keys.find(other + "]\n\"DhcpNameServer\"=sz:\"192.0.2.53\""), std::string::npos) << keys;
        }
    for (const auto family : {plat::dns::Family::V4, plat::dns::Family::V6})
        plat::RegDeleteTreeW(plat::HKEY_LOCAL_MACHINE, plat::dns::interfaceKey(family, other).c_str());
    EXPECT_TRUE(plat::SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr)) << plat::GetLastError();
}

// The first hardware id of each present network-class device, in list order.
std::vector<std::string> presentNetworkHardwareIds(plat::HDEVINFO set) {
    std::vector<std::string> out;
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    for (DWORD i = 0; plat::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        char16_t ids[400] = {};
        DWORD needed = 0;
        plat::SetupDiGetDeviceRegistryPropertyW(set, &data, plat::SPDRP_HARDWAREID, nullptr,
                                                reinterpret_cast<plat::BYTE*>(ids), sizeof ids, &needed);
        out.push_back(plat::toUtf8(ids));
    }
    return out;
}

plat::HDEVINFO presentNetworkDevices() {
    plat::GUID net{};
    plat::CLSIDFromString(plat::kNetClassGuidText, &net);
    return plat::SetupDiGetClassDevsW(&net, nullptr, nullptr, plat::DIGCF_PRESENT);
}

TEST(Devices, MachineLinksArePresentNetworkDevicesThatStayWhenTheLastAdapterGoes) {
    if (jvtest::rerunInOwnNetworkNamespace("JV_DEVICES_IN_NAMESPACE",
                                           "Devices.MachineLinksArePresentNetworkDevicesThatStayWhenTheLastAdapterGoes"))
        return;
    ASSERT_NO_FATAL_FAILURE(installTapAdapter());

    // The adapter's tun is the adapter's device only; the namespace's loopback is the machine's.
    plat::HDEVINFO set = presentNetworkDevices();
    EXPECT_EQ(presentNetworkHardwareIds(set), (std::vector<std::string>{"jvvelmoratap", "netlink\\lo"}));
    plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
    ASSERT_TRUE(plat::SetupDiEnumDeviceInfo(set, 0, &data));
    plat::SP_REMOVEDEVICE_PARAMS params{{sizeof(plat::SP_CLASSINSTALL_HEADER), plat::DIF_REMOVE},
                                        plat::DI_REMOVEDEVICE_GLOBAL, 0};
    ASSERT_TRUE(plat::SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params));
    ASSERT_TRUE(plat::SetupDiCallClassInstaller(plat::DIF_REMOVE, set, &data)) << plat::GetLastError();
    plat::SetupDiDestroyDeviceInfoList(set);

    // With the last adapter gone a network device is still there, and its class-driver list
    // finds the package, which is no longer in use.
    set = presentNetworkDevices();
    ASSERT_EQ(presentNetworkHardwareIds(set), (std::vector<std::string>{"netlink\\lo"}));
    ASSERT_TRUE(plat::SetupDiEnumDeviceInfo(set, 0, &data));
    char16_t id[200] = {};
    ASSERT_EQ(plat::CM_Get_Device_ID_ExW(data.DevInst, id, 200, 0, nullptr), plat::CR_SUCCESS);
    EXPECT_EQ(plat::toUtf8(id), "NETLINK\\LINK\\" + std::to_string(::if_nametoindex("lo")));
    ASSERT_TRUE(plat::SetupDiBuildDriverInfoList(set, &data, plat::SPDIT_CLASSDRIVER));
    plat::SP_DRVINFO_DATA_W driver{};
    driver.cbSize = sizeof driver;
    ASSERT_TRUE(plat::SetupDiEnumDriverInfoW(set, &data, plat::SPDIT_CLASSDRIVER, 0, &driver));
    EXPECT_EQ(std::u16string(driver.Description), u"Velmora TAP driver");
    DWORD needed = 0;
    plat::SetupDiGetDriverInfoDetailW(set, &data, &driver, nullptr, 0, &needed);
    std::vector<std::uint64_t> block(needed / 8 + 1);
    auto* detail = reinterpret_cast<plat::SP_DRVINFO_DETAIL_DATA_W*>(block.data());
    detail->cbSize = sizeof(plat::SP_DRVINFO_DETAIL_DATA_W);
    ASSERT_TRUE(plat::SetupDiGetDriverInfoDetailW(set, &data, &driver, detail, needed, &needed));
    const std::string infName = plat::toUtf8(detail->InfFileName);
    EXPECT_EQ(infName.substr(infName.rfind('/') + 1), "oem0.inf");

    // A machine link has no driver key and no record to remove: the link stays.
    EXPECT_EQ(plat::SetupDiOpenDevRegKey(set, &data, plat::DICS_FLAG_GLOBAL, 0, plat::DIREG_DRV, plat::KEY_READ),
              reinterpret_cast<plat::HKEY>(-1));
    ASSERT_TRUE(plat::SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params));
    EXPECT_FALSE(plat::SetupDiCallClassInstaller(plat::DIF_REMOVE, set, &data));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_SUCH_DEVINST);
    EXPECT_NE(::if_nametoindex("lo"), 0u);
    plat::SetupDiDestroyDeviceInfoList(set);
    EXPECT_TRUE(plat::SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr)) << plat::GetLastError();
    EXPECT_EQ(jvtest::runCommand("ls '" + plat::statePath("Windows/INF") + "'").output, "");
}

TEST(Devices, CalloutPackageWritesItsServiceRecord) {
    const std::string package = plat::statePath("driver-x64");
    ASSERT_TRUE(plat::makeDirectories(package));
    const std::string built = JV_TEST_CALLOUT_PACKAGE;
    ASSERT_EQ(jvtest::runCommand("cp '" + built + "/jvvelmorawfpcallout.inf' '" + built + "/jvvelmorawfpcallout.sys' '" +
                                 package + "/'")
                  .exitCode,
              0);
    const std::u16string inf = plat::toUtf16(package + "/jvvelmorawfpcallout.inf");

    plat::BOOL reboot = plat::TRUE;
    EXPECT_FALSE(plat::DiUninstallDriverW(nullptr, inf.c_str(), 0, &reboot));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NOT_FOUND);
    ASSERT_TRUE(plat::DiInstallDriverW(nullptr, inf.c_str(), 0, &reboot)) << plat::GetLastError();
    EXPECT_FALSE(reboot);

    const std::string record = dump("HKLM\\SYSTEM\\CurrentControlSet\\Services\\jvvelmorawfpcallout");
    EXPECT_NE(record.find("\"Type\"=dword:00000001"), std::string::npos) << record;
    EXPECT_NE(record.find("\"ImagePath\"=expand_sz:\"\\\\SystemRoot\\\\System32\\\\drivers\\\\jvwfpcallout.sys\""),
              std::string::npos)
        << record;
    // The four keys the service's customization names, one "Wfp<name>=<key>" line each.
    std::ifstream customization(JV_TEST_CUSTOMIZATION);
    int keys = 0;
    for (std::string line; std::getline(customization, line);) {
        if (line.rfind("WfpCallout", 0) != 0) continue;
        const std::string name = line.substr(3, line.find('=') - 3), key = line.substr(line.find('=') + 1);
        EXPECT_NE(record.find("\"" + name + "\"=sz:\"" + key + "\"\n"), std::string::npos) << line << "\n" << record;
        ++keys;
    }
    EXPECT_EQ(keys, 4);
    const std::string image =
        plat::knownFolderPath(plat::KnownFolder::System) + "/drivers/" + plat::wfp::kCalloutDriverImage;
    plat::DWORD handle = 0;
    EXPECT_GT(plat::GetFileVersionInfoSizeW(plat::toUtf16(image).c_str(), &handle), 0u) << image;
    EXPECT_EQ(jvtest::runCommand("test -f '" + plat::statePath("Windows/INF") + "/oem0.inf'").exitCode, 0);

    // Started in this process, as the service's stand-in does: another process sees it
    // running here and cannot stop it.
    plat::registerDriverImage(plat::wfp::kCalloutDriverImage, [](const std::string&) { return DWORD{0}; },
                              [](const std::string&) {});
    plat::SC_HANDLE manager = plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
    plat::SC_HANDLE service = plat::OpenServiceW(manager, u"jvvelmorawfpcallout", plat::SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(plat::StartServiceW(service, 0, nullptr));
    const auto query = jvtest::runCommand(kSvcctl + " sc query jvvelmorawfpcallout").output;
    EXPECT_NE(query.find("STATE              : 4  RUNNING"), std::string::npos) << query;
    EXPECT_NE(query.find("PID                : " + std::to_string(::getpid())), std::string::npos) << query;
    const auto stop = jvtest::runCommand(kSvcctl + " sc stop jvvelmorawfpcallout");
    EXPECT_NE(stop.output.find("FAILED 1052"), std::string::npos) << stop.output;

    ASSERT_TRUE(plat::DiUninstallDriverW(nullptr, inf.c_str(), 0, &reboot));
    EXPECT_EQ(jvtest::runCommand("test -f '" + plat::statePath("Windows/INF") + "/oem0.inf'").exitCode, 1);
    plat::SERVICE_STATUS status{};
    ASSERT_TRUE(plat::ControlService(service, plat::SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(plat::DeleteService(service));
    plat::CloseServiceHandle(service);
    plat::CloseServiceHandle(manager);
    EXPECT_EQ(dump("HKLM\\SYSTEM\\CurrentControlSet\\Services").find("jvvelmorawfpcallout"), std::string::npos);
}

TEST(Devices, RefusedCallsChangeNothing) {
    plat::GUID guid{};
    char16_t name[plat::MAX_CLASS_NAME_LEN];
    EXPECT_FALSE(plat::SetupDiGetINFClassW(fixture("noclass.inf").c_str(), &guid, name, plat::MAX_CLASS_NAME_LEN,
                                           nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
    DWORD needed = 0;
    EXPECT_FALSE(plat::SetupDiGetINFClassW(fixture("jvvelmoratap.inf").c_str(), &guid, name, 2, &needed));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, 4u);

    // Two new elements of one set get different ids; neither is a device before DIF_REGISTERDEVICE.
    {
        plat::HDEVINFO set = plat::SetupDiCreateDeviceInfoList(nullptr, nullptr);
        plat::GUID net{};
        plat::CLSIDFromString(plat::kNetClassGuidText, &net);
        std::vector<std::string> ids;
        for (int i = 0; i < 2; ++i) {
            plat::SP_DEVINFO_DATA data{sizeof(plat::SP_DEVINFO_DATA), {}, 0, 0};
            ASSERT_TRUE(plat::SetupDiCreateDeviceInfoW(set, u"Net", &net, nullptr, nullptr, plat::DICD_GENERATE_ID,
                                                       &data));
            char16_t id[200] = {};
            ASSERT_EQ(plat::CM_Get_Device_ID_ExW(data.DevInst, id, 200, 0, nullptr), plat::CR_SUCCESS);
            ids.push_back(plat::toUtf8(id));
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"ROOT\\NET\\0000", "ROOT\\NET\\0001"}));
        plat::SetupDiDestroyDeviceInfoList(set);
        EXPECT_EQ(dump("HKLM\\SYSTEM\\CurrentControlSet\\Enum").find("ROOT"), std::string::npos);
    }

    // No device carries the id yet.
    plat::BOOL reboot = plat::FALSE;
    EXPECT_FALSE(plat::UpdateDriverForPlugAndPlayDevicesW(nullptr, u"jvvelmoratap", fixture("jvvelmoratap.inf").c_str(),
                                                          plat::INSTALLFLAG_FORCE, &reboot));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_SUCH_DEVINST);

    // The test value injects a named call's failure and its restart request.
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, u"SOFTWARE\\JvTest\\Devices", 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS | plat::KEY_WOW64_64KEY, nullptr, &key, nullptr),
              0);
    const DWORD markedForDelete = 1072;
    plat::RegSetValueExW(key, u"UpdateDriverForPlugAndPlayDevicesW", 0, plat::REG_DWORD,
                         reinterpret_cast<const plat::BYTE*>(&markedForDelete), 4);
    const std::u16string restart = u"restart";
    plat::RegSetValueExW(key, u"DiInstallDriverW", 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(restart.c_str()),
                         static_cast<DWORD>((restart.size() + 1) * 2));
    plat::RegCloseKey(key);
    EXPECT_FALSE(plat::UpdateDriverForPlugAndPlayDevicesW(nullptr, u"jvvelmoratap", fixture("jvvelmoratap.inf").c_str(),
                                                          plat::INSTALLFLAG_FORCE, &reboot));
    EXPECT_EQ(plat::GetLastError(), markedForDelete);
    EXPECT_TRUE(plat::DiInstallDriverW(nullptr, fixture("jvvelmoratap.inf").c_str(), 0, &reboot));
    EXPECT_TRUE(reboot);
    EXPECT_TRUE(plat::SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
    EXPECT_FALSE(plat::SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);

    plat::testhooks::setElevated(false);
    EXPECT_FALSE(plat::DiInstallDriverW(nullptr, fixture("jvvelmoratap.inf").c_str(), 0, &reboot));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    plat::testhooks::setElevated(std::nullopt);
    EXPECT_EQ(jvtest::runCommand("ls '" + plat::statePath("Windows/INF") + "'").output, "");

    EXPECT_NE(plat::GetProcAddress(plat::GetModuleHandleW(u"NTDLL.DLL"), "RtlGetVersion"), nullptr);
}

}  // namespace
