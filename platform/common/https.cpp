// The portable half of the HTTPS agent: reply headers, the capped body and
// which transport failures a retry can cure.
#include "platform/https.h"

namespace platform::https {

// Names are compared exactly, and the agent stores them in lower case, so ask for
// "content-length". The first of several equal names wins, and the view lasts only as long as this
// response's headers.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const Header& h : headers)
        if (h.name == name) return std::string_view(h.value);
    return std::nullopt;
}

// The io detail counts only when the kind is Io; a failed connect is transient whatever its io
// says.
bool TransportError::transient() const {
    switch (kind) {
    case TransportErrorKind::TimedOut:
    case TransportErrorKind::ResolveFailed:
    case TransportErrorKind::ConnectFailed:
        return true;
    case TransportErrorKind::Io:
        switch (io) {
        case IoKind::ConnectionRefused:
        case IoKind::ConnectionReset:
        case IoKind::HostUnreachable:
        case IoKind::NetworkUnreachable:
        case IoKind::ConnectionAborted:
        case IoKind::NotConnected:
        case IoKind::NetworkDown:
        case IoKind::BrokenPipe:
        case IoKind::WouldBlock:
        case IoKind::TimedOut:
        case IoKind::Interrupted:
        case IoKind::UnexpectedEof:
            return true;
        case IoKind::None:
        case IoKind::Other:
            return false;
        }
        return false;
    case TransportErrorKind::Tls:
    case TransportErrorKind::Protocol:
    case TransportErrorKind::BodyTooLarge:
    case TransportErrorKind::BadAddress:
    case TransportErrorKind::Cancelled:
    case TransportErrorKind::Other:
        return false;
    }
    return false;
}

bool CappedBody::accept(std::span<const unsigned char> chunk) {
    // Subtracting from the cap avoids the overflow that adding the sizes could bring. With a cap
    // of 10 and 8 bytes held, a chunk of 2 fits, while one of 3 is refused whole and none of it is
    // kept.
    if (chunk.size() > cap_ - body_.size()) {
        over_cap_ = true;
        return false;
    }
    body_.append({reinterpret_cast<const char*>(chunk.data()), chunk.size()});
    return true;
}

}  // namespace platform::https
