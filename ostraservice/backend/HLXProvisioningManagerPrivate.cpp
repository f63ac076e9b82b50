/*
 * Keeps the state the provisioning manager needs to talk to its backend, and interprets the
 * replies. The address, CA set, language and user agent are kept in SettingsManager.
 * doHttpsAndApiAddressInit reads the first two, prepares the HTTP session and only then publishes
 * the API base; updateBackendUrlAndCaCerts itself only stores new values, so that step has to run
 * again to take them up. The user agent goes to the settings and straight into the session
 * configuration. Reply bodies become JSON objects that are never null, and texts meant for the
 * user go to the observer, which may be null.
 */
#include "ostraservice/backend/HLXProvisioningManagerPrivate.h"

#include <cctype>
#include <utility>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/text/HLXBoundedJson.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/backend/ReplyText.h"
#include "ostraservice/core/OstraAgentInterfaces.h"

namespace Keys = HLXSettingsKeys;

namespace {

constexpr const char* kHttpsScheme = "https://";

// Guards apiBaseText(). As a function-local static it is built on first use, so no other static's
// initialisation order matters.
std::mutex& apiBaseMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared text itself, so the caller must hold apiBaseMutex() for as
// long as it uses it.
std::string& apiBaseText() {
    static std::string text;
    return text;
}

// The cast matters: std::isalnum is undefined for a negative char, which a non-ASCII byte can be.
// Anything else, such as '@', '_' or '%', is refused, which also keeps user names out of the
// address.
bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

}  // namespace

// Members are initialised in the order of the header, not of this list. The scheduler parameter is
// moved from, so backendConfigHandler is given the member instead, and the member must stay
// declared before it. The protection log's callback holds the raw owner pointer, so the owner has
// to outlive this object.
HLXProvisioningManagerPrivate::HLXProvisioningManagerPrivate(ProvisioningManager* ownerIn,
                                                             IHLXServiceStateProvider* stateProviderIn,
                                                             IProvisioningManagerObserver* observerIn,
                                                             std::shared_ptr<HLX::TaskScheduler> schedulerIn,
                                                             std::shared_ptr<HLX::TaskClock> clock)
    : owner(ownerIn),
      stateProvider(stateProviderIn),
      observer(observerIn),
      scheduler(std::move(schedulerIn)),
      protectionLog([ownerIn] { return ownerIn->protectionLogNow(); }),
      backendConfigHandler(ownerIn, stateProviderIn, scheduler, std::move(clock)),
      httpSession(std::make_shared<Corvalt::HLX::HttpSession>()),
      sessionConfiguration(std::make_shared<Corvalt::HLX::HttpSessionConfiguration>()),
      randomEngine(5489u),
      credentialsBackoff(std::make_shared<ProvisioningRequestExponentialBackoffFilter>(kCredentialsBackoffInitialMs,
                                                                                       kCredentialsBackoffMaxMs)) {
    // The fixed seed in the initialiser list would give the same transaction ids in every run; it
    // is replaced here before the first id is drawn.
    std::random_device device;
    randomEngine.seed(device());
    protectionLog.restorePending = true;
}

HLXProvisioningManagerPrivate::~HLXProvisioningManagerPrivate() = default;

// ---------------------------------------------------------------- API base

std::string HLXProvisioningManagerPrivate::apiBase() {
    // The text is copied while the lock is held, so a caller on another thread keeps a whole value
    // even if setApiBase runs right after.
    std::lock_guard<std::mutex> lock(apiBaseMutex());
    return apiBaseText();
}

void HLXProvisioningManagerPrivate::setApiBase(const std::string& base) {
    std::lock_guard<std::mutex> lock(apiBaseMutex());
    apiBaseText() = base;
}

bool HLXProvisioningManagerPrivate::isHttpsBaseUrl(const std::string& address) {
    const std::string scheme = kHttpsScheme;
    if (address.compare(0, scheme.size(), scheme) != 0) return false;
    const std::size_t hostStart = scheme.size();
    const std::size_t pathStart = address.find('/', hostStart);
    const std::string authority = address.substr(hostStart, pathStart == std::string::npos ? std::string::npos
                                                                                            : pathStart - hostStart);
    if (authority.empty()) return false;
    std::string host = authority;
    std::string port;
    // Brackets mark an IPv6 literal, whose own colons would otherwise be taken for the port
    // separator. For "[::1]:8443" the closing bracket is at 4, and the rest ":8443" gives the port
    // "8443".
    if (authority[0] == '[') {
        const std::size_t close = authority.find(']');
        // A position of 1 means "[]", an empty address.
        if (close == std::string::npos || close == 1) return false;
        for (std::size_t i = 1; i < close; ++i) {
            const char c = authority[i];
            // Only the characters are checked, not the grouping; the dot allows forms with an
            // embedded IPv4 part.
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
        host.clear();
    } else {
        const std::size_t colon = authority.find(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            // A colon promises a port, so "host:" is refused, while a host without a colon leaves
            // the port empty and passes.
            if (port.empty()) return false;
        }
        if (host.empty()) return false;
        for (char c : host)
            if (!isHostChar(c)) return false;
    }
    // The length and digit checks must come before std::stoi, which throws on text that is not a
    // number or is too large. With at most five digits the largest value is 99999, which fits an
    // int and is then refused by the 65535 limit.
    if (port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    if (!port.empty() && std::stoi(port) > 65535) return false;
    // The path goes into every URL as it stands: no blanks, controls or fragments.
    if (pathStart != std::string::npos) {
        for (std::size_t i = pathStart; i < address.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(address[i]);
            if (c <= 0x20 || c >= 0x7f || c == '#' || c == '?') return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- set-up steps

bool HLXProvisioningManagerPrivate::doHttpsAndApiAddressInit() {
    // Can be called again after every settings change: until an address and a CA set are both
    // stored it returns false and leaves session and base as they were.
    constexpr const char* tag = "HLXProvisioningManagerPrivate::doHttpsAndApiAddressInit";
    SettingsManager& settings = SettingsManager::instance();
    const std::string address = settings.getApiAddress();
    if (address.empty()) {
        HLXLogLine(JV::LogLevel::Info, tag) << "API addr not available yet";
        return false;
    }
    // Only an HTTPS address may become the base every request (and the client identity) goes to.
    if (!isHttpsBaseUrl(address)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "API address refused, not an https URL";
        return false;
    }
    const std::string cas = settings.getCas();
    if (cas.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "CAs missing";
        HLXLogLine(JV::LogLevel::Warning, tag) << "HTTPS session not yet initialized";
        return false;
    }
    bool ok;
    // An initialised session is kept and only gets the new CA bundle; init is for the first
    // successful set-up. The update's result is not looked at, so this branch counts as success.
    if (httpSession->isInitialized()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Update existing HTTPS session";
        httpSession->updateCaCertsBundle(cas);
        ok = true;
    } else {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Initialize HTTPS session";
        ok = httpSession->init(sessionConfiguration, cas);
    }
    if (!ok) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "HTTPS session not yet initialized";
        return false;
    }
    // Set last, so that a failure above leaves the previous base in place and a first base appears
    // only once the session is ready.
    setApiBase(address);
    return true;
}

// The URL and the CA set are handled independently: a refused URL makes the result false, but the
// CA set is still compared and stored. An empty argument means nothing was supplied and leaves the
// stored value alone. The changed flag says that a value differed from the stored one, and the
// return value says whether everything was accepted, so callers need both.
bool HLXProvisioningManagerPrivate::updateBackendUrlAndCaCerts(const std::string& url, const std::string& cas,
                                                               bool& changed) {
    constexpr const char* tag = "HLXProvisioningManagerPrivate::updateBackendUrlAndCaCerts";
    SettingsManager& settings = SettingsManager::instance();
    changed = false;
    bool ok = true;
    if (!url.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Set backend url from client";
        // A bare host gets "https://" from the settings; any other scheme is refused here.
        if (url.find("://") != std::string::npos && url.compare(0, 8, kHttpsScheme) != 0) {
            HLXLogLine(JV::LogLevel::Warning, tag) << "Backend URL refused, not an https URL";
            ok = false;
        } else if (url != settings.getApiAddress()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Backend URL changed";
            HLXLogLine(JV::LogLevel::Debug, tag) << "url:" << url;
            ok = settings.storeBackendUrlFromClient(url) && ok;
            changed = true;
        }
    }
    if (!cas.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Set backend CA cert from client";
        if (cas != settings.getCas()) {
            HLXLogLine(JV::LogLevel::Info, tag) << "CA certs changed";
            // The store call stands before "&& ok" so that it runs even when the URL has already
            // failed; the other way round, short-circuiting would skip it.
            ok = settings.storeBackendCasFromClient(cas) && ok;
            changed = true;
        }
    }
    return ok;
}

// Returns true only when a different, non-empty language was stored.
bool HLXProvisioningManagerPrivate::updateLanguage(const std::string& language) {
    if (language.empty()) return false;
    SettingsManager& settings = SettingsManager::instance();
    if (language == settings.textSetting(Keys::Language)) return false;
    HLXLogLine(JV::LogLevel::Info, "HLXProvisioningManagerPrivate::updateLanguage") << "Set current language:"
                                                                                    << language;
    settings.setStringValue(Keys::Language.name, language);
    // The Accept-Language text is kept until refreshed.
    SettingsManager::getAcceptLanguage(true);
    return true;
}

// The client's text is not used as it stands: the settings build the full user agent from it. An
// empty text keeps the current agent.
bool HLXProvisioningManagerPrivate::updateUserAgentFromSetup(const std::string& clientUserAgent) {
    if (clientUserAgent.empty()) return false;
    return setUserAgent(SettingsManager::instance().getUserAgent(clientUserAgent));
}

// The result is the backend configuration handler's answer to the change, not whether the text
// changed: storing the first agent ever returns false.
bool HLXProvisioningManagerPrivate::setUserAgent(const std::string& text) {
    if (text == userAgentText) return false;
    SettingsManager& settings = SettingsManager::instance();
    // Read before the new text overwrites it, since the comparison below needs the previous run's
    // agent.
    const std::string old = settings.textSetting(Keys::CachedUA);
    userAgentText = text;
    settings.setStringValue(Keys::CachedUA.name, text);
    sessionConfiguration->setHeader("User-Agent", text);
    // After a restart userAgentText is empty while the setting may already hold the same text. The
    // header is then set again, but the configuration handler is told only about a real change,
    // for example from a stored "A" to "B".
    if (!old.empty() && old != text) {
        HLXLogLine(JV::LogLevel::Info, "HLXProvisioningManagerPrivate::setUserAgent") << "Updated ua";
        return backendConfigHandler.userAgentChanged();
    }
    return false;
}

// Falls back to the agent stored by an earlier run until setUserAgent has supplied one. The result
// is empty when neither exists, and the setting is then read again on the next call.
std::string HLXProvisioningManagerPrivate::userAgent() {
    if (userAgentText.empty()) {
        userAgentText = SettingsManager::instance().textSetting(Keys::CachedUA);
        HLXLogLine(JV::LogLevel::Debug, "HLXProvisioningManagerPrivate::userAgent") << "Use cached UserAgent:"
                                                                                    << userAgentText;
        // The session sends the header, so a cached agent has to reach its configuration too.
        if (!userAgentText.empty()) sessionConfiguration->setHeader("User-Agent", userAgentText);
    }
    return userAgentText;
}

// ---------------------------------------------------------------- replies

std::shared_ptr<nlohmann::json> HLXProvisioningManagerPrivate::getConfigAsJson(const std::vector<uint8_t>& bytes) {
    // An empty or unparseable body becomes an empty object, so callers can look up keys without a
    // null check. Valid JSON of another kind, such as an array, is returned as it is, which is why
    // the reply checks test is_object first.
    if (bytes.empty()) return std::make_shared<nlohmann::json>(nlohmann::json::object());
    // Bounded: the handlers dump and copy parts of the reply, which recurses once per level.
    nlohmann::json parsed = HLXBoundedJson::parse(bytes.begin(), bytes.end());
    if (parsed.is_discarded()) {
        HLXLogLine(JV::LogLevel::Warning, "HLXProvisioningManagerPrivate::getConfigAsJson")
            << "config json parse error:" << "not valid JSON or nested too deep";
        return std::make_shared<nlohmann::json>(nlohmann::json::object());
    }
    return std::make_shared<nlohmann::json>(std::move(parsed));
}

// True means the reply is a failure with a text of its own for the user, whether or not an
// observer was there to take it. A "fail" with another reason returns false and is at most logged,
// so false does not mean that the request succeeded.
bool HLXProvisioningManagerPrivate::verifyIfServerResponseContainsFailWithMessage(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("result")) return false;
    if (textAt(json, "result") != "fail") return false;
    const std::string reason = textAt(json, "reason");
    if (reason == "upgrade-required" || reason == "arbitrary-error") {
        if (observer) {
            // The empty first argument is where showMessageOfTheDayIfNeeded passes its settings
            // key; a failure has no such key.
            observer->onMOTDOrBackendAPIFailWithTextExplanation(std::string(), reason, textAt(json, "reason-title"),
                                                                textAt(json, "reason-string"),
                                                                textAt(json, "reason-url"),
                                                                textAt(json, "reason-url-text"));
        }
        return true;
    }
    if (!reason.empty()) {
        HLXLogLine(JV::LogLevel::Info, "HLXProvisioningManagerPrivate::verifyIfServerResponseContainsFailWithMessage")
            << "Unknown reason: " << reason;
    }
    return false;
}

std::string HLXProvisioningManagerPrivate::certificateOf(const nlohmann::json& json) {
    if (!json.is_object()) return std::string();
    const auto credentials = json.find("client_credentials");
    if (credentials == json.end() || !credentials->is_object()) return std::string();
    return textAt(*credentials, "cert");
}

// Makes a settings name from an id chosen by the server: "spring sale#2" becomes
// "MOTD_springsale2", and an empty id becomes plain "MOTD_".
std::string HLXProvisioningManagerPrivate::messageOfTheDayKey(const std::string& id) {
    std::string key = "MOTD_";
    for (char c : id) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') key += c;
    }
    return key;
}

void HLXProvisioningManagerPrivate::showMessageOfTheDayIfNeeded(const nlohmann::json& json) {
    if (!json.is_object()) return;
    const auto motd = json.find("motd");
    if (motd == json.end() || !motd->is_object() || motd->empty()) return;
    const std::string key = messageOfTheDayKey(textAt(*motd, "motd-id"));
    // Any non-empty value under the key counts as shown. The mark is only read here; the key goes
    // to the observer along with the message.
    if (!SettingsManager::instance().getStringValue(key).empty()) {
        HLXLogLine(JV::LogLevel::Debug, "HLXProvisioningManagerPrivate::showMessageOfTheDayIfNeeded")
            << "motd id:" << key << " already shown";
        return;
    }
    std::string reason = textAt(*motd, "reason");
    // Renamed so that the observer can tell a message of the day from a failed reply, which
    // reports "upgrade-required" unchanged.
    if (reason == "upgrade-required") reason = "motd-upgrade-required";
    if (observer) {
        observer->onMOTDOrBackendAPIFailWithTextExplanation(key, reason, textAt(*motd, "title"),
                                                            textAt(*motd, "message"), textAt(*motd, "reason-url"),
                                                            textAt(*motd, "reason-url-text"));
    }
}

void HLXProvisioningManagerPrivate::logProvisioningError(const std::string& text, int32_t error, int32_t httpStatus) {
    // These four codes are logged as warnings; every other one, including a plain HTTP failure, is
    // logged as an error.
    const bool warning = error == ProvisioningErrors::kNoNetwork || error == ProvisioningErrors::kTlsFailure ||
                         error == ProvisioningErrors::kRefusedByQueue ||
                         error == ProvisioningErrors::kCredentialsNotQueued;
    HLXLogLine(warning ? JV::LogLevel::Warning : JV::LogLevel::Error, "HLXProvisioningManagerPrivate::logProvisioningError")
        << text << ", err:" << error << ", http resp:" << httpStatus;
}

std::string HLXProvisioningManagerPrivate::nextTransactionId() {
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Both bounds are included, so 0 to 35 covers the 36 characters and never reaches the array's
    // closing null. The id is 5 + 16 = 21 characters long. Each draw advances the shared engine,
    // so calls must stay on the agent's thread.
    std::uniform_int_distribution<int> pick(0, 35);
    std::string id = "0000-";
    for (int i = 0; i < 16; ++i) id += kAlphabet[pick(randomEngine)];
    return id;
}
