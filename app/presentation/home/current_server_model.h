#pragma once

#include <QObject>
#include <QQmlEngine>
#include <optional>

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"

namespace kestova {

// What the current server row shows for a catalog state.
struct CurrentServerDisplay {
    // The fastest target in fastest mode (when resolved and still listed), else the pick.
    std::optional<Server> server;
    // No pick, or the picked server is gone from the catalog.
    bool fastestMode = true;
    // The "Fastest" caption: fastest mode with a known target.
    bool fastestCaption() const { return fastestMode && server.has_value(); }

    static CurrentServerDisplay of(const ServerSelectionState& state);
};

// "unknown", "checking", "ok" or "fail": the status names the ping dot takes.
QString pingStatusName(PingStatus status);

// The current server row: flag, caption, name and ping status of the displayed server.
class CurrentServerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY changed)
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString pingStatus READ pingStatus NOTIFY changed)

public:
    explicit CurrentServerModel(QObject* parent = nullptr);

    bool hasServer() const { return m_display.server.has_value(); }
    QString countryCode() const;
    QString caption() const;
    QString name() const;
    QString pingStatus() const;

signals:
    void changed();

private:
    void follow();

    CurrentServerDisplay m_display;
    PingStatus m_ping = PingStatus::unknown;
};

}  // namespace kestova
