#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

namespace kestova {

// The update gate's state: whether the update dialog shows, and whether an optional update was
// put off (for the rest of the process). Follows UpdateConfigService: once an update is
// required, the dialog is raised after the current frame unless it is optional and was
// dismissed already. A mandatory dialog cannot be dismissed.
class UpdateGateModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool dialogShowing READ dialogShowing NOTIFY dialogShowingChanged)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY dialogShowingChanged)
    Q_PROPERTY(bool mandatory READ mandatory NOTIFY configChanged)
    // The vendor's texts, cut to a length a dialog can show.
    Q_PROPERTY(QString title READ title NOTIFY configChanged)
    Q_PROPERTY(QString body READ body NOTIFY configChanged)
    Q_PROPERTY(QString acceptText READ acceptText NOTIFY configChanged)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY configChanged)

public:
    static constexpr qsizetype maxTitleLength = 200;
    static constexpr qsizetype maxBodyLength = 4000;
    static constexpr qsizetype maxButtonLength = 60;

    explicit UpdateGateModel(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { evaluate(); }

    bool dialogShowing() const { return m_showing; }
    bool dismissed() const { return m_dismissed; }
    bool mandatory() const;
    QString title() const;
    QString body() const;
    QString acceptText() const;
    QString cancelText() const;

    // Opens the store address; the dialog stays.
    Q_INVOKABLE void accept();
    // The cancel button or a tap outside: closes an optional dialog for good. Does nothing to
    // a mandatory one.
    Q_INVOKABLE void dismiss();

    // `text` cut to `limit` characters (with an ellipsis), never inside a surrogate pair.
    static QString clip(const QString& text, qsizetype limit);

signals:
    void dialogShowingChanged();
    void configChanged();

private:
    void evaluate();
    bool wantsDialog() const;

    bool m_showing = false;
    bool m_dismissed = false;
    bool m_scheduled = false;
};

}  // namespace kestova
