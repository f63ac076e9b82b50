// The controller's own HTTPS session (the customization downloads use it).
#include "common/customization/HLXCustomizationConfig.h"
#include "common/http/HttpSession.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/OstraGui.h"

// Builds the controller's HTTPS session from two headers, User-Agent and Accept-Language, and the
// CA certificates. The flag takes the result of the session's init, so after a success further
// calls return true at once, while after a failure the next call starts again with new objects.
// When the certificates are empty it returns false before that init, with httpSession already set
// but not initialised.
bool OstraGui::initHttpsSession() {
    constexpr const char* tag = "OstraGui::initHttpsSession";
    if (httpsSessionInitialized) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "already initialized";
        return true;
    }
    httpSession = std::make_shared<Corvalt::HLX::HttpSession>();
    httpSessionConfiguration = std::make_shared<Corvalt::HLX::HttpSessionConfiguration>();

    const std::string product = HLXCustomizationConfig::userAgentAppName() + "/" + HLXCustomizationConfig::version();
    httpSessionConfiguration->setHeader("User-Agent", settings->getUserAgent(product));

    const std::string acceptLanguage = SettingsManager::getAcceptLanguage();
    HLXLogLine(JV::LogLevel::Debug, tag) << "set http conf accept-language:" << acceptLanguage;
    httpSessionConfiguration->setHeader("Accept-Language", acceptLanguage);

    const ControllerEnvironment& environment = controllerEnvironment();
    // A caCertificates function set in the environment takes the place of the settings'
    // certificates, even when it returns an empty string.
    const std::string cas = environment.caCertificates ? environment.caCertificates() : settings->getCas();
    if (cas.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "CAs missing";
        return false;
    }
    httpsSessionInitialized = httpSession->init(httpSessionConfiguration, cas);
    return httpsSessionInitialized;
}
