.pragma library
// The window's shared look and identifiers: colours, sizes (design pixels of the 1000 x 560
// window; callers multiply by the scaling ratios), page and list ids, and small helpers.

var Red = {Hue1: "#ba0066", Hue2: "#de0066", Hue3: "#ff3366", Hue4: "#ff5882", Hue5: "#ff85a3"};
var Magenta = {Hue1: "#6621cc", Hue2: "#8721de", Hue3: "#ab44ff", Hue4: "#ba66ff", Hue5: "#d6a3ff"};
var Yellow = {Hue1: "#ffab00", Hue2: "#ffcc00", Hue3: "#ffed00", Hue4: "#ffff00", Hue5: "#ffff66"};
var Green = {Hue1: "#00cc87", Hue2: "#00de99", Hue22: "#00be5f", Hue3: "#00edab", Hue4: "#33ffba", Hue5: "#85ffd6"};
var Gray = {Hue0: "#333333", Hue1: "#666666", Hue2: "#999999", Hue3: "#bababd", Hue4: "#dedede", Hue5: "#ededed"};
var BrandV2Gray = {Hue0: "#212121", Hue1: "#363636", Hue2: "#8A8A8A", Hue3: "#ACACAC", Hue4: "#DFDFDF",
                   Hue5: "#F0F0F0", Hue6: "#F5F5F5"};
var BrandV2 = {Primary: "#003399", Secondary: "#006CD9", SecondaryHue1: "#1A86F3", Success: "#00A538",
               SuccessHue1: "#1ABF52", SuccessHue2: "#33D86B", Warning: "#FFAC00", Error: "#BF0001",
               Unknown: "#8C8C8C", Informative: "#2693FF"};
var Black = "#000";
var BlackTransparent = "#bf000000";
var White = "#FFF";
var WhiteTransparent = "#bfffffff";
var RedPlain = "#FF0000";
var Transparent = "transparent";
var ScrollbarBackground = "#002e82";
var Scrollbar = "#00256e";

var pageHeaderPixelSize = 48;
var headerExtraLargePixelSize = 36;
var headerLargePixelSize = 28;
var headerMediumPixelSize = 24;
var headerSmallPixelSize = 18;
var headerExtraSmallPixelSize = 16;
var buttonLargeTextPixelSize = 20;
var buttonMediumTextPixelSize = 17;
var buttonSmallTextPixelSize = 14;
var buttonExtraSmallTextPixelSize = 12;
var labelExtraLargePixelSize = 40;
var labelVeryLargePixelSize = 34;
var labelLargePixelSize = 24;
var labelMediumPixelSize = 18;
var labelMediumSmallPixelSize = 16;
var labelSmallPixelSize = 14;
var labelExtraSmallPixelSize = 12;
var labelTinyPixelSize = 11;

var pageTitleTopMargin = 70;
var secondaryButtonRectOpacity = 0.5;
var primaryButtonRectOpacity = 1;
var hoverOpacity = 0.75;
var disabledOpacity = 0.5;
var windowWidth = 1000.0;
var windowHeight = 560.0;
var windowsTopFrameAreaHeight = 6.0;
var mainAreaContentWidth = 920.0;
var mainAreaContentHeight = 560.0;
var sideViewWidth = 80.0;
var PROTECTION_LOG_UNKOWN_SITE_DOMAIN = "Unknown";

// Must equal the controller's GuiPageID.
var Pages = {MainPage: 0, BrowsingProtection: 1, TrackingProtection: 2, PrivateSearch: 3, ProtectionLog: 5,
             Settings: 6, Help: 8, Locations: 9, About: 10, TestBrowsing: 11, ThirdParty: 13, VpnBypassApps: 14};
// The page each side-menu row opens, in the controller's row order.
var SideMenuPages = [Pages.MainPage, Pages.BrowsingProtection, Pages.TrackingProtection, Pages.PrivateSearch,
                     Pages.ProtectionLog, Pages.Settings, Pages.Help];
var HLXTrackerViewNodeType = {TypeTracker: 0, TypeSite: 1, TypeUnsafe: 2};
// Must equal the controller's GuiBypassListID.
var BypassLists = {OnlyBypassApps: 0, FileBrowserApps: 1, KnownApps: 2};
var BUILD_YEAR = 2026;

// The size, up to `size`, at which the widest word of a wrapped label fits its `width`, never
// under `least`: the label shrinks only where a word would otherwise be cut in two.
// `metrics` is a FontMetrics of the label's font at `size`.
function wordFitPixelSize(metrics, text, size, width, least) {
    // A line may also break after a hyphen.
    var words = String(text).replace(/-/g, "- ").split(/\s+/);
    var widest = 0;
    for (var i = 0; i < words.length; ++i)
        widest = Math.max(widest, metrics.advanceWidth(words[i]));
    if (widest <= width || width <= 0)
        return size;
    return Math.max(least, Math.floor(size * width / widest));
}

function pad(n) {
    var text = String(Math.floor(n));
    return text.length < 2 ? "0" + text : text;
}

function makeClockString(seconds) {
    return "%1:%2:%3".arg(pad(seconds / 3600)).arg(pad(Math.floor(seconds / 60) % 60)).arg(pad(seconds % 60));
}

function formatLogTime(epochSeconds) {
    var date = new Date(epochSeconds * 1000);
    return [Qt.formatDate(date, "d.M.yyyy"), Qt.formatTime(date, "h:mm AP")];
}

function getLogTimeSpan(startSeconds, endSeconds) {
    if (startSeconds === 0 && endSeconds === 0)
        return "";
    if (startSeconds !== 0 && endSeconds !== 0 && endSeconds < startSeconds)
        endSeconds = startSeconds;
    if (startSeconds === 0) {
        var onlyEnd = formatLogTime(endSeconds);
        return "%1 %2".arg(onlyEnd[0]).arg(onlyEnd[1]);
    }
    if (endSeconds === 0) {
        var onlyStart = formatLogTime(startSeconds);
        return "%1 %2".arg(onlyStart[0]).arg(onlyStart[1]);
    }
    var start = formatLogTime(startSeconds);
    var end = formatLogTime(endSeconds);
    return "%1 %2 - %3 %4".arg(start[0]).arg(start[1]).arg(end[0]).arg(end[1]);
}

// Links from downloaded data (pushed messages, the operator's customization) open only on
// the web: any other scheme could run or read local things. Logs a refused or failed link
// with what it came from; true when the link was handed on.
function openWebLink(url, from) {
    var colon = url.indexOf(":");
    var scheme = colon > 0 ? url.substring(0, colon).toLowerCase() : "";
    if (scheme !== "http" && scheme !== "https") {
        console.log(from + ": not opening a link with the scheme \"" + scheme + "\"");
        return false;
    }
    if (!Qt.openUrlExternally(url)) {
        console.log(from + ": the link could not be opened");
        return false;
    }
    return true;
}
