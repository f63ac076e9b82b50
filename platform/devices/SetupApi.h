#pragma once
// The device tree and the driver store as SetupAPI, the configuration manager and newdev
// give them to the driver tool. Devices are registry records as on Windows:
//   Enum\ROOT\<CLASS>\NNNN          HardwareID, ClassGUID, Class, Driver, DeviceDesc, Mfg
//   Control\Class\{class}\NNNN      the driver key: NetCfgInstanceId, DriverDesc,
//                                   DriverVersion, DeviceInstanceID, InfPath, ProviderName
//   Control\Network\{4D36E972-...}\{GUID}\Connection   Name ("Ethernet", "Ethernet 2", ...)
// (all under HKLM\SYSTEM\CurrentControlSet). A network-class device's adapter is a
// persistent tun (InterfaceMap.h ensurePersistentTunnel, the map pairing its
// NetCfgInstanceId with its default name); such a device is present while its link exists.
// The machine's other links are listed after the registered devices as present network
// devices without records (DeviceRecords.h machineNetworkDevices); DIF_REMOVE refuses them.
// Packages are published into the driver store as `Windows/INF/oemN.inf` under the state root.
//
// A root-only test value, `HKLM\SOFTWARE\JvTest\Devices` (64-bit view), named after a call,
// makes it fail (REG_DWORD: the error) or ask for a restart (REG_SZ "restart").
// Writes need elevation. Any thread; a device information set belongs to its caller.
#include <cstddef>

#include "platform/Guid.h"
#include "platform/WinTypes.h"

namespace plat {

struct HWND__;
using HWND = HWND__*;
struct DeviceInfoSet;
using HDEVINFO = DeviceInfoSet*;
inline HDEVINFO const INVALID_HANDLE_VALUE_DEVINFO = reinterpret_cast<HDEVINFO>(-1);
using DEVINST = DWORD;
using CONFIGRET = DWORD;
using HMACHINE = void*;
using DI_FUNCTION = UINT;
using PBOOL = BOOL*;

inline constexpr CONFIGRET CR_SUCCESS = 0;
inline constexpr CONFIGRET CR_INVALID_DEVINST = 0x5;
inline constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;

inline constexpr DWORD DICD_GENERATE_ID = 0x1;
inline constexpr DWORD DIGCF_PRESENT = 0x2;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x4;
inline constexpr DWORD SPDRP_DEVICEDESC = 0x0;
inline constexpr DWORD SPDRP_HARDWAREID = 0x1;
inline constexpr DI_FUNCTION DIF_REMOVE = 0x5;
inline constexpr DI_FUNCTION DIF_REGISTERDEVICE = 0x19;
inline constexpr DWORD DI_REMOVEDEVICE_GLOBAL = 0x1;
inline constexpr DWORD DI_NEEDRESTART = 0x80;
inline constexpr DWORD DI_NEEDREBOOT = 0x100;
inline constexpr DWORD DICS_FLAG_GLOBAL = 0x1;
inline constexpr DWORD DIREG_DEV = 0x1;
inline constexpr DWORD DIREG_DRV = 0x2;
inline constexpr DWORD SPDIT_CLASSDRIVER = 0x1;
inline constexpr DWORD INSTALLFLAG_FORCE = 0x1;
inline constexpr DWORD MAX_CLASS_NAME_LEN = 32;
inline constexpr DWORD LINE_LEN = 256;
inline constexpr DWORD MAX_PATH_LEN = 260;

inline constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
inline constexpr DWORD ERROR_NO_DRIVER_SELECTED = 0xE0000203;
inline constexpr DWORD ERROR_INVALID_CLASS = 0xE0000209;
inline constexpr DWORD ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207;
inline constexpr DWORD ERROR_INF_IN_USE_BY_DEVICES = 0xE000023D;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_DI_DO_DEFAULT = 0xE000020E;

// The network adapter class.
inline constexpr const char16_t* kNetClassGuidText = u"{4d36e972-e325-11ce-bfc1-08002be10318}";

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};

struct SP_DEVINFO_LIST_DETAIL_DATA_W {
    DWORD cbSize;
    GUID ClassGuid;
    HANDLE RemoteMachineHandle;
    WCHAR RemoteMachineName[263];
};

struct SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
};

struct SP_REMOVEDEVICE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD Scope;
    DWORD HwProfile;
};

struct SP_DEVINSTALL_PARAMS_W {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    void* InstallMsgHandler;
    void* InstallMsgHandlerContext;
    void* FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    WCHAR DriverPath[260];
};

struct FILETIME_SETUP {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SP_DRVINFO_DATA_W {
    DWORD cbSize;
    DWORD DriverType;
    ULONG_PTR Reserved;
    WCHAR Description[256];
    WCHAR MfgName[256];
    WCHAR ProviderName[256];
    FILETIME_SETUP DriverDate;
    ULONGLONG DriverVersion;
};

struct SP_DRVINFO_DETAIL_DATA_W {
    DWORD cbSize;
    FILETIME_SETUP InfDate;
    DWORD CompatIDsOffset;
    DWORD CompatIDsLength;
    ULONG_PTR Reserved;
    WCHAR SectionName[256];
    WCHAR InfFileName[260];
    WCHAR DrvDescription[256];
    WCHAR HardwareID[1];
};

// ---- SetupAPI: device information sets ----
// ClassGuid and ClassName of an INF's [Version]; ERROR_INVALID_PARAMETER (87) without ClassGuid.
BOOL SetupDiGetINFClassW(LPCWSTR infName, GUID* classGuid, LPWSTR className, DWORD classNameSize,
                         LPDWORD requiredSize);
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// DICD_GENERATE_ID: the next free ROOT\<CLASS>\NNNN; the element lives in the set until
// DIF_REGISTERDEVICE writes it.
BOOL SetupDiCreateDeviceInfoW(HDEVINFO set, LPCWSTR deviceName, const GUID* classGuid, LPCWSTR description,
                              HWND parent, DWORD flags, SP_DEVINFO_DATA* data);
BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, const BYTE* buffer,
                                       DWORD size);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, LPDWORD type,
                                       BYTE* buffer, DWORD size, LPDWORD requiredSize);
// DIF_REGISTERDEVICE (the element becomes a device) and DIF_REMOVE (the device, its driver
// key, its connection key, its adapter and map pair go).
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* data);
BOOL SetupDiSetClassInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_CLASSINSTALL_HEADER* params, DWORD size);
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_W* params);
BOOL SetupDiGetDeviceInfoListDetailW(HDEVINFO set, SP_DEVINFO_LIST_DETAIL_DATA_W* detail);
// The registered devices of a class (or all with DIGCF_ALLCLASSES), only present ones with
// DIGCF_PRESENT, then, for the network class, the machine's own links.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
HDEVINFO SetupDiGetClassDevsExW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags,
                                HDEVINFO existing, LPCWSTR machine, void* reserved);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
// DIREG_DRV: the device's driver key (INVALID_HANDLE_VALUE as HKEY, with the error, when it has none).
HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD scope, DWORD hwProfile, DWORD keyType,
                          REGSAM access);
// SPDIT_CLASSDRIVER: every published package of the device's class.
BOOL SetupDiBuildDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD driverType);
BOOL SetupDiEnumDriverInfoW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD driverType, DWORD index,
                            SP_DRVINFO_DATA_W* driver);
BOOL SetupDiGetDriverInfoDetailW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DRVINFO_DATA_W* driver,
                                 SP_DRVINFO_DETAIL_DATA_W* detail, DWORD size, LPDWORD requiredSize);
BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD driverType);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// ---- configuration manager ----
CONFIGRET CM_Get_Device_ID_ExW(DEVINST devInst, LPWSTR buffer, ULONG length, ULONG flags, HMACHINE machine);

// ---- newdev ----
// Publishes the INF and installs it on every registered device with the hardware id.
BOOL UpdateDriverForPlugAndPlayDevicesW(HWND parent, LPCWSTR hardwareId, LPCWSTR fullInfPath, DWORD flags,
                                        PBOOL rebootRequired);
// A software package: published, its SYS copied into Windows/System32/drivers as its
// ServiceBinary names it, its AddService record written (with Parameters).
BOOL DiInstallDriverW(HWND parent, LPCWSTR infPath, DWORD flags, PBOOL needReboot);
// The published package with that INF's content goes (ERROR_NOT_FOUND when none).
BOOL DiUninstallDriverW(HWND parent, LPCWSTR infPath, DWORD flags, PBOOL needReboot);

// ---- setup: driver store ----
// "oemN.inf" out of the store; ERROR_INF_IN_USE_BY_DEVICES while a device uses it unless
// SUOI_FORCEDELETE.
inline constexpr DWORD SUOI_FORCEDELETE = 0x1;
BOOL SetupUninstallOEMInfW(LPCWSTR infFileName, DWORD flags, void* reserved);

}  // namespace plat
