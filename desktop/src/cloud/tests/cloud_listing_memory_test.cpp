// What reading a listing allocates, counted by replacing the allocation
// functions of this whole process; hence a test program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "cloud/cloud_listing.h"

namespace {

// Only the reading thread counts; the flag is plain thread storage, so
// looking at it allocates nothing.
thread_local bool counting = false;
std::size_t allocations = 0;
std::size_t allocated_bytes = 0;

void* allocate(std::size_t size) noexcept {
    if (counting) {
        ++allocations;
        allocated_bytes += size;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}

}  // namespace

// Every plain form, so that each block is released by the allocator that
// gave it out (the sanitizer pairs its own forms otherwise).
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace cloud {
namespace {

const std::string kFolder = "0b7e3a1c-5d2f-4e6a-9b8c-1d2e3f4a5b6c";
const std::string kFolderJson =
    "{\"id\":\"" + kFolder + "\",\"parentId\":null,\"name\":\"Savoli\",\"isDir\":true}";

// A child of kFolder with `extra` members after the usual ones.
std::string item_json(const std::string& extra = "") {
    return "{\"id\":\"7c9d1e2f-3a4b-4c5d-8e6f-7a8b9c0d1e2f\",\"parentId\":\"" + kFolder +
           "\",\"name\":\"a.txt\",\"isDir\":false" + extra + "}";
}

std::string repeated(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? "," : "") + piece;
    return out;
}

struct Read {
    bool accepted = false;
    std::size_t allocations = 0;
    std::size_t bytes = 0;
};

Read read_counted(const std::string& body) {
    allocations = 0;
    allocated_bytes = 0;
    counting = true;
    const bool accepted = accept_listing_body(body, kFolder).ok();
    counting = false;
    return {accepted, allocations, allocated_bytes};
}

// The same body with a small and a large value of one shape: what is read
// costs the same, however many values the large one holds.
TEST(AcceptListingBody, AllocatesTheSameHoweverLargeWhatItSkipsOrRefuses) {
    struct Case {
        std::string label;
        std::function<std::string(std::size_t)> body;
        std::size_t small;
        std::size_t large;
        bool accepted;
    };
    const std::string listing_head = "{\"folder\":" + kFolderJson + ",\"items\":[" + item_json() + "]";
    const Case cases[] = {
        {"undeclared array of zeros",
         [&](std::size_t n) { return listing_head + ",\"x\":[" + repeated("0", n) + "]}"; }, 1'000, 20'000, true},
        {"undeclared array of records",
         [&](std::size_t n) { return listing_head + ",\"x\":[" + repeated("{\"id\":[1,\"s\"]}", n) + "]}"; }, 1'000,
         20'000, true},
        {"undeclared object in an item",
         [&](std::size_t n) {
             std::string object = "{\"k\":0";
             for (std::size_t i = 1; i < n; ++i)
                 object += ",\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "]";
             return "{\"folder\":" + kFolderJson + ",\"items\":[" + item_json(",\"extra\":" + object + "}") + "]}";
         },
         1'000, 20'000, true},
        {"undeclared string in the folder",
         [&](std::size_t n) {
             return "{\"folder\":{\"id\":\"" + kFolder + "\",\"note\":\"" + std::string(n, 'x') +
                    "\",\"parentId\":null,\"name\":\"Savoli\",\"isDir\":true},\"items\":[]}";
         },
         1'000, 1'000'000, true},
        // Beyond the values a full listing holds the parse stops, at the same point for both.
        {"items of zeros",
         [&](std::size_t n) { return "{\"folder\":" + kFolderJson + ",\"items\":[" + repeated("0", n) + "]}"; },
         190'000, 200'000, false},
    };
    for (const Case& c : cases) {
        const Read small = read_counted(c.body(c.small));
        const Read large = read_counted(c.body(c.large));
        EXPECT_EQ(small.accepted, c.accepted) << c.label;
        EXPECT_EQ(large.accepted, c.accepted) << c.label;
        EXPECT_GT(small.allocations, 0u) << c.label;  // the count is live
        EXPECT_EQ(large.allocations, small.allocations) << c.label;
        EXPECT_EQ(large.bytes, small.bytes) << c.label;
    }
}

}  // namespace
}  // namespace cloud
