import QtQuick 2.9
import "../jv.js" as JV

Text {
    color: JV.White
    wrapMode: Text.WordWrap
    font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
}
