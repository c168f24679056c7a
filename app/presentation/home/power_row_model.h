#pragma once

#include <QObject>
#include <QQmlEngine>

#include "blocs/vpn/vpn_bloc.h"

namespace kestova {

enum class PowerRailState { off, connecting, on };

// Busy (connecting or disconnecting) wins over the link state.
PowerRailState powerRailStateOf(const VpnState& state);

// The power row: which of its three states to show, and what a tap does.
class PowerRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RailState railState READ railState NOTIFY railStateChanged)

public:
    enum RailState { Off, Connecting, On };
    Q_ENUM(RailState)

    explicit PowerRowModel(QObject* parent = nullptr);

    RailState railState() const;
    // Connects or disconnects by the state the row last showed; does nothing while busy.
    Q_INVOKABLE void tap();
    // Height of level bar `bar` (0..2) at animation value t in [0, 1]: the bars chase each
    // other by a third of a cycle, each rising and falling once per cycle.
    Q_INVOKABLE static double levelBarHeight(int bar, double t, double minHeight, double maxHeight);

signals:
    void railStateChanged();

private:
    void follow();

    VpnState m_shown;
};

}  // namespace kestova
