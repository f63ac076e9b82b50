/*
 * Turns the SDK's network list into shared rows and serves them to views by role. setNetworkList
 * builds fresh records, drops extra information that tells nothing apart and swaps the rows in
 * under a model reset. New records start with a saved flag of false, so saveTrustedStates has to
 * run after each fill; otherwise every trusted network would count as changed. From then on
 * setIsTrusted edits the current flag, and getChangedNetworks compares it with the saved one and
 * hands out the same shared records, not copies.
 */
#include "TrustedNetworkListModel.h"

#include "ListModelRowMap.h"
#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpnSdkLists.h"
#include "jvvpnsdk/JVVpnSdkValues.h"

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
// Building a std::string from a null pointer is undefined, so a missing SDK string becomes an
// empty one.
std::string text(const char* value) { return value ? value : ""; }

}  // namespace

TrustedNetworkListModel::TrustedNetworkListModel(QObject* parent) : QAbstractListModel(parent) {
    roles_ = {{NetworkNameRole, "networkName"},      {UniqueIdRole, "uniqueId"},
              {IsConnectedRole, "isConnected"},      {IsWiredConnectionRole, "isWiredConnection"},
              {IsTrustedRole, "isTrusted"},          {NetworkExtraInfoRole, "networkExtraInfo"}};
}

// A list: rows have no children (a count for every parent makes views recurse).
int TrustedNetworkListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant TrustedNetworkListModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return {};
    const TrustedNetInfo& network = *rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case NetworkNameRole: return fromUtf8(network.getDisplayName());
    case UniqueIdRole: return fromUtf8(network.getId());
    case IsConnectedRole: return network.isConnected();
    // Follows the coding written by setNetworkList: 0 for wireless, 1 for everything else.
    case IsWiredConnectionRole: return network.getInterfaceType() == 1;
    case IsTrustedRole: return network.isTrusted();
    case NetworkExtraInfoRole: return fromUtf8(network.getExtraInfo());
    default: return {};
    }
}

QHash<int, QByteArray> TrustedNetworkListModel::roleNames() const { return roles_; }

void TrustedNetworkListModel::setNetworkList(const JVVpnSDK::NetworkInfoList* list) {
    // A null list leaves the present rows as they are, while a list without networks empties the
    // model.
    if (!list) return;
    Rows networks;
    for (std::uint32_t i = 0; i < list->numNetworks(); ++i) {
        const JVVpnSDK::NetworkInfo* info = list->getNetworkAt(i);
        if (!info) continue;
        auto network = std::make_shared<TrustedNetInfo>();
        // The SDK's identity text goes whole into the network id (the adapter part stays
        // empty), so getId gives it back unchanged.
        network->setNetworkId(text(info->getId()));
        network->setDisplayName(text(info->getDisplayName()));
        network->setExtraInfo(text(info->getExtraInfo()));
        network->setTrusted(info->isTrusted());
        network->setInterfaceType(info->isWifiNetwork() ? 0 : 1);
        networks.push_back(std::move(network));
    }
    // Runs on the local list before the swap, so views never see extra information that is about
    // to be removed.
    filterExtraInfo(networks);
    // Every row changes: attached views must read them all again.
    beginResetModel();
    rows_ = std::move(networks);
    endResetModel();
}

void TrustedNetworkListModel::filterExtraInfo(Rows& networks) {
    for (const auto& network : networks) {
        if (network->getInterfaceType() != 0 || network->getExtraInfo().empty()) continue;
        bool shared = false;
        for (const auto& other : networks) {
            // Another record with the same identity does not count as sharing the name. Two
            // wireless networks called "Cafe" with different ids both keep their extra
            // information; a "Cafe" whose only namesake is wired loses it. Clearing during the
            // loop is harmless, because the comparison reads only id, type and name.
            if (other != network && !other->matchesId(*network) && other->getInterfaceType() == 0 &&
                other->getDisplayName() == network->getDisplayName()) {
                shared = true;
                break;
            }
        }
        if (!shared) {
            HLXLogLine(JV::LogLevel::Debug, "TrustedNetworkListModel::filterExtraInfo")
                << "Can ignore extra info for network:" << network->getDisplayName();
            network->setExtraInfo(std::string());
        }
    }
}

void TrustedNetworkListModel::saveTrustedStates() {
    for (const auto& network : rows_) network->saveTrusted();
}

TrustedNetworkListModel::Rows TrustedNetworkListModel::getChangedNetworks() const {
    Rows changed;
    for (const auto& network : rows_)
        if (network->trustedChangedSinceSave()) changed.push_back(network);
    return changed;
}

std::shared_ptr<TrustedNetInfo> TrustedNetworkListModel::findNetworkByIndexOrId(int index, const QString& id) const {
    // An index outside the rows, such as -1, is how a caller asks for the search by id.
    if (index >= 0 && index < static_cast<int>(rows_.size())) return rows_[static_cast<std::size_t>(index)];
    const std::string wanted = id.toStdString();
    for (const auto& network : rows_)
        if (network->matchesId(wanted)) return network;
    return nullptr;
}

bool TrustedNetworkListModel::setIsTrusted(int index, const QString& networkId, bool trusted) {
    HLXLogLine(JV::LogLevel::Debug, "TrustedNetworkListModel::setIsTrusted")
        << "index:" << index << ", network:" << networkId.toStdString() << ", is trusted:" << trusted;
    const auto network = findNetworkByIndexOrId(index, networkId);
    if (!network) {
        HLXLogLine(JV::LogLevel::Warning, "TrustedNetworkListModel::setIsTrusted") << "Didn't find matching network info";
        return false;
    }
    network->setTrusted(trusted);
    // The record may have been found by id, so its row is searched by pointer. The loop needs no
    // bound because the record came from rows_. The empty role list in the signal tells views that
    // any role may have changed.
    int row = 0;
    while (rows_[static_cast<std::size_t>(row)] != network) ++row;
    emit dataChanged(this->index(row), this->index(row), {});
    return true;
}

QVariantMap TrustedNetworkListModel::get(int row) const { return listModelRowToVariantMap(this, row); }
