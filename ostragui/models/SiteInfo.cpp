/*
 * Holds the data of one site and chooses its flag image, falling back to the nil flag when the
 * resources have none for the flag id. Copies carry the values but are separate QObjects without a
 * parent.
 */
#include "SiteInfo.h"

#include <QFileInfo>

const QString SiteInfo::kNilFlag = QStringLiteral("/images/flags/flag_nil.png");

SiteInfo::SiteInfo(QObject* parent) : QObject(parent), flagImage_(kNilFlag) {}

SiteInfo::SiteInfo(const QString& id, const QString& flagId, const QString& localizedGroup,
                   const QString& displayNameShort, const QString& displayNameLong, const QString& displayNameLine1,
                   const QString& displayNameLine2, float latitude, float longitude, bool automatic, bool recent)
    : QObject(nullptr),
      id_(id),
      flagId_(flagId),
      localizedGroup_(localizedGroup),
      displayNameShort_(displayNameShort),
      displayNameLong_(displayNameLong),
      displayNameLine1_(displayNameLine1),
      displayNameLine2_(displayNameLine2),
      latitude_(latitude),
      longitude_(longitude),
      automatic_(automatic),
      hasFlag_(true),
      recent_(recent) {
    // The file is tested under the ":" resource prefix but stored without it: flag id "US" is
    // looked up as ":/images/flags/flag_us.png" and kept as "/images/flags/flag_us.png".
    const QString candidate = QStringLiteral("/images/flags/flag_") + flagId.toLower() + QStringLiteral(".png");
    if (QFileInfo::exists(QStringLiteral(":") + candidate)) {
        flagImage_ = candidate;
    } else {
        hasFlag_ = false;
        flagImage_ = kNilFlag;
    }
}

// QObject cannot be copied, so a fresh base without a parent is built and just the fields are
// assigned.
SiteInfo::SiteInfo(const SiteInfo& other) : QObject(nullptr) { *this = other; }

// Parent and signal connections stay those of the target, and no change signal is emitted; whoever
// assigns to a visible site must announce it, as SiteListModel::replaceRows does. A new field has
// to be added here.
SiteInfo& SiteInfo::operator=(const SiteInfo& other) {
    id_ = other.id_;
    flagId_ = other.flagId_;
    flagImage_ = other.flagImage_;
    localizedGroup_ = other.localizedGroup_;
    displayNameShort_ = other.displayNameShort_;
    displayNameLong_ = other.displayNameLong_;
    displayNameLine1_ = other.displayNameLine1_;
    displayNameLine2_ = other.displayNameLine2_;
    latitude_ = other.latitude_;
    longitude_ = other.longitude_;
    automatic_ = other.automatic_;
    hasFlag_ = other.hasFlag_;
    recent_ = other.recent_;
    return *this;
}

bool SiteInfo::setFlagImage(const QString& source) {
    hasFlag_ = true;
    if (source == flagImage_) return false;
    flagImage_ = source;
    emit flagImageChanged();
    return true;
}
