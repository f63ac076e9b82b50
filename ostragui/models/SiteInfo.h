#pragma once
// One site row of the locations list (also the QML type "SiteInfo" of "Ostra" 1.0): fixed
// once constructed except for its flag. GUI thread only.
#include <QObject>
#include <QString>

class SiteInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id NOTIFY idChanged)
    Q_PROPERTY(QString flagId READ flagId NOTIFY flagIdChanged)
    Q_PROPERTY(QString flagImage READ flagImage NOTIFY flagImageChanged)
    Q_PROPERTY(QString localizedGroup READ localizedGroup NOTIFY localizedGroupChanged)
    Q_PROPERTY(QString displayNameShort READ displayNameShort NOTIFY displayNameShortChanged)
    Q_PROPERTY(QString displayNameLong READ displayNameLong NOTIFY displayNameLongChanged)
    Q_PROPERTY(QString displayNameLine1 READ displayNameLine1 NOTIFY displayNameLine1Changed)
    Q_PROPERTY(QString displayNameLine2 READ displayNameLine2 NOTIFY displayNameLine2Changed)
    Q_PROPERTY(bool automatic READ automatic NOTIFY automaticChanged)
    Q_PROPERTY(bool recent READ recent NOTIFY recentChanged)

public:
    static const QString kNilFlag;  // "/images/flags/flag_nil.png"

    explicit SiteInfo(QObject* parent = nullptr);
    // The flag image is "/images/flags/flag_<lower-case flag id>.png" when the resources hold
    // it, else the nil flag with hasFlag false.
    SiteInfo(const QString& id, const QString& flagId, const QString& localizedGroup, const QString& displayNameShort,
             const QString& displayNameLong, const QString& displayNameLine1, const QString& displayNameLine2,
             float latitude, float longitude, bool automatic, bool recent);
    SiteInfo(const SiteInfo& other);
    SiteInfo& operator=(const SiteInfo& other);

    QString id() const { return id_; }
    QString flagId() const { return flagId_; }
    QString flagImage() const { return flagImage_; }
    QString localizedGroup() const { return localizedGroup_; }
    QString displayNameShort() const { return displayNameShort_; }
    QString displayNameLong() const { return displayNameLong_; }
    QString displayNameLine1() const { return displayNameLine1_; }
    QString displayNameLine2() const { return displayNameLine2_; }
    float latitude() const { return latitude_; }
    float longitude() const { return longitude_; }
    bool automatic() const { return automatic_; }
    bool hasFlag() const { return hasFlag_; }
    bool recent() const { return recent_; }

    // A real flag is set from now on (also for the same source); the image changes only when
    // the source differs. Returns whether the image changed.
    bool setFlagImage(const QString& source);

signals:
    void idChanged();
    void flagIdChanged();
    void flagImageChanged();
    void localizedGroupChanged();
    void displayNameShortChanged();
    void displayNameLongChanged();
    void displayNameLine1Changed();
    void displayNameLine2Changed();
    void automaticChanged();
    void recentChanged();

private:
    QString id_;
    QString flagId_;
    QString flagImage_;
    QString localizedGroup_;
    QString displayNameShort_;
    QString displayNameLong_;
    QString displayNameLine1_;
    QString displayNameLine2_;
    float latitude_ = 0;
    float longitude_ = 0;
    bool automatic_ = false;
    bool hasFlag_ = false;
    bool recent_ = false;
};
