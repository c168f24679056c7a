#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestova {

// One open-source component the program ships, with its licence.
struct OssComponent {
    QString name;
    QString licenseName;
    QString copyright;
    QString repository;
    // The licence texts among the program's resources, shown one after another.
    QStringList licenseFiles;
};

// Everything the program ships from others: the xray core first, then the libraries linked
// into the program, the fonts, the icons and the flags.
const std::vector<OssComponent>& ossComponents();

// The full text of a component's licence; empty when a file is missing.
QString ossLicenseText(const OssComponent& component);

// The licences screen's list.
class OssComponentsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { NameRole = Qt::UserRole + 1, LicenseNameRole, CopyrightRole, RepositoryRole };

    explicit OssComponentsModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QString licenseText(int row) const;
};

}  // namespace kestova
