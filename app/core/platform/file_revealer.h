#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace kestova {

// Hands a file the program wrote to the desktop: shows it selected in the file manager where
// the desktop offers that, else opens it with its default application. Throws when neither
// works.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual QCoro::Task<> reveal(QString path) = 0;
};

// Explorer's "/select," on Windows; the freedesktop file-manager interface on Linux; the
// default application otherwise.
class DesktopFileRevealer : public FileRevealer {
public:
    QCoro::Task<> reveal(QString path) override;
};

// The process-wide revealer; DesktopFileRevealer unless replaced (tests).
FileRevealer& fileRevealer();
void setFileRevealer(std::shared_ptr<FileRevealer> revealer);

}  // namespace kestova
