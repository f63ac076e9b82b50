/*
 * Defines the vocabulary in which a network filter is described: the layer it sits at, the fields
 * it tests, how each is compared with a value, and the action that follows. Layers and fields are
 * GUID constants, told apart by the comparison operators here. Values are a type tag with a union,
 * and the tag must be set to match the member in use. Larger values are held by pointer, so
 * copying a value copies the pointer, and the data behind it must outlive every copy.
 */
#pragma once
// The filtering platform's values: byte blobs, typed values, conditions, actions, and the
// layer, condition and match constants the service uses. Plain data: any thread.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/Guid.h"
#include "platform/WinTypes.h"

namespace plat {

// A counted run of bytes. Nothing here allocates or frees data, so whoever fills in the pointer
// also manages the memory.
struct FWP_BYTE_BLOB {
    std::uint32_t size;
    std::uint8_t* data;
};

// Tells which union member of a value is valid. The numbers have gaps and are written out, so a
// new entry needs its own explicit number.
enum FWP_DATA_TYPE : std::uint32_t {
    FWP_EMPTY = 0,
    FWP_UINT8 = 1,
    FWP_UINT16 = 2,
    FWP_UINT32 = 3,
    FWP_UINT64 = 4,
    FWP_BYTE_BLOB_TYPE = 12,
    FWP_SID = 13,
    FWP_V4_ADDR_MASK = 0x100,
    FWP_V6_ADDR_MASK = 0x101,
};

struct FWP_V4_ADDR_AND_MASK {
    std::uint32_t addr;  // host order
    std::uint32_t mask;  // host order
};

// IPv6 gives the number of leading bits that count, 0 to 128, in place of a mask: fe80::/10 has
// prefixLength 10.
struct FWP_V6_ADDR_AND_MASK {
    std::uint8_t addr[16];
    std::uint8_t prefixLength;
};

// Integers up to 32 bits are stored in place; the 64-bit one and blobs are pointers. Reading a
// member that does not fit type is undefined, and with FWP_EMPTY none is valid.
struct FWP_VALUE0 {
    FWP_DATA_TYPE type;
    union {
        std::uint8_t uint8;
        std::uint16_t uint16;
        std::uint32_t uint32;
        std::uint64_t* uint64;
        FWP_BYTE_BLOB* byteBlob;
    };
};

// The same scheme with address ranges and SIDs added, which a condition can test against.
struct FWP_CONDITION_VALUE0 {
    FWP_DATA_TYPE type;
    union {
        std::uint8_t uint8;
        std::uint16_t uint16;
        std::uint32_t uint32;
        std::uint64_t* uint64;
        FWP_BYTE_BLOB* byteBlob;
        FWP_V4_ADDR_AND_MASK* v4AddrMask;
        FWP_V6_ADDR_AND_MASK* v6AddrMask;
        void* sid;
    };
};

// FLAGS_NONE_SET holds when the field and the value share no bit: with value 0x1, a field of 0x4
// matches and one of 0x5 does not.
enum FWP_MATCH_TYPE : std::uint32_t {
    FWP_MATCH_EQUAL = 0,
    FWP_MATCH_FLAGS_NONE_SET = 8,
    FWP_MATCH_NOT_EQUAL = 10,
};

using FWP_ACTION_TYPE = std::uint32_t;
inline constexpr FWP_ACTION_TYPE FWP_ACTION_BLOCK = 0x1001;
inline constexpr FWP_ACTION_TYPE FWP_ACTION_PERMIT = 0x1002;
inline constexpr FWP_ACTION_TYPE FWP_ACTION_CALLOUT_TERMINATING = 0x5003;

// A bit to test in the FWPM_CONDITION_FLAGS field. Together with FWP_MATCH_FLAGS_NONE_SET it
// selects traffic that is not loopback.
inline constexpr std::uint32_t FWP_CONDITION_FLAG_IS_LOOPBACK = 0x1;

inline bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Orders field by field and then by the eight bytes of Data4, so GUIDs can be keys in a std::map
// or std::set. Two GUIDs of which neither is less are equal under operator== too; a change to one
// operator has to keep that agreement.
inline bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    return std::lexicographical_compare(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4),
                                        std::end(b.Data4));
}

// Layers.
inline constexpr GUID FWPM_LAYER_ALE_AUTH_CONNECT_V4{
    0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
// IPv4 and IPv6 have separate layers, so a rule meant for both needs a filter at each.
inline constexpr GUID FWPM_LAYER_ALE_AUTH_CONNECT_V6{
    0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
inline constexpr GUID FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4{
    0xe1cd9fe7, 0xf4b5, 0x4273, {0x96, 0xc0, 0x59, 0x2e, 0x48, 0x7b, 0x86, 0x50}};
inline constexpr GUID FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6{
    0xa3b42c97, 0x9f04, 0x4672, {0xb8, 0x7e, 0xce, 0xe9, 0xc4, 0x83, 0x25, 0x7f}};
// The listen layer is defined for V6 only, unlike the V4 and V6 pairs around it.
inline constexpr GUID FWPM_LAYER_ALE_AUTH_LISTEN_V6{
    0x7ac9de24, 0x17dd, 0x4814, {0xb4, 0xbd, 0xa9, 0xfb, 0xc9, 0x5a, 0x32, 0x1b}};
inline constexpr GUID FWPM_LAYER_ALE_BIND_REDIRECT_V4{
    0x66978cad, 0xc704, 0x42ac, {0x86, 0xac, 0x7c, 0x1a, 0x23, 0x1b, 0xd2, 0x53}};
inline constexpr GUID FWPM_LAYER_ALE_BIND_REDIRECT_V6{
    0xbef02c9c, 0x606b, 0x4536, {0x8c, 0x26, 0x1c, 0x2f, 0xc7, 0xb6, 0x31, 0xd4}};
inline constexpr GUID FWPM_LAYER_ALE_CONNECT_REDIRECT_V4{
    0xc6e63c8c, 0xb784, 0x4562, {0xaa, 0x7d, 0x0a, 0x67, 0xcf, 0xca, 0xf9, 0xa3}};
inline constexpr GUID FWPM_LAYER_ALE_CONNECT_REDIRECT_V6{
    0x587e54a7, 0x8046, 0x42ba, {0xa0, 0xaa, 0xb7, 0x16, 0x25, 0x0f, 0xc7, 0xfd}};

// Condition fields.
inline constexpr GUID FWPM_CONDITION_ALE_APP_ID{
    0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
// The account that owns the sending socket. Here its value is that account's id (FWP_UINT32),
// not a security descriptor; connect layers only.
inline constexpr GUID FWPM_CONDITION_ALE_USER_ID{
    0xaf043a0a, 0xb34d, 0x4f86, {0x97, 0x9c, 0xc9, 0x03, 0x71, 0xaf, 0x6e, 0x66}};
inline constexpr GUID FWPM_CONDITION_FLAGS{
    0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
inline constexpr GUID FWPM_CONDITION_IP_LOCAL_INTERFACE{
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
inline constexpr GUID FWPM_CONDITION_IP_LOCAL_PORT{
    0x0c1ba1af, 0x5765, 0x453f, {0xaf, 0x22, 0xa8, 0xf7, 0x91, 0xac, 0x77, 0x5b}};
inline constexpr GUID FWPM_CONDITION_IP_REMOTE_PORT{
    0xc35a604d, 0xd22b, 0x4e1a, {0x91, 0xb4, 0x68, 0xf6, 0x74, 0xee, 0x67, 0x4b}};
inline constexpr GUID FWPM_CONDITION_IP_REMOTE_ADDRESS{
    0xb235ae9a, 0x1d64, 0x49b8, {0xa4, 0x4c, 0x5f, 0xf3, 0xd9, 0x09, 0x50, 0x45}};
inline constexpr GUID FWPM_CONDITION_ALE_PACKAGE_ID{
    0x71bc78fa, 0xf17c, 0x4997, {0xa6, 0x02, 0x6a, 0xbb, 0x26, 0x1f, 0x35, 0x1c}};
inline constexpr GUID FWPM_CONDITION_IP_PROTOCOL{
    0x3971ef2b, 0x623e, 0x4f9a, {0x8c, 0xb1, 0x6e, 0x79, 0xb8, 0x06, 0xb9, 0xa7}};

}  // namespace plat
