// Test support: what the system's process table says about a process or a
// process group, read from /proc rather than trusted from the code under test.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform_test {

struct ProcessEntry {
    std::int64_t pid = 0;
    char state = '?';
    std::int64_t group = 0;
};

// The rest of a /proc file, at most `cap` bytes. A process reaped after its
// file was opened fails the read (ESRCH), which the file buffer throws on when
// read through an iterator; `read` catches it, and the text stops there.
inline std::string proc_text(std::istream& in, std::size_t cap = 1 << 20) {
    std::string text;
    char chunk[4096];
    while (text.size() < cap) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, cap - text.size())));
        if (in.gcount() <= 0) break;
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

// Every process the table lists; a process that ends while it is read is skipped.
inline std::vector<ProcessEntry> process_table() {
    std::vector<ProcessEntry> entries;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        ProcessEntry process;
        process.pid = std::stoll(line.substr(0, line.find(' ')));
        std::int64_t parent = 0;
        std::istringstream rest(line.substr(close + 2));
        rest >> process.state >> parent >> process.group;
        entries.push_back(process);
    }
    return entries;
}

// Members of the group that have not ended (a zombie has ended; only its
// parent's reaping removes it from the table).
inline std::vector<std::int64_t> live_group_members(std::int64_t group) {
    std::vector<std::int64_t> members;
    for (const ProcessEntry& process : process_table()) {
        if (process.group == group && process.state != 'Z' && process.state != 'X') members.push_back(process.pid);
    }
    return members;
}

// Killed processes leave the table a moment after the signal; a hung one never.
inline bool group_gone_within(std::int64_t group, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!live_group_members(group).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Processes that have not ended and carry `word` somewhere in their command line.
inline std::vector<ProcessEntry> live_processes_with_word(const std::string& word) {
    std::vector<ProcessEntry> found;
    for (const ProcessEntry& process : process_table()) {
        if (process.state == 'Z' || process.state == 'X') continue;
        std::ifstream in("/proc/" + std::to_string(process.pid) + "/cmdline", std::ios::binary);
        const std::string line = proc_text(in);
        if (line.find(word) != std::string::npos) found.push_back(process);
    }
    return found;
}

inline bool process_exists(std::int64_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

}  // namespace platform_test
