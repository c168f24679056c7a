/*
 * Supplies the licences screen with a fixed list of bundled third-party components and the full
 * texts of their licences, read from Qt resources. ossComponents builds the list once, and every
 * model method indexes it by row, so row order is list order. License texts are read only on
 * request, by joining the component's listed files.
 */
#include "presentation/pages/oss_components_model.h"

#include <QFile>

namespace kestova {

// The list is a function-local static built on the first call. C++ runs that initialisation once,
// and the returned reference stays valid for the rest of the program.
const std::vector<OssComponent>& ossComponents() {
    static const std::vector<OssComponent> components{
        {QStringLiteral("Xray-core"),
         QStringLiteral("Mozilla Public License 2.0 (MPL-2.0)"),
         QStringLiteral("Copyright (c) 2020-present XTLS"),
         QStringLiteral("https://github.com/XTLS/Xray-core"),
         {QStringLiteral("MPL-2.0.txt")}},
        {QStringLiteral("Qt 6"),
         QStringLiteral("GNU Lesser General Public License v3.0 (LGPL-3.0-only)"),
         QStringLiteral("Copyright (C) The Qt Company Ltd. and other contributors"),
         QStringLiteral("https://code.qt.io/cgit/qt/"),
         {QStringLiteral("LGPL-3.0.txt"), QStringLiteral("GPL-3.0.txt")}},
        {QStringLiteral("QCoro"),
         QStringLiteral("MIT License"),
         QStringLiteral("Copyright (c) 2021-2022 Daniel Vrátil"),
         QStringLiteral("https://github.com/qcoro/qcoro"),
         {QStringLiteral("MIT-QCoro.txt")}},
        {QStringLiteral("JSON for Modern C++ (nlohmann/json)"),
         QStringLiteral("MIT License"),
         QStringLiteral("Copyright (c) 2013-2022 Niels Lohmann"),
         QStringLiteral("https://github.com/nlohmann/json"),
         {QStringLiteral("MIT-nlohmann-json.txt")}},
        {QStringLiteral("Montserrat"),
         QStringLiteral("SIL Open Font License 1.1 (OFL-1.1)"),
         QStringLiteral("Copyright 2011 The Montserrat Project Authors"),
         QStringLiteral("https://github.com/JulietaUla/Montserrat"),
         {QStringLiteral("OFL-1.1-Montserrat.txt")}},
        {QStringLiteral("MuseoModerno"),
         QStringLiteral("SIL Open Font License 1.1 (OFL-1.1)"),
         QStringLiteral("Copyright 2020 The MuseoModerno Project Authors"),
         QStringLiteral("https://github.com/Omnibus-Type/MuseoModerno"),
         {QStringLiteral("OFL-1.1-MuseoModerno.txt")}},
        {QStringLiteral("Material Symbols"),
         QStringLiteral("Apache License 2.0 (Apache-2.0)"),
         QStringLiteral("Copyright Google LLC"),
         QStringLiteral("https://github.com/google/material-design-icons"),
         {QStringLiteral("Apache-2.0.txt")}},
        {QStringLiteral("flag-icons"),
         QStringLiteral("MIT License"),
         QStringLiteral("Copyright (c) 2013 Panayiotis Lipiridis"),
         QStringLiteral("https://github.com/lipis/flag-icons"),
         {QStringLiteral("MIT-flag-icons.txt")}},
    };
    return components;
}

// Reads each file under the ":/licenses/" resource prefix in the listed order and trims it.
// Consecutive texts are separated by two blank lines, so a component that lists two files shows
// both in turn.
QString ossLicenseText(const OssComponent& component) {
    QStringList texts;
    for (const QString& name : component.licenseFiles) {
        QFile file(QStringLiteral(":/licenses/") + name);
        // One file that cannot be opened empties the whole result, including texts already read,
        // so the screen never shows a partial licence.
        if (!file.open(QIODevice::ReadOnly)) return {};
        texts.append(QString::fromUtf8(file.readAll()).trimmed());
    }
    return texts.join(QStringLiteral("\n\n\n"));
}

OssComponentsModel::OssComponentsModel(QObject* parent) : QAbstractListModel(parent) {}

int OssComponentsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ossComponents().size());
}

QVariant OssComponentsModel::data(const QModelIndex& index, int role) const {
    // A valid index already has a non-negative row, so only the upper bound is checked.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const OssComponent& component = ossComponents()[size_t(index.row())];
    switch (role) {
        case NameRole:
        case Qt::DisplayRole:
            return component.name;
        case LicenseNameRole:
            return component.licenseName;
        case CopyrightRole:
            return component.copyright;
        case RepositoryRole:
            return component.repository;
        default:
            return {};
    }
}

QHash<int, QByteArray> OssComponentsModel::roleNames() const {
    return {{NameRole, "name"},
            {LicenseNameRole, "licenseName"},
            {CopyrightRole, "copyright"},
            {RepositoryRole, "repository"}};
}

// The row arrives from QML as a plain number, so it is bounds-checked here; a row out of range
// gives an empty text.
QString OssComponentsModel::licenseText(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return ossLicenseText(ossComponents()[size_t(row)]);
}

}  // namespace kestova
