#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <optional>

#include "data/models/ad_config.h"

namespace kestova {

// The top-up button: asks for a fresh promotional configuration once, when created, and
// leads to its link in the current language; without one, to the page the subscription's
// service named, else to the maker's default page.
class TopUpModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit TopUpModel(QObject* parent = nullptr);

    bool ready() const { return m_ready; }
    Q_INVOKABLE QString link() const;

signals:
    void readyChanged();

private:
    QCoro::Task<> fetch();

    bool m_ready = false;
    std::optional<AdConfig> m_config;
    std::optional<QString> m_servicePage;
};

}  // namespace kestova
