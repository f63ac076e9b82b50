// VICI: 4-byte big-endian packet length, a type byte, a length-prefixed name for named types,
// then the body: section start/end, key/value, list start/item/end, names 1 byte long-prefixed,
// values 2 bytes big-endian long-prefixed.
#include "platform/Vici.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::vici {
namespace {

enum : uint8_t { SectionStart = 1, SectionEnd = 2, KeyValue = 3, ListStart = 4, ListItem = 5, ListEnd = 6 };
// The body is depth 0 and the deepest section accepted has its contents at depth 31, which bounds
// the recursion in decodeElements.
constexpr int kMaxDepth = 32;
// Applied by receive to the announced length before memory for the body is allocated.
constexpr uint32_t kMaxPacket = 512 * 1024;

// Refuses names the one-byte length cannot express, and empty ones, which Reader::name rejects as
// well.
bool putName(std::string& out, const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    out.push_back(static_cast<char>(name.size()));
    out += name;
    return true;
}

bool putValue(std::string& out, const std::string& value) {
    if (value.size() > 0xFFFF) return false;
    // A value of 300 bytes gets the prefix 01 2C.
    out.push_back(static_cast<char>(value.size() >> 8));
    out.push_back(static_cast<char>(value.size() & 0xFF));
    out += value;
    return true;
}

// Appends the elements depth first. A failure leaves what was already written in out, so the
// caller must discard it.
bool encodeElements(const std::vector<Element>& elements, std::string& out) {
    for (const Element& e : elements) {
        switch (e.kind) {
        case Element::Kind::Value:
            out.push_back(KeyValue);
            if (!putName(out, e.name) || !putValue(out, e.value)) return false;
            break;
        case Element::Kind::List:
            out.push_back(ListStart);
            if (!putName(out, e.name)) return false;
            for (const std::string& item : e.items) {
                out.push_back(ListItem);
                if (!putValue(out, item)) return false;
            }
            out.push_back(ListEnd);
            break;
        case Element::Kind::Section:
            out.push_back(SectionStart);
            if (!putName(out, e.name) || !encodeElements(e.children, out)) return false;
            out.push_back(SectionEnd);
            break;
        }
    }
    return true;
}

// A cursor over a borrowed string, which must outlive it. pos_ never passes the end, so the
// subtractions in the length checks cannot wrap around.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool atEnd() const { return pos_ == bytes_.size(); }
    bool byte(uint8_t& b) {
        if (pos_ >= bytes_.size()) return false;
        b = static_cast<uint8_t>(bytes_[pos_++]);
        return true;
    }
    bool name(std::string& out) {
        uint8_t len;
        if (!byte(len) || len == 0 || bytes_.size() - pos_ < len) return false;
        out.assign(bytes_, pos_, len);
        pos_ += len;
        return true;
    }
    bool value(std::string& out) {
        uint8_t hi, lo;
        if (!byte(hi) || !byte(lo)) return false;
        const std::size_t len = (std::size_t(hi) << 8) | lo;
        if (bytes_.size() - pos_ < len) return false;
        out.assign(bytes_, pos_, len);
        pos_ += len;
        return true;
    }
    // Takes whatever is left, possibly nothing, and leaves the reader at the end.
    bool rest(std::string& out) {
        out.assign(bytes_, pos_, std::string::npos);
        pos_ = bytes_.size();
        return true;
    }

private:
    const std::string& bytes_;
    std::size_t pos_ = 0;
};

// Reads elements until a section end (depth > 0) or the end of the body (depth 0).
bool decodeElements(Reader& reader, std::vector<Element>& out, int depth) {
    while (!reader.atEnd()) {
        uint8_t type;
        reader.byte(type);
        Element e;
        switch (type) {
        case SectionEnd:
            // Closes the section being read; at depth 0 none is open, so a stray end makes the
            // body invalid.
            return depth > 0;
        case KeyValue:
            // The kind is not set here, so value() and encodeElements rely on a new Element
            // starting as Kind::Value.
            if (!reader.name(e.name) || !reader.value(e.value)) return false;
            break;
        case ListStart: {
            e.kind = Element::Kind::List;
            if (!reader.name(e.name)) return false;
            for (;;) {
                uint8_t t;
                // A list has to be closed explicitly; running out of bytes or meeting another type
                // inside it is an error.
                if (!reader.byte(t)) return false;
                if (t == ListEnd) break;
                if (t != ListItem) return false;
                std::string item;
                if (!reader.value(item)) return false;
                e.items.push_back(std::move(item));
            }
            break;
        }
        case SectionStart:
            e.kind = Element::Kind::Section;
            if (depth + 1 >= kMaxDepth || !reader.name(e.name) || !decodeElements(reader, e.children, depth + 1))
                return false;
            break;
        default:
            return false;
        }
        out.push_back(std::move(e));
    }
    // Running out of bytes is a proper end for the body but means a missing end marker inside a
    // section.
    return depth == 0;
}

// Shared by encodePacket and decodePacket, so a name is written for exactly the types where one is
// read.
bool isNamed(PacketType t) {
    return t == PacketType::CmdRequest || t == PacketType::EventRegister || t == PacketType::EventUnregister ||
           t == PacketType::Event;
}

}  // namespace

Message& Message::add(const std::string& name, const std::string& value) {
    Element e;
    e.name = name;
    e.value = value;
    elements_.push_back(std::move(e));
    return *this;
}

Message& Message::addList(const std::string& name, const std::vector<std::string>& items) {
    Element e;
    e.kind = Element::Kind::List;
    e.name = name;
    e.items = items;
    elements_.push_back(std::move(e));
    return *this;
}

Message& Message::addSection(const std::string& name, const Message& section) {
    Element e;
    e.kind = Element::Kind::Section;
    e.name = name;
    e.children = section.elements_;
    elements_.push_back(std::move(e));
    return *this;
}

// Returns the first match among the top-level values; lists and sections of the same name are
// passed over. The pointer refers into this message, so adding elements or destroying the message
// invalidates it.
const std::string* Message::value(const std::string& name) const {
    for (const Element& e : elements_)
        if (e.kind == Element::Kind::Value && e.name == name) return &e.value;
    return nullptr;
}

// Gives a copy of the first matching section, so the result stays usable after this message is
// gone.
std::optional<Message> Message::section(const std::string& name) const {
    for (const Element& e : elements_) {
        if (e.kind == Element::Kind::Section && e.name == name) {
            Message m;
            m.elements_ = e.children;
            return m;
        }
    }
    return std::nullopt;
}

bool Message::encode(std::string& out) const {
    out.clear();
    return encodeElements(elements_, out);
}

// Succeeds only if the whole text parses; an empty text gives an empty message.
std::optional<Message> Message::decode(const std::string& bytes) {
    Reader reader(bytes);
    Message m;
    if (!decodeElements(reader, m.elements_, 0)) return std::nullopt;
    return m;
}

std::optional<Packet> decodePacket(const std::string& bytes) {
    Reader reader(bytes);
    uint8_t type;
    // Checked before the cast, so that a number above the last packet type does not become a
    // PacketType.
    if (!reader.byte(type) || type > static_cast<uint8_t>(PacketType::Event)) return std::nullopt;
    Packet p;
    p.type = static_cast<PacketType>(type);
    if (isNamed(p.type) && !reader.name(p.name)) return std::nullopt;
    std::string body;
    reader.rest(body);
    auto message = Message::decode(body);
    if (!message) return std::nullopt;
    p.message = std::move(*message);
    return p;
}

// Leaves out the four-byte length, which send puts in front. On failure out may hold a partial
// packet.
bool encodePacket(const Packet& packet, std::string& out) {
    out.clear();
    out.push_back(static_cast<char>(packet.type));
    if (isNamed(packet.type) && !putName(out, packet.name)) return false;
    std::string body;
    if (!packet.message.encode(body)) return false;
    out += body;
    return true;
}

bool Client::connect(const std::string& socketPath) {
    sockaddr_un addr{};
    // The path needs room for its terminating null as well, so a length equal to the array is
    // already too long.
    if (socketPath.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    // The new descriptor replaces the old one only after connecting, so a failed attempt keeps the
    // previous connection. Queued events belong to that old connection and are dropped with it.
    fd_ = std::move(fd);
    pendingEvents_.clear();
    return true;
}

// A failure may come after part of the packet has gone out, leaving the peer in the middle of it;
// connect again before sending more.
bool Client::send(const Packet& packet) {
    std::string body;
    if (!fd_.valid() || !encodePacket(packet, body)) return false;
    std::string wire(4, '\0');
    // Counts the type byte, name and message but not these four bytes: 300 is sent as 00 00 01 2C.
    const uint32_t len = static_cast<uint32_t>(body.size());
    wire[0] = static_cast<char>(len >> 24);
    wire[1] = static_cast<char>(len >> 16);
    wire[2] = static_cast<char>(len >> 8);
    wire[3] = static_cast<char>(len);
    wire += body;
    std::size_t done = 0;
    while (done < wire.size()) {
        // MSG_NOSIGNAL turns a closed peer into an ordinary error instead of a SIGPIPE that could
        // end the process.
        const ssize_t n = ::send(fd_.get(), wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Blocks until one whole packet is in. A closed connection, a refused length and a malformed
// packet all give nullopt, so callers cannot tell them apart.
std::optional<Packet> Client::receive() {
    auto readAll = [this](char* to, std::size_t len) {
        std::size_t done = 0;
        while (done < len) {
            const ssize_t n = ::recv(fd_.get(), to + done, len - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    if (!fd_.valid()) return std::nullopt;
    unsigned char head[4];
    if (!readAll(reinterpret_cast<char*>(head), 4)) return std::nullopt;
    const uint32_t len = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    // A packet holds at least its type byte, so zero is invalid too.
    if (len == 0 || len > kMaxPacket) return std::nullopt;
    std::string body(len, '\0');
    if (!readAll(body.data(), len)) return std::nullopt;
    return decodePacket(body);
}

// Returns the first packet that is not an event, whatever its type; callers check that. Events
// read on the way go to events if they bear eventName and a list was given, and otherwise wait in
// pendingEvents_ for nextEvent, so none is lost.
std::optional<Packet> Client::awaitReply(const std::string& eventName, std::vector<Message>* events) {
    for (;;) {
        auto packet = receive();
        if (!packet) return std::nullopt;
        if (packet->type == PacketType::Event) {
            if (events && packet->name == eventName)
                events->push_back(std::move(packet->message));
            else
                pendingEvents_.push_back(std::move(*packet));
            continue;
        }
        return packet;
    }
}

std::optional<Message> Client::request(const std::string& command, const Message& message) {
    Packet p;
    p.type = PacketType::CmdRequest;
    p.name = command;
    p.message = message;
    if (!send(p)) return std::nullopt;
    // With no list given, events that arrive before the response are queued rather than collected.
    auto reply = awaitReply({}, nullptr);
    if (!reply || reply->type != PacketType::CmdResponse) return std::nullopt;
    return std::move(reply->message);
}

bool Client::registerEvent(const std::string& name) {
    Packet p;
    p.type = PacketType::EventRegister;
    p.name = name;
    if (!send(p)) return false;
    auto reply = awaitReply({}, nullptr);
    return reply && reply->type == PacketType::EventConfirm;
}

// Registers before sending the command, so that events raised while it runs are not missed. Events
// are appended without clearing the list, and some may be there even when the call fails.
std::optional<Message> Client::streamed(const std::string& command, const Message& message,
                                        const std::string& eventName, std::vector<Message>& events) {
    if (!registerEvent(eventName)) return std::nullopt;
    Packet p;
    p.type = PacketType::CmdRequest;
    p.name = command;
    p.message = message;
    if (!send(p)) return std::nullopt;
    auto reply = awaitReply(eventName, &events);
    Packet un;
    un.type = PacketType::EventUnregister;
    un.name = eventName;
    // The confirmation must be read here, or the next request would take it for its own reply.
    // Events still under way are collected too; the outcome of unregistering does not affect the
    // result.
    if (send(un)) awaitReply(eventName, &events);
    if (!reply || reply->type != PacketType::CmdResponse) return std::nullopt;
    return std::move(reply->message);
}

// Hands out queued events first, oldest first, which keeps them in order of arrival, and then
// blocks on the socket. A nullopt means that receive failed.
std::optional<Packet> Client::nextEvent() {
    if (!pendingEvents_.empty()) {
        Packet p = std::move(pendingEvents_.front());
        pendingEvents_.erase(pendingEvents_.begin());
        return p;
    }
    // Only events arrive here: nothing is asked on a connection that waits for events.
    for (;;) {
        auto packet = receive();
        if (!packet) return std::nullopt;
        if (packet->type == PacketType::Event) return packet;
    }
}

// Shuts the socket down without closing it: a blocked receive sees end of file and returns, while
// the descriptor number stays taken and cannot be reused by another file meanwhile.
void Client::shutdown() {
    if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace plat::vici
