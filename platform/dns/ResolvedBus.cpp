#include "platform/dns/ResolvedBus.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <cstring>

namespace plat::dns {
namespace {

constexpr const char* kService = "org.freedesktop.resolve1";
constexpr const char* kPath = "/org/freedesktop/resolve1";
constexpr const char* kManager = "org.freedesktop.resolve1.Manager";
constexpr const char* kLink = "org.freedesktop.resolve1.Link";

// Frees the reply and the error of one call whatever way it returns.
struct Call {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~Call() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
};

}  // namespace

ResolvedBus::ResolvedBus() {
    const int opened = sd_bus_open_system(&bus_);
    if (opened < 0) {
        bus_ = nullptr;
        fail(opened, "system bus", nullptr);
        return;
    }
    Call call;
    const int has = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", &call.error, &call.reply, "s", kService);
    int owned = 0;
    if (has < 0) {
        fail(has, "NameHasOwner", call.error.message);
    } else if (sd_bus_message_read(call.reply, "b", &owned) < 0 || !owned) {
        lastError_ = std::string(kService) + " is not on the system bus";
    } else {
        available_ = true;
    }
}

ResolvedBus::~ResolvedBus() { sd_bus_flush_close_unref(bus_); }

bool ResolvedBus::fail(int code, const char* what, const char* busMessage) {
    lastError_ = std::string(what) + ": " + (busMessage ? busMessage : std::strerror(-code));
    return false;
}

bool ResolvedBus::setLinkDns(int ifindex, const std::vector<std::string>& servers) {
    if (!bus_) return false;
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &message, kService, kPath, kManager, "SetLinkDNS");
    if (r >= 0) r = sd_bus_message_append(message, "i", ifindex);
    if (r >= 0) r = sd_bus_message_open_container(message, 'a', "(iay)");
    for (const auto& server : servers) {
        unsigned char bytes[16];
        int family = AF_INET;
        std::size_t size = 4;
        if (inet_pton(AF_INET, server.c_str(), bytes) != 1) {
            if (inet_pton(AF_INET6, server.c_str(), bytes) != 1) continue;
            family = AF_INET6;
            size = 16;
        }
        if (r >= 0) r = sd_bus_message_open_container(message, 'r', "iay");
        if (r >= 0) r = sd_bus_message_append(message, "i", family);
        if (r >= 0) r = sd_bus_message_append_array(message, 'y', bytes, size);
        if (r >= 0) r = sd_bus_message_close_container(message);
    }
    if (r >= 0) r = sd_bus_message_close_container(message);
    Call call;
    if (r >= 0) r = sd_bus_call(bus_, message, 0, &call.error, &call.reply);
    sd_bus_message_unref(message);
    return r >= 0 || fail(r, "SetLinkDNS", call.error.message);
}

bool ResolvedBus::setLinkDomains(int ifindex, const std::vector<std::pair<std::string, bool>>& domains) {
    if (!bus_) return false;
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &message, kService, kPath, kManager, "SetLinkDomains");
    if (r >= 0) r = sd_bus_message_append(message, "i", ifindex);
    if (r >= 0) r = sd_bus_message_open_container(message, 'a', "(sb)");
    for (const auto& [name, routingOnly] : domains)
        if (r >= 0) r = sd_bus_message_append(message, "(sb)", name.c_str(), routingOnly ? 1 : 0);
    if (r >= 0) r = sd_bus_message_close_container(message);
    Call call;
    if (r >= 0) r = sd_bus_call(bus_, message, 0, &call.error, &call.reply);
    sd_bus_message_unref(message);
    return r >= 0 || fail(r, "SetLinkDomains", call.error.message);
}

bool ResolvedBus::setLinkDefaultRoute(int ifindex, bool enabled) {
    if (!bus_) return false;
    Call call;
    const int r = sd_bus_call_method(bus_, kService, kPath, kManager, "SetLinkDefaultRoute", &call.error, &call.reply,
                                     "ib", ifindex, enabled ? 1 : 0);
    return r >= 0 || fail(r, "SetLinkDefaultRoute", call.error.message);
}

bool ResolvedBus::revertLink(int ifindex) {
    if (!bus_) return false;
    Call call;
    const int r =
        sd_bus_call_method(bus_, kService, kPath, kManager, "RevertLink", &call.error, &call.reply, "i", ifindex);
    return r >= 0 || fail(r, "RevertLink", call.error.message);
}

bool ResolvedBus::linkDefaultRoute(int ifindex, bool& enabled) {
    if (!bus_) return false;
    Call link;
    int r = sd_bus_call_method(bus_, kService, kPath, kManager, "GetLink", &link.error, &link.reply, "i", ifindex);
    if (r < 0) return fail(r, "GetLink", link.error.message);
    const char* path = nullptr;
    r = sd_bus_message_read(link.reply, "o", &path);
    if (r < 0) return fail(r, "GetLink", nullptr);
    Call property;
    int value = 0;
    r = sd_bus_get_property_trivial(bus_, kService, path, kLink, "DefaultRoute", &property.error, 'b', &value);
    if (r < 0) return fail(r, "DefaultRoute", property.error.message);
    enabled = value != 0;
    return true;
}

}  // namespace plat::dns
