#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

namespace kestova {

// The set after a tap on `id`: removed when present, else added at the end.
QStringList toggledRoutingCategories(QStringList selected, const QString& id);

// The routing chips: the four bypass categories in their fixed order and which are switched
// on. Loads the stored set when created; every tap stores the whole set.
class RoutingChipsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per category: id, label, selected.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QStringList selected READ selected NOTIFY changed)

public:
    // The categories in the order the section shows them.
    static const QStringList& categories();
    static QString labelOf(const QString& id);

    explicit RoutingChipsModel(QObject* parent = nullptr);

    QVariantList chips() const;
    QStringList selected() const { return m_selected; }
    Q_INVOKABLE void toggle(const QString& id);

signals:
    void changed();

private:
    QCoro::Task<> load();

    QStringList m_selected;
    bool m_touched = false;
};

}  // namespace kestova
