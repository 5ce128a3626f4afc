// The record of every request the simulator received: sequence number, time, service,
// operation, HTTP Basic user, size, how it was answered, and the raw XML. With a record folder
// each request's XML goes to its own file ("000001-PrcProdutoWSImpl-processaInterfaceAsync.xml")
// and one JSON line per request to "requests.jsonl"; without one the XML is kept in memory
// (the oldest texts are dropped past a limit, their index entries stay). Thread-safe.
//
// In memory, the texts are kept in an anonymous in-memory file (memfd) rather than in strings:
// a string of its own for every request of many megabytes would take fresh memory every time,
// at the cost of a page fault per 4 KB, while writing to the file costs one copy into memory
// the kernel hands out directly. (Where no such file can be made, strings are used.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_message.h"

namespace vel::sim {

struct RequestRecord {
    long seq = 0;
    std::string time;       // UTC, ISO 8601 with milliseconds
    std::string service;
    std::string operation;  // as sent; empty when the request named none
    std::string file;       // file name in the record folder (also when kept in memory)
    std::string user;       // HTTP Basic user, empty when none was sent
    std::size_t bytes = 0;
    std::string outcome = "pending";  // accept, reject, fault, malformed, refused, unauthorized
    std::string problem;              // why a request was refused

    Json toJson() const;
};

class Recorder {
public:
    // `folder` empty: records kept in memory only. The folder is created when missing; in a
    // folder used before, numbering goes on after the last record of its index.
    explicit Recorder(std::string folder, std::size_t memoryLimitBytes = std::size_t{256} << 20);

    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Stores the request's XML as it arrived and returns its sequence number (1, 2, ...).
    long add(const std::string& service, const std::string& operation, const std::string& user,
             std::string_view body);
    // Sets how the request was answered and writes its index line.
    void finish(long seq, const std::string& outcome, const std::string& problem = {});

    std::vector<RequestRecord> list() const;
    // The raw XML of request `seq`; nullopt when unknown or no longer kept.
    std::optional<std::string> body(long seq) const;

    const std::string& folder() const { return folder_; }

private:
    void dropOldestLocked();  // the oldest text kept in memory; called with mutex_ held

    std::string folder_;
    std::size_t memoryLimit_;
    mutable std::mutex mutex_;
    long next_ = 1;
    std::map<long, RequestRecord> records_;
    // Without a folder: the texts kept, each where it stands in the in-memory file (memoryFile_)
    // or, when there is no such file, as a string.
    struct Kept {
        std::uint64_t offset = 0;
        std::size_t size = 0;
        bool inFile = false;
        std::string text;  // when not in the file
    };
    int memoryFile_ = -1;
    std::uint64_t fileEnd_ = 0;  // where the next text goes in the in-memory file
    std::map<long, Kept> bodies_;
    std::size_t bodyBytes_ = 0;
    std::ofstream index_;
};

// Current UTC time as "2026-01-31T14:05:00.123Z".
std::string utcNow();

}  // namespace vel::sim
