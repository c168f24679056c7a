#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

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

signals:
    void themeChanged();
    void textScaleChanged();
    void scrollIndicatorChanged();
};

}  // namespace kestova
