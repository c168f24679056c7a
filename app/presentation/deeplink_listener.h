#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

#include <chrono>

namespace kestova {

struct DeeplinkListenerTimings {
    // How long a toggle waits for a connect or disconnect in progress to settle.
    std::chrono::milliseconds settleWait{6000};
};

// Acts on the client's own links while the home screen is shown: a configure link imports its
// subscription (one at a time, after closing the dialogs on the navigator), a toggle link
// connects or disconnects. Links that arrived before it existed are taken when it is built.
class DeeplinkListener : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using Timings = DeeplinkListenerTimings;

    explicit DeeplinkListener(QObject* parent = nullptr);

    // The timings of listeners built from now on (screens build them; tests shorten them).
    static void setTimings(Timings timings);
    static Timings timings();

    bool busy() const { return m_busy; }

    void classBegin() override {}
    void componentComplete() override { listen(); }
    // Starts listening and acts on what arrived before; later calls do nothing.
    void listen();

    // The two flows; each ignores its work once the listener is gone.
    static QCoro::Task<> importConfigureUrl(QPointer<DeeplinkListener> listener, QString url);
    static QCoro::Task<> toggle(QPointer<DeeplinkListener> listener);

signals:
    void busyChanged();

private:
    void setBusy(bool busy);

    Timings m_timings;
    bool m_listening = false;
    bool m_busy = false;
};

}  // namespace kestova
