import QtQuick 2.9
import QtTest 1.2
import "../../qml/jv.js" as JV

// The window script's helpers (run in UTC).
TestCase {
    name: "JvScript"

    function test_pad_data() {
        return [{n: 0, text: "00"}, {n: 5, text: "05"}, {n: 9.9, text: "09"}, {n: 10, text: "10"}, {n: 123, text: "123"}];
    }
    function test_pad(row) { compare(JV.pad(row.n), row.text); }

    function test_makeClockString_data() {
        return [{s: 3725, text: "01:02:05"}, {s: 0, text: "00:00:00"}, {s: 59, text: "00:00:59"},
                {s: 3600, text: "01:00:00"}, {s: 86399, text: "23:59:59"}, {s: 360000, text: "100:00:00"}];
    }
    function test_makeClockString(row) { compare(JV.makeClockString(row.s), row.text); }

    // 1700000000 is 14.11.2023 22:13 UTC; 1700003600 an hour later.
    function test_getLogTimeSpan_data() {
        return [
            {tag: "both zero", start: 0, end: 0, text: ""},
            {tag: "span", start: 1700000000, end: 1700003600, text: "14.11.2023 10:13 PM - 14.11.2023 11:13 PM"},
            {tag: "end before start", start: 1700003600, end: 1700000000, text: "14.11.2023 11:13 PM - 14.11.2023 11:13 PM"},
            {tag: "no start", start: 0, end: 1700000000, text: "14.11.2023 10:13 PM"},
            {tag: "no end", start: 1700000000, end: 0, text: "14.11.2023 10:13 PM"},
            {tag: "morning", start: 1699945200, end: 1699945260, text: "14.11.2023 7:00 AM - 14.11.2023 7:01 AM"},
        ];
    }
    function test_getLogTimeSpan(row) { compare(JV.getLogTimeSpan(row.start, row.end), row.text); }

    function test_pagesMatchTheController() {
        compare(JV.Pages.MainPage, 0);
        compare(JV.Pages.ProtectionLog, 5);
        compare(JV.Pages.Locations, 9);
        compare(JV.Pages.VpnBypassApps, 14);
        compare(JV.BypassLists.KnownApps, 2);
    }
}
