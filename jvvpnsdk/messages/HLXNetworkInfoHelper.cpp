#include "jvvpnsdk/messages/HLXNetworkInfoHelper.h"

#include <exception>

using nlohmann::json;

namespace HLXNetworkInfoHelper {

NetInfo::~NetInfo() = default;

std::string NetInfo::getId() const { return networkId + adapter; }

bool NetInfo::matchesId(const std::string& id) const {
    return getId() == id;
}

bool NetInfo::matchesId(const NetInfo& other) const {
    return networkId == other.networkId && adapter == other.adapter;
}

bool toJson(const NetInfoList& networks, json& target) {
    try {
        json list = json::array();
        for (const auto& network : networks) {
            list.push_back({{"id", network->getId()},
                            {"displayname", network->getDisplayName()},
                            {"extrainfo", network->getExtraInfo()},
                            {"is_wifi", network->getInterfaceType() == 0},
                            {"is_trusted", network->isTrusted()},
                            {"is_connected", network->isConnected()}});
        }
        target["networkinfolist"] = std::move(list);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool fromJson(const json& value, NetInfoList& networks) {
    if (!value.is_object()) return false;
    const auto list = value.find("networkinfolist");
    if (list == value.end() || !list->is_array()) return false;
    const json::array_t elements = list->get<json::array_t>();
    try {
        for (const json& element : elements) {
            if (!element.is_object()) continue;
            auto network = std::make_shared<NetInfo>();
            // at(): a missing member ends the reading like one of the wrong type.
            network->setNetworkId(element.at("id").get<std::string>());
            network->setDisplayName(element.at("displayname").get<std::string>());
            network->setExtraInfo(element.at("extrainfo").get<std::string>());
            network->setInterfaceType(element.at("is_wifi").get<bool>() ? 0 : 1);
            network->setTrusted(element.at("is_trusted").get<bool>());
            network->setConnected(element.at("is_connected").get<bool>());
            networks.push_back(std::move(network));
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace HLXNetworkInfoHelper
