// The identity of a connection's file, remembered at its open and compared on request.
#include "frame/file_identity.h"

namespace drelm {

void StoreWatch::watch(const char *path) {
    lost_ = false;
    watching_ = path && *path && fileIdentity(path, &identity_) == FileLookup::Found;
    path_ = watching_ ? path : "";
}

StoreWatch::State StoreWatch::check() {
    if (lost_) return State::Lost;
    if (!watching_) return State::Same;
    FileIdentity now;
    switch (fileIdentity(path_.c_str(), &now)) {
        case FileLookup::Found:
            if (now == identity_) return State::Same;
            break;
        case FileLookup::Missing:
            break;
        case FileLookup::Unknown:
            // No answer is no evidence: a false alarm would cost every later write.
            return State::Same;
    }
    lost_ = true;
    return State::Noticed;
}

}  // namespace drelm
