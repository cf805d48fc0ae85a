// What only POSIX shows of the HTTPS agent: the descriptors it opened, as a
// child started after its requests sees them.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "https_agent_fixture.h"

namespace {

using namespace https_agent_test;

// Descriptors this test process was started with belong to whoever started
// it; they are kept from children so that only what the agent opened shows.
void keep_started_with_descriptors_from_children() {
    DIR* dir = opendir("/proc/self/fd");
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != dirfd(dir)) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(dir);
}

TEST_F(HttpsAgentTest, AChildStartedAfterRequestsHoldsOnlyItsStandardStreams) {
    ASSERT_NO_FATAL_FAILURE(keep_started_with_descriptors_from_children());
    auto a = agent();
    // The GET leaves its connection in the agent's cache; the POST gets one of its own.
    ASSERT_TRUE(succeeded(a.fetch(get("/native-auth/v1/session"), cap)));
    Request post = get("/native-auth/v1/start");
    post.method = Method::Post;
    ASSERT_TRUE(succeeded(a.fetch(post, cap)));

    platform_test::Child child({"fd-numbers"});
    std::istringstream listing(child.read_all());
    EXPECT_EQ(child.wait(), 0);
    std::vector<std::string> numbers{std::istream_iterator<std::string>(listing), {}};
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"}));
}

}  // namespace
