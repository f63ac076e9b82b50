import QtQuick 2.12
import QtGraphicalEffects 1.0
import "controls"
import "jv.js" as JV

// The screen the program opens on: the VPN switch and its state, the counters, the chosen
// location with the recent ones, the first-use hints and the compatibility-mode notice. Every
// state lives in the window's properties; actions leave through buttonClicked.
Item {
    id: page
    objectName: "HomeWindow"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    readonly property real centreX: 420 * pScalingRatio
    readonly property color stateColor: pVpnOn ? JV.BrandV2.Secondary : JV.Gray.Hue2
    readonly property bool siteChosen: pCurrentSiteIndex !== -1 && !!pSiteList
    readonly property var chosenSite: siteChosen ? pSiteList.get(pCurrentSiteIndex) : null
    property bool recentOpenedByLongPress: false

    // 1: the circles round the switch, drawn as plain shapes (no layered effect that a page
    // loaded before the window is shown could leave empty). Off: white outlines fading
    // outwards, by their distance on one radial gradient (opaque at 0.05, clear from 0.5 of
    // the largest circle's diameter). On: white discs, faint at both edges.
    Repeater {
        objectName: "homeRings"
        model: [348, 472, 676, 1000]
        delegate: Item {
            objectName: "homeRing_" + index
            width: modelData * pScalingRatio
            height: width
            x: page.centreX - width / 2
            y: page.height / 2 - height / 2
            opacity: 0.15
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                visible: pVpnOn
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.05) }
                    GradientStop { position: 0.4; color: JV.White }
                    GradientStop { position: 0.6; color: JV.White }
                    GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0.05) }
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                visible: !pVpnOn
                color: JV.Transparent
                border.width: 1
                border.color: JV.White
                opacity: Math.max(0, Math.min(1, (0.5 - modelData / 2000) / 0.45))
            }
        }
    }

    // 2: the switch.
    Image {
        id: vpnSwitch
        objectName: "VPNOnOffButton"
        source: "images/circle.svg"
        width: 300 * pScalingRatio
        height: width
        sourceSize: Qt.size(width, height)
        x: page.centreX - width / 2
        y: page.height / 2 - height / 2
        opacity: switchMouse.containsMouse ? JV.hoverOpacity : 1
        MouseArea {
            id: switchMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                page.buttonClicked("mainSwitch");
                tutorialAboutOnButtonShown();
            }
        }

        // 3: the connecting spinner.
        Image {
            id: spinner
            objectName: "connectingSpinner"
            source: "images/loading.svg"
            anchors.fill: parent
            anchors.margins: 20 * pScalingRatio
            sourceSize: Qt.size(width, height)
            visible: pAllowedAnimations && pProtectionText === qsTr("connecting")
            onVisibleChanged: rotation = 0
            NumberAnimation on rotation {
                from: 0
                to: 360
                duration: 2000
                loops: Animation.Infinite
                running: spinner.visible && !pOptimizeAnimations
            }
            Timer {
                id: stepTimer
                objectName: "connectingStepTimer"
                interval: 50
                repeat: true
                running: spinner.visible && pOptimizeAnimations && !pAppIsMinimized
                onRunningChanged: console.log("connecting animation timer, is allowed:", running)
                onTriggered: {
                    var next = spinner.rotation + 360 / (2000 / 50);
                    spinner.rotation = next > 360 ? next - 360 : next;
                }
            }
        }
    }

    // 4: the protection text and the state word.
    Text {
        objectName: "protectionText"
        anchors.horizontalCenter: vpnSwitch.horizontalCenter
        y: 248 * pScalingRatio
        text: pProtectionText.toUpperCase()
        color: page.stateColor
        font.pixelSize: 18 * pFontScalingRatio
    }
    Text {
        id: stateWord
        objectName: "vpnStateText"
        anchors.horizontalCenter: vpnSwitch.horizontalCenter
        y: 275 * pScalingRatio
        width: vpnSwitch.width - 100 * pScalingRatio
        horizontalAlignment: Text.AlignHCenter
        text: pVpnOn ? qsTr("on") : qsTr("off")
        color: page.stateColor
        font.bold: true
        font.pixelSize: 60 * pFontScalingRatio
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 30
    }

    // 5: the product title.
    Image {
        id: appTitle
        objectName: "applicationTitle"
        source: "images/application_title.svg"
        width: 242 * pScalingRatio
        height: 21 * pScalingRatio
        sourceSize: Qt.size(width, height)
        x: page.centreX - width / 2
        y: 28 * pScalingRatio
        Image {
            objectName: "betaMark"
            visible: pBeta
            source: "images/beta_white.svg"
            width: 12 * pScalingRatio
            height: 24 * pScalingRatio
            sourceSize: Qt.size(width, height)
            anchors.left: parent.right
            anchors.leftMargin: 8 * pScalingRatio
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    // 6: the counters.
    Item {
        objectName: "trafficCounter"
        x: 10 * pScalingRatio
        y: 292 * pScalingRatio - trafficNumber.height
        width: 150 * pScalingRatio
        Text {
            id: trafficNumber
            objectName: "trafficCount"
            width: parent.width
            height: 48 * pScalingRatio
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignBottom
            text: pTrafficCount
            color: JV.White
            font.pixelSize: JV.labelExtraLargePixelSize * pFontScalingRatio
            font.weight: Font.Light
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
        }
        Text {
            anchors.right: parent.right
            y: trafficNumber.height
            width: 100 * pScalingRatio
            horizontalAlignment: Text.AlignRight
            text: qsTr("desktop_traffic_protected")
            color: JV.White
            wrapMode: Text.Wrap
            font.pixelSize: JV.wordFitPixelSize(trafficLabelMetrics, text, trafficLabelMetrics.font.pixelSize, width,
                                                10 * pFontScalingRatio)
            FontMetrics {
                id: trafficLabelMetrics
                font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
            }
        }
    }
    Repeater {
        model: [
            {"name": "harmfulSites", "x": 635, "key": "desktop_harmful_sites_blocked", "button": "browsingPage"},
            {"name": "trackingAttempts", "x": 765, "key": "desktop_tracking_attempts_blocked", "button": "trackingPage"}
        ]
        delegate: Item {
            objectName: modelData.name + "Counter"
            x: modelData.x * pScalingRatio
            y: 292 * pScalingRatio - 32 * pScalingRatio
            width: 110 * pScalingRatio
            height: 32 * pScalingRatio + description.height
            opacity: counterMouse.containsMouse ? JV.hoverOpacity : 1
            Behavior on opacity { NumberAnimation { duration: 300 } }
            Text {
                objectName: modelData.name + "Count"
                width: parent.width
                height: 32 * pScalingRatio
                verticalAlignment: Text.AlignBottom
                text: modelData.name === "harmfulSites" ? pHarmfulSitesCount : pTrackingAttemptsCount
                color: JV.White
                font.pixelSize: JV.labelExtraLargePixelSize * pFontScalingRatio
                font.weight: Font.Light
                fontSizeMode: Text.Fit
                minimumPixelSize: 8
            }
            Text {
                id: description
                y: 32 * pScalingRatio
                width: parent.width
                text: qsTranslate("home", modelData.key)
                color: JV.White
                wrapMode: Text.Wrap
                font.pixelSize: JV.wordFitPixelSize(descriptionMetrics, text, descriptionMetrics.font.pixelSize, width,
                                                    10 * pFontScalingRatio)
                FontMetrics {
                    id: descriptionMetrics
                    font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                }
            }
            MouseArea {
                id: counterMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: page.buttonClicked(modelData.button)
            }
        }
    }

    // 8: the recent locations, its bottom over the button's top border.
    HLXRecentSitesControl {
        id: recentSites
        visible: page.siteChosen
        width: locationButton.width
        anchors.horizontalCenter: locationButton.horizontalCenter
        anchors.bottom: locationButton.top
        anchors.bottomMargin: -borderWidth
        borderWidth: 2
        radius: JV.buttonMediumTextPixelSize * pFontScalingRatio / 4
        requestedOpen: locationButtonHovered || page.recentOpenedByLongPress
        property bool locationButtonHovered: false
        onSiteChosen: page.buttonClicked("useRecentSite")
    }

    // 7: the location button.
    HLXButton {
        id: locationButton
        objectName: "locationButton"
        anchors.horizontalCenter: vpnSwitch.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32 * pScalingRatio
        horizontalPadding: 40
        minWidth: 300
        text: page.chosenSite ? qsTr("desktop_location_set_btn").replace("%1", page.chosenSite.nameShort)
                                : qsTr("location_not_set")
        icon: page.chosenSite ? page.chosenSite.flagImage : ""
        onClicked: {
            page.buttonClicked("location");
            tutorialAboutLocationsShown();
        }
        onHoveringStart: recentSites.locationButtonHovered = true
        onHoveringEnd: recentSites.locationButtonHovered = false
        onLongPressOccurred: page.recentOpenedByLongPress = true
        Image {
            objectName: "locationArrow"
            source: "images/arrow_right.svg"
            width: 20 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
            anchors.right: parent.right
            anchors.rightMargin: 6 * pScalingRatio
            anchors.verticalCenter: parent.verticalCenter
            opacity: recentSites.requestedOpen ? JV.hoverOpacity : 0
            Behavior on opacity { NumberAnimation { duration: 300 } }
        }
    }

    // 9: the first-use hints: the switch first, then the location button.
    Item {
        id: tutorial
        objectName: "tutorialOverlay"
        width: 400 * pScalingRatio
        height: 100 * pScalingRatio
        x: page.centreX + 32 * pScalingRatio
        state: !pTutorialButtonONShown ? "OnButton" : (!pTutorialLocationsShown ? "LocationButton" : "Hidden")
        states: [
            State {
                name: "OnButton"
                AnchorChanges { target: tutorial; anchors.bottom: onButtonAnchor.top }
                PropertyChanges { target: tutorial; visible: true }
            },
            State {
                name: "LocationButton"
                AnchorChanges { target: tutorial; anchors.bottom: locationButton.top }
                PropertyChanges { target: tutorial; visible: true; anchors.bottomMargin: 12 * pScalingRatio }
            },
            State {
                name: "Hidden"
                PropertyChanges { target: tutorial; visible: false }
            }
        ]
        transitions: Transition {
            AnchorAnimation { duration: 600; easing.type: Easing.InOutQuad }
        }
        RectangularGlow {
            anchors.fill: box
            glowRadius: 6
            color: "#40000000"
            cornerRadius: glowRadius
        }
        Rectangle {
            id: box
            anchors.fill: parent
            color: JV.White
            Text {
                objectName: "tutorialText"
                anchors.fill: parent
                anchors.margins: 12 * pScalingRatio
                anchors.rightMargin: 36 * pScalingRatio
                text: tutorial.state === "OnButton" ? qsTr("desktop_tutorial_button_ON") : qsTr("desktop_tutorial_locations")
                color: JV.Gray.Hue1
                wrapMode: Text.WordWrap
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: JV.labelMediumSmallPixelSize * pFontScalingRatio
                fontSizeMode: Text.Fit
                minimumPixelSize: 8
            }
            Image {
                objectName: "tutorialClose"
                source: "images/popup_close.svg"
                width: 26 * pScalingRatio
                height: width
                sourceSize: Qt.size(width, height)
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6 * pScalingRatio
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (tutorial.state === "OnButton")
                            tutorialAboutOnButtonShown();
                        else
                            tutorialAboutLocationsShown();
                    }
                }
            }
        }
        Image {
            source: "images/arrow_down.png"
            width: 26 * pScalingRatio
            height: 14 * pScalingRatio
            x: 20 * pScalingRatio
            anchors.top: box.bottom
        }
    }
    Item {
        id: onButtonAnchor
        y: page.height / 2 - 80 * pScalingRatio
        width: 1
        height: 1
    }

    // 10: the compatibility-mode notice.
    Item {
        objectName: "compatibilityNotice"
        visible: pCompatibilityModeEnabled
        anchors.right: parent.right
        anchors.rightMargin: 16 * pScalingRatio
        anchors.verticalCenter: locationButton.verticalCenter
        width: compatibilityText.width + 5 * pScalingRatio + compatibilityIcon.width
        height: compatibilityIcon.height
        Text {
            id: compatibilityText
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("desktop_compatibility_mode_enabled").toUpperCase()
            color: JV.BrandV2.SecondaryHue1
            font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
        }
        Image {
            id: compatibilityIcon
            anchors.right: parent.right
            source: "images/icon_how_does_this_work.svg"
            width: 32 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                var dialog = createModalDialog();
                if (!dialog)
                    return;
                dialog.reserveMoreSpaceForButtons = true;
                dialog.titleText = qsTr("desktop_compatibility_mode_explanation_title");
                dialog.dialogText = qsTr("desktop_compatibility_mode_explanation_content");
                dialog.option1ButtonText = qsTr("ok");
                dialog.option2ButtonText = qsTr("desktop_compatibility_mode_button_restart_in_normal_mode");
                dialog.option2ButtonClicked.connect(function() { resetCompatibilityMode(); });
                dialog.show();
            }
        }
    }

    // 11: a page-wide catcher that closes a recent list opened by a long press; the click
    // goes on to the items below.
    MouseArea {
        objectName: "homeClickCatcher"
        anchors.fill: parent
        onPressed: {
            if (!recentSites.hovered)
                page.recentOpenedByLongPress = false;
            mouse.accepted = false;
        }
    }
}
