/*
 * Stores a link-parsing error and keeps the message's UTF-8 bytes for what().
 */
#include "links/format_error.h"

namespace kestova {

// m_what reads m_message, which declaration order initializes first.
FormatError::FormatError(QString message, QString source)
    : m_message(std::move(message)), m_source(std::move(source)), m_what(m_message.toUtf8()) {}

}  // namespace kestova
