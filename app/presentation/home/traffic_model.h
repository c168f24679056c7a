#pragma once

#include <QObject>
#include <QQmlEngine>

#include "blocs/traffic/traffic_cubit.h"

namespace kestova {

enum class TrafficBarColor { green, yellow, red };

// Red once a limited quota is (nearly) used up, yellow while it runs low, green otherwise.
TrafficBarColor trafficBarColorOf(const TrafficQuota& quota);

// The traffic block: the quota's figures, the bar colour and the refresh action.
class TrafficModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool exhausted READ exhausted NOTIFY changed)
    Q_PROPERTY(double usedFraction READ usedFraction NOTIFY changed)
    Q_PROPERTY(BarColor barColor READ barColor NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)

public:
    enum BarColor { Green, Yellow, Red };
    Q_ENUM(BarColor)

    explicit TrafficModel(QObject* parent = nullptr);

    bool known() const;
    bool refreshing() const;
    bool exhausted() const;
    double usedFraction() const;
    BarColor barColor() const;
    QString startText() const;
    QString endText() const;

    // Shows the stored quota and fetches a fresh one, both at once.
    Q_INVOKABLE void loadAndRefresh();
    // Ignored while a refresh runs.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    TrafficState state() const;
};

}  // namespace kestova
