import QtQuick 2.9
import "../jv.js" as JV

// Stand-in for the OEM welcome screen until it lands.
Rectangle {
    objectName: "OEMWelcomeScreen"
    color: JV.BrandV2.Primary
}
