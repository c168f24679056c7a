import QtQuick
import Kestova

// One centred paragraph under the key entry screen with the privacy and terms links.
Text {
    id: footer
    objectName: "privacyFooter"

    readonly property color linkTone: Qt.lighter(AppColors.secondaryGray, 1.45)

    function span(target, label) {
        return "<a href=\"" + target + "\" style=\"color:" + linkTone
               + "; text-decoration:none\">" + label + "</a>"
    }
    function escaped(plain) {
        return plain.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    textFormat: Text.RichText
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    color: AppColors.secondaryGray
    linkColor: linkTone
    font.family: AppTheme.fontFamily
    font.pixelSize: 11 * AppTheme.textScale
    text: escaped(LegalPages.footerLead) + span("privacy", escaped(LegalPages.footerPrivacy))
          + escaped(LegalPages.footerJoin) + span("terms", escaped(LegalPages.footerTerms))
          + escaped(LegalPages.footerEnd)

    Accessible.name: LegalPages.footerLead + LegalPages.footerPrivacy + LegalPages.footerJoin
                     + LegalPages.footerTerms + LegalPages.footerEnd

    onLinkActivated: (link) => Qt.openUrlExternally(link === "privacy" ? LegalPages.privacyUrl()
                                                                       : LegalPages.termsUrl())

    HoverHandler {
        cursorShape: footer.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
