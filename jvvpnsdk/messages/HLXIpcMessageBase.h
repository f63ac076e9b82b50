#pragma once
// Base of every GUI-service message: a type number, a JSON key, and the compact JSON text
// the message renders into. A message object belongs to the one thread that builds, renders
// and destroys it; the user-id provider is process-wide.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class HLXIpcMessageBase {
public:
    // Returns the sending process's user id, written as "sentFromUserId".
    using UserIdProvider = std::function<std::string()>;

    HLXIpcMessageBase() = default;
    HLXIpcMessageBase(const HLXIpcMessageBase&) = default;
    HLXIpcMessageBase& operator=(const HLXIpcMessageBase&) = default;

    // The message as a GUI-to-service request; null and size 0 unless a request class.
    // The text stays valid until the message is rendered again or destroyed.
    // Throws HLXJsonException when a text member is not valid UTF-8.
    virtual const unsigned char* getRequestData(unsigned int& size);
    // The message as a service-to-GUI notification; null and size 0 unless a notification.
    virtual const unsigned char* getNotificationData(unsigned int& size);
    virtual int messageType() const;
    virtual ~HLXIpcMessageBase();

    // Replaces the process-wide provider; install it before requests are rendered on other
    // threads (it is read without a lock).
    static void setUserIdProvider(UserIdProvider provider);

protected:
    // Empties the stored text and returns a new object holding "sentFromUserId".
    std::shared_ptr<nlohmann::json> initEnvelope();
    // Renders the value compactly (sorted members, raw UTF-8, strict UTF-8) into the stored
    // text; throws HLXJsonException, leaving the stored text empty, on invalid UTF-8.
    const unsigned char* serialize(const std::shared_ptr<nlohmann::json>& value,
                                   unsigned int& size);

    // Envelope + body under the key + serialize.
    const unsigned char* renderRequest(const char* key, nlohmann::json body, unsigned int& size);
    // One member, the key with its body; no user id.
    const unsigned char* renderNotification(const char* key, nlohmann::json body,
                                            unsigned int& size);
    // The user id the envelope of the request being rendered carries.
    static const std::string& envelopeUserId(const nlohmann::json& envelope);

    std::string serializedText;
};

// A message class with its fixed type number.
template <int Type>
class HLXIpcTypedMessage : public HLXIpcMessageBase {
public:
    static constexpr int kType = Type;
    int messageType() const override { return Type; }
};
