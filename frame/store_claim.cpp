// The registry of open stores and the sidecar lock.
#include "frame/store_claim.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace drelm {

namespace {

struct OpenStore {
    FileIdentity identity;
    int handles;
};

// The files this process's handles have open, with how many have each.
ReentrantLock registryLock;
std::vector<OpenStore> registry;

bool openHere(const FileIdentity &identity) {
    std::lock_guard<ReentrantLock> guard(registryLock);
    for (const OpenStore &store : registry)
        if (store.identity == identity) return true;
    return false;
}

}  // namespace

std::string sidecarOf(const std::string &store) {
    return store + "-lock";
}

bool StoreClaim::share(const std::string &store) {
    store_ = store;
    sidecar_ = sidecarOf(store);
    const auto until = std::chrono::steady_clock::now() + kRecoveryWait;
    for (;;) {
        const FileLock::Result result = lock_.take(sidecar_, FileLock::Mode::Shared);
        if (result == FileLock::Result::Taken) return true;
        if (result == FileLock::Result::Failed || std::chrono::steady_clock::now() >= until)
            return false;
        sleepFor(std::chrono::milliseconds(10));
    }
}

bool StoreClaim::takeAlone() {
    if (!lock_.held()) return false;
    const FileLock::Result result = lock_.take(sidecar_, FileLock::Mode::Exclusive);
    if (result == FileLock::Result::Taken) {
        FileIdentity identity;
        if (fileIdentity(store_.c_str(), &identity) != FileLookup::Found || !openHere(identity))
            return true;
    }
    shareAgain();
    return false;
}

void StoreClaim::shareAgain() {
    // Another connect waiting for the recovery takes its shared lock as soon as this
    // one is dropped; a lock that cannot be had again leaves the handle without one.
    if (lock_.take(sidecar_, FileLock::Mode::Shared) != FileLock::Result::Taken) share(store_);
}

void StoreClaim::opened(const std::string &store) {
    if (registered_ || fileIdentity(store.c_str(), &identity_) != FileLookup::Found) return;
    std::lock_guard<ReentrantLock> guard(registryLock);
    for (OpenStore &entry : registry) {
        if (entry.identity == identity_) {
            ++entry.handles;
            registered_ = true;
            return;
        }
    }
    registry.push_back(OpenStore{identity_, 1});
    registered_ = true;
}

void StoreClaim::release() {
    if (registered_) {
        std::lock_guard<ReentrantLock> guard(registryLock);
        for (size_t i = 0; i < registry.size(); ++i) {
            if (registry[i].identity == identity_ && --registry[i].handles == 0) {
                registry.erase(registry.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        registered_ = false;
    }
    lock_.release();
}

}  // namespace drelm
