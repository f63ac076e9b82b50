// The window's side menu: its rows, rebuilt only when forced or when a row that depends on
// a setting shows something else. GUI thread.
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/OstraGui.h"

namespace {

// Zero-based positions of the addItem calls in createSideMenu. A row added or moved above them
// must change these numbers too, or the comparison reads the wrong row.
constexpr int kPrivateSearchRow = 3;
constexpr int kTraceAtlasRow = 4;
// The locations page and those after it draw no side menu.
constexpr int kFirstPageWithoutSideMenu = 9;

}  // namespace

// Compares just the two rows that depend on a setting with what the model shows. A new language
// changes the texts but neither flag, so newLanguageSelected has to pass force.
void OstraGui::createSideMenu(bool force) {
    constexpr const char* tag = "OstraGui::createSideMenu";
    const int currentPage = windowPropertyInt("pCurrentPage", 0);
    // The stored flag is a negative one: when it is missing, the default false means the search
    // row is enabled.
    const bool privateSearchEnabled = !settings->getBoolValueOrDefault("PrivateSearchDisabled", false);
    // applySiteListConfig writes this mode; 0 disables the Trace Atlas row.
    const bool protectionLogEnabled = windowPropertyInt("pProtectionLogMode", 0) != 0;

    // An empty model has nothing to compare, so the first call always builds the menu.
    if (!force && menuListModel.rowCount() > 0) {
        const QVariant shownPrivateSearch =
            menuListModel.data(menuListModel.index(kPrivateSearchRow), MenuListModel::ItemEnabledRole);
        const QVariant shownTraceAtlas =
            menuListModel.data(menuListModel.index(kTraceAtlasRow), MenuListModel::ItemEnabledRole);
        // An invalid value would turn into false and could pass for a disabled row, so it leads to
        // a rebuild instead.
        if (!shownPrivateSearch.isValid() || !shownTraceAtlas.isValid()) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Menu re-creation needed due invalid model data";
        } else {
            const bool privateSearchDiffers = shownPrivateSearch.toBool() != privateSearchEnabled;
            HLXLogLine(JV::LogLevel::Debug, tag) << "Private search menu item re-creation needed:" << privateSearchDiffers;
            // One difference is enough for a rebuild; the second row is looked at only when the
            // first one agrees.
            if (!privateSearchDiffers) {
                const bool traceAtlasDiffers = shownTraceAtlas.toBool() != protectionLogEnabled;
                HLXLogLine(JV::LogLevel::Debug, tag) << "TraceAtlas menu item re-creation needed:" << traceAtlasDiffers;
                if (!traceAtlasDiffers) return;
            }
        }
    }

    menuListModel.clear();
    menuListModel.addItem({tr("PRODUCT_NAME_LONG"), QStringLiteral("images/nav_01.svg"), true});
    menuListModel.addItem({tr("nag_comparison_browsing_protection"), QStringLiteral("images/nav_02.svg"), true});
    menuListModel.addItem({tr("nag_comparison_tracking_protection"), QStringLiteral("images/nav_03.svg"), true});
    menuListModel.addItem({tr("desktop_private_search"), QString(), privateSearchEnabled});
    menuListModel.addItem({QStringLiteral("Trace\nAtlas"), QString(), protectionLogEnabled});
    menuListModel.addItem({tr("action_settings"), QString(), true});
    menuListModel.addItem({tr("help"), QString(), true});

    setWindowProperty("pMenuList", QVariant::fromValue(&menuListModel));
    // Pages 0 to 8 are told to redraw. From page 9 on the model is rebuilt all the same, but the
    // window gets no refresh call.
    if (currentPage < kFirstPageWithoutSideMenu && window) QMetaObject::invokeMethod(window, "refreshSideMenu");
}
