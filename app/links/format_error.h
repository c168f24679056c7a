#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kestova {

// The one error kind of link parsing. The source (the offending input, often a whole link with
// its credentials) stays available to code but is never part of the text form: what() is the
// message alone, so logging or showing the error cannot leak a link.
class FormatError : public std::exception {
public:
    FormatError(QString message, QString source);

    QString message() const { return m_message; }
    QString source() const { return m_source; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QString m_source;
    QByteArray m_what;
};

}  // namespace kestova
