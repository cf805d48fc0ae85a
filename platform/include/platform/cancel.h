// A shared cancel flag: raised by anyone holding a copy, never lowered again.
// Copies share one flag; `same_flag` tells whether two copies are the same job's.
#pragma once

#include <atomic>
#include <memory>

namespace platform {

class CancelFlag {
public:
    CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void raise() const { flag_->store(true, std::memory_order_release); }
    bool raised() const { return flag_->load(std::memory_order_acquire); }
    bool same_flag(const CancelFlag& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace platform
