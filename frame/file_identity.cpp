// The identity of a connection's file, remembered at its open and compared on request.
#include "frame/file_identity.h"

namespace drelm {

void StoreWatch::watch(const char *path) {
    lost_ = false;
    watching_ = path && *path && fileIdentity(path, &identity_) == FileLookup::Found;
    path_ = watching_ ? path : "";
}

bool StoreWatch::moved() const {
    if (lost_) return true;
    if (!watching_) return false;
    FileIdentity now;
    switch (fileIdentity(path_.c_str(), &now)) {
        case FileLookup::Found:
            return now != identity_;
        case FileLookup::Missing:
            return true;
        case FileLookup::Unknown:
            break;
    }
    // No answer is no evidence: a false alarm would cost every later write.
    return false;
}

StoreWatch::State StoreWatch::check() {
    if (lost_) return State::Lost;
    if (!moved()) return State::Same;
    lost_ = true;
    return State::Noticed;
}

}  // namespace drelm
