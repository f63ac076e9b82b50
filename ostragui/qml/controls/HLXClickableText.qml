import QtQuick 2.9

// Rich text with links. The link colour of a text item does not follow hover, so the whole
// text is recomposed with the hover style while a link is hovered. Composed once complete,
// never by assigning `text` directly.
Text {
    id: clickable
    property string clickableText: ""
    property string normalStyle: "<style>a:link { color: " + clickable.color + "; }</style>"
    property string hoverStyle: "<style>a:link { color: " + Qt.rgba(clickable.color.r, clickable.color.g,
                                                                     clickable.color.b, 0.75) + "; }</style>"
    property bool linkHovered: false
    signal clicked()

    textFormat: Text.RichText
    wrapMode: Text.WordWrap
    onLinkActivated: clickable.clicked()
    onLinkHovered: linkHovered = link !== ""
    function compose() { text = (linkHovered ? hoverStyle : normalStyle) + clickableText; }
    onLinkHoveredChanged: compose()
    onClickableTextChanged: compose()
    Component.onCompleted: compose()
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: clickable.linkHovered ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
