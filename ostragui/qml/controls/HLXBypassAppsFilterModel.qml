import QtQuick 2.9
import QtQml.Models 2.12

// The known applications filtered by a search text: an item matches when a word of its name
// (split at single spaces, lower case) begins with the lower-cased text. The grid shows the
// group "visible", refilled in model order on every text or model change.
DelegateModel {
    id: filterModel
    property string searchText: ""
    readonly property string effectiveGroup: searchText === "" ? "items" : "visible"
    filterOnGroup: effectiveGroup

    groups: [
        DelegateModelGroup {
            id: visibleGroup
            name: "visible"
        }
    ]

    function matches(name) {
        if (!name)
            return false;
        var needle = searchText.toLowerCase();
        var words = String(name).toLowerCase().split(" ");
        for (var i = 0; i < words.length; ++i) {
            if (words[i].indexOf(needle) === 0)
                return true;
        }
        return false;
    }

    function refilter() {
        if (visibleGroup.count > 0)
            visibleGroup.remove(0, visibleGroup.count);
        if (searchText === "")
            return;
        var matching = [];
        for (var i = 0; i < items.count; ++i) {
            if (matches(items.get(i).model.appName))
                matching.push(i);
        }
        for (var j = 0; j < matching.length; ++j)
            items.addGroups(matching[j], 1, ["visible"]);
    }

    onSearchTextChanged: refilter()
    items.onChanged: refilter()
}
