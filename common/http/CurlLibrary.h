#pragma once
// libcurl, loaded when the first session is set up: a program that never sends a request (the
// service while no backend is set up) maps neither it nor the libraries it pulls in (TLS,
// Kerberos, LDAP, SSH, compression: about 4 MB of the service's idle memory). Any thread.
#include <curl/curl.h>

namespace Corvalt {
namespace HLX {

// The libcurl functions the session calls.
struct CurlLibrary {
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* handle);
    void (*easyCleanup)(CURL* handle);
    curl_slist* (*slistAppend)(curl_slist* list, const char* text);
    void (*slistFreeAll)(curl_slist* list);
};

// Loads libcurl on the first call; null (logged once) when it cannot be loaded.
const CurlLibrary* curlLibrary();

}  // namespace HLX
}  // namespace Corvalt
