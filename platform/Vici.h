#pragma once
// strongSwan's VICI protocol, spoken directly (Debian ships no libvici header): the message
// codec (sections, key/values, lists) and a client on charon's Unix socket. A client is used
// by one thread at a time, except `shutdown`, which any thread may call to wake a reader.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace plat::vici {

// One element of a message: a key/value, a list of values or a nested section.
struct Element {
    enum class Kind { Value, List, Section };
    Kind kind = Kind::Value;
    std::string name;
    std::string value;               // Kind::Value
    std::vector<std::string> items;  // Kind::List
    std::vector<Element> children;   // Kind::Section
};

// A message: the elements of its root section, in order.
class Message {
public:
    Message& add(const std::string& name, const std::string& value);
    Message& addList(const std::string& name, const std::vector<std::string>& items);
    Message& addSection(const std::string& name, const Message& section);

    const std::vector<Element>& elements() const { return elements_; }
    std::vector<Element>& elements() { return elements_; }
    // The first key/value of that name in the root; null when absent.
    const std::string* value(const std::string& name) const;
    // The first section of that name in the root, as a message; empty when absent.
    std::optional<Message> section(const std::string& name) const;

    // Encoded message body; false when a name exceeds 255 or a value 65535 bytes.
    bool encode(std::string& out) const;
    // Strict decoding of a message body (nesting at most 32 deep); nullopt on any fault.
    static std::optional<Message> decode(const std::string& bytes);

private:
    std::vector<Element> elements_;
};

enum class PacketType : uint8_t {
    CmdRequest = 0, CmdResponse = 1, CmdUnknown = 2, EventRegister = 3, EventUnregister = 4,
    EventConfirm = 5, EventUnknown = 6, Event = 7,
};

// One packet (without the 4-byte length prefix): its type, the name of named types, the body.
struct Packet {
    PacketType type = PacketType::CmdResponse;
    std::string name;
    Message message;
};
std::optional<Packet> decodePacket(const std::string& bytes);
bool encodePacket(const Packet& packet, std::string& out);

class Client {
public:
    // Connects to the socket path; false (errno kept) when charon is not listening there.
    bool connect(const std::string& socketPath);
    bool connected() const { return fd_.valid(); }
    // A command and its response; nullopt when the socket fails or charon does not know it.
    // Events of registered names that arrive meanwhile are queued for `nextEvent`.
    std::optional<Message> request(const std::string& command, const Message& message = {});
    // A streamed command (list-sas, list-conns...): the events of `eventName` until the response.
    std::optional<Message> streamed(const std::string& command, const Message& message, const std::string& eventName,
                                    std::vector<Message>& events);
    bool registerEvent(const std::string& name);
    // Blocks for the next event; nullopt once the socket fails or `shutdown` was called.
    std::optional<Packet> nextEvent();
    // Wakes a thread blocked in `nextEvent` (the socket is shut down, not closed).
    void shutdown();

private:
    bool send(const Packet& packet);
    std::optional<Packet> receive();
    std::optional<Packet> awaitReply(const std::string& eventName, std::vector<Message>* events);

    UniqueFd fd_;
    std::vector<Packet> pendingEvents_;
};

}  // namespace plat::vici
