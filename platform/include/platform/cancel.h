// A shared cancel flag: raised by anyone holding a copy. A job's flag is
// never lowered again; only an owner that restarts its own long-lived work
// (the auth client, when a sign-in starts) lowers it, through `lower`.
// Copies share one flag; `same_flag` tells whether two copies are the same job's.
#pragma once

#include <atomic>
#include <memory>

namespace platform {

class CancelFlag {
public:
    CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void raise() const { flag_->store(true, std::memory_order_release); }
    void lower() const { flag_->store(false, std::memory_order_release); }
    bool raised() const { return flag_->load(std::memory_order_acquire); }
    bool same_flag(const CancelFlag& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace platform
