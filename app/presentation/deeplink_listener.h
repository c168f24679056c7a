#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <chrono>
#include <memory>

namespace kestova {

struct DeeplinkListenerTimings {
    // How long a toggle waits for a connect or disconnect in progress to settle.
    std::chrono::milliseconds settleWait{6000};
};

// Acts on the client's own links while the home screen is shown: a configure link imports its
// subscription (one at a time, after closing the dialogs on the navigator), a toggle link
// connects or disconnects. Links that arrived before it existed are taken when it is built.
//
// A configure link that would replace servers stored from another address asks first: while
// `consentHost` names the link's host the screens show the question, and `answerConsent` gives
// the user's answer. Nothing is fetched before the answer is "replace".
class DeeplinkListener : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString consentHost READ consentHost NOTIFY consentChanged)

public:
    using Timings = DeeplinkListenerTimings;

    explicit DeeplinkListener(QObject* parent = nullptr);
    ~DeeplinkListener() override;

    // The timings of listeners built from now on (screens build them; tests shorten them).
    static void setTimings(Timings timings);
    static Timings timings();

    bool busy() const { return m_busy; }
    // The host a pending question names; empty while nothing is asked.
    QString consentHost() const { return m_consentHost; }
    // The user's answer to the pending question; ignored when none is pending.
    Q_INVOKABLE void answerConsent(bool replace);

    void classBegin() override {}
    void componentComplete() override { listen(); }
    // Starts listening and acts on what arrived before; later calls do nothing.
    void listen();

    // The two flows; each ignores its work once the listener is gone.
    static QCoro::Task<> importConfigureUrl(QPointer<DeeplinkListener> listener, QString url);
    static QCoro::Task<> toggle(QPointer<DeeplinkListener> listener);

signals:
    void busyChanged();
    void consentChanged();

private:
    void setBusy(bool busy);
    // Puts the question up; the answer arrives through answerConsent (false when the listener
    // goes away first).
    QFuture<bool> askConsent(const QString& host);

    Timings m_timings;
    bool m_listening = false;
    bool m_busy = false;
    QString m_consentHost;
    std::shared_ptr<QPromise<bool>> m_consent;
};

}  // namespace kestova
