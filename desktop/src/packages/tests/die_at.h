// Test support for the programs that a test kills part way: an observer that
// ends its own process at once the first time the named step is reached.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "test_system.h"

namespace packages_test {

template <class Observer, class Step>
class DieAt final : public Observer {
public:
    // `when` is one of the names; any other text never kills.
    DieAt(std::string_view when, std::initializer_list<std::pair<std::string_view, Step>> names) {
        for (const auto& [name, step] : names) {
            if (name == when) step_ = step;
        }
    }

    void reached(Step step) override {
        if (step_ && *step_ == step) platform_test::end_this_process_now();
    }

private:
    std::optional<Step> step_;
};

}  // namespace packages_test
