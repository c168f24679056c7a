#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace kestova {

// Colours of the current palette for screens; every property notifies on a theme change.
// The primary gradient runs from primaryBegin to primaryEnd, left to right.
class AppColorsModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppColors)
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor backgroundVariant READ backgroundVariant NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor primaryBegin READ primaryBegin NOTIFY changed)
    Q_PROPERTY(QColor primaryEnd READ primaryEnd NOTIFY changed)
    Q_PROPERTY(QColor connectedGreen READ connectedGreen NOTIFY changed)
    Q_PROPERTY(QColor connectingYellow READ connectingYellow NOTIFY changed)
    Q_PROPERTY(QColor disconnectedRed READ disconnectedRed NOTIFY changed)
    Q_PROPERTY(QColor secondaryGray READ secondaryGray NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    // What is drawn on the palette's surfaces: text, icons, the level bars' middle bar.
    Q_PROPERTY(QColor onSurface READ onSurface CONSTANT)
    // A control that cannot be used: its fill and what is drawn on it.
    Q_PROPERTY(QColor disabledFill READ disabledFill NOTIFY changed)
    Q_PROPERTY(QColor disabledForeground READ disabledForeground NOTIFY changed)

public:
    explicit AppColorsModel(QObject* parent = nullptr);
    QColor background() const;
    QColor backgroundVariant() const;
    QColor primary() const;
    QColor primaryBegin() const;
    QColor primaryEnd() const;
    QColor connectedGreen() const;
    QColor connectingYellow() const;
    QColor disconnectedRed() const;
    QColor secondaryGray() const;
    QColor separator() const;
    QColor onSurface() const { return QColor(Qt::white); }
    QColor disabledFill() const;
    QColor disabledForeground() const;

signals:
    void changed();
};

// The shell's type faces, text styles and appearance values for screens.
class AppThemeModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppTheme)
    QML_SINGLETON
    Q_PROPERTY(int themeId READ themeId NOTIFY themeChanged)
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(bool scrollIndicator READ scrollIndicator NOTIFY scrollIndicatorChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString brandFontFamily READ brandFontFamily CONSTANT)
    Q_PROPERTY(QString monoFontFamily READ monoFontFamily CONSTANT)
    Q_PROPERTY(double titleSize READ titleSize CONSTANT)
    Q_PROPERTY(double greetingSize READ greetingSize CONSTANT)
    Q_PROPERTY(double snackSize READ snackSize CONSTANT)
    Q_PROPERTY(double lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)
    Q_PROPERTY(QString brandName READ brandName CONSTANT)
    // Key entry, dialogs, snack bar and the promotional button.
    Q_PROPERTY(double spacing READ spacing CONSTANT)
    Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(double fieldRadius READ fieldRadius CONSTANT)
    Q_PROPERTY(double keyFieldHeight READ keyFieldHeight CONSTANT)
    Q_PROPERTY(double dialogKeyFieldHeight READ dialogKeyFieldHeight CONSTANT)
    Q_PROPERTY(double keyFieldTextSize READ keyFieldTextSize CONSTANT)
    Q_PROPERTY(double buttonHeight READ buttonHeight CONSTANT)
    Q_PROPERTY(double buttonTextSize READ buttonTextSize CONSTANT)
    Q_PROPERTY(double largeButtonTextSize READ largeButtonTextSize CONSTANT)
    Q_PROPERTY(double bodySmallSize READ bodySmallSize CONSTANT)
    Q_PROPERTY(double badgeTextSize READ badgeTextSize CONSTANT)
    Q_PROPERTY(double dialogMaxWidth READ dialogMaxWidth CONSTANT)
    Q_PROPERTY(double keyContentMaxWidth READ keyContentMaxWidth CONSTANT)
    Q_PROPERTY(double barrierOpacity READ barrierOpacity CONSTANT)
    Q_PROPERTY(double scrimOpacity READ scrimOpacity CONSTANT)
    Q_PROPERTY(double disabledOpacity READ disabledOpacity CONSTANT)
    Q_PROPERTY(double badgeTextOpacity READ badgeTextOpacity CONSTANT)
    Q_PROPERTY(double badgeFillOpacity READ badgeFillOpacity CONSTANT)

public:
    explicit AppThemeModel(QObject* parent = nullptr);
    int themeId() const;
    double textScale() const;
    bool scrollIndicator() const;
    // "Montserrat" where installed, else the platform's general face.
    QString fontFamily() const;
    // "MuseoModerno" where installed, else fontFamily().
    QString brandFontFamily() const;
    // "Menlo" where installed, else the platform's monospaced face.
    QString monoFontFamily() const;
    double titleSize() const { return 16; }
    double greetingSize() const { return 15; }
    double snackSize() const { return 14; }
    double lineHeight() const { return 1.2; }
    int themeAnimationMs() const { return 200; }
    // The product's name as the header's brand text shows it, in every language.
    QString brandName() const { return QStringLiteral("Kestova VPS"); }
    double spacing() const { return 16; }
    double cornerRadius() const { return 16; }
    double fieldRadius() const { return 12; }
    double keyFieldHeight() const { return 56; }
    double dialogKeyFieldHeight() const { return 50; }
    double keyFieldTextSize() const { return 14; }
    double buttonHeight() const { return 52; }
    double buttonTextSize() const { return 16; }
    double largeButtonTextSize() const { return 20; }
    double bodySmallSize() const { return 13; }
    double badgeTextSize() const { return 10; }
    double dialogMaxWidth() const { return 400; }
    double keyContentMaxWidth() const { return 440; }
    // The add-key dialog's barrier and the update dialog's dimming.
    double barrierOpacity() const { return 0.7; }
    // The import scrim over the first-run screen.
    double scrimOpacity() const { return 0.82; }
    double disabledOpacity() const { return 0.5; }
    double badgeTextOpacity() const { return 0.85; }
    // The badge's fill: the brand colour, 45 % transparent.
    double badgeFillOpacity() const { return 0.55; }

signals:
    void themeChanged();
    void textScaleChanged();
    void scrollIndicatorChanged();

private:
    // Every text of every list row reads a family, and each look-up asks fontconfig (most of a
    // chooser row's creation time): the answers are kept until the fonts change.
    struct Families {
        QString general;
        QString brand;
        QString mono;
    };
    const Families& families() const;
    mutable std::optional<Families> m_families;
};

}  // namespace kestova
