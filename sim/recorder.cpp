/*
 * Records every request the simulator receives. add takes a sequence number under the mutex and
 * stores the body in one of three places: its own file in the record folder, a range of an
 * anonymous in-memory file, or a plain string when that file could not be made. It then keeps a
 * RequestRecord in memory. finish later fills in the outcome and problem and appends one JSON line
 * to requests.jsonl, so the index holds only finished requests. list and body read back under the
 * same mutex. Without a folder, the oldest bodies are dropped once their total passes the limit,
 * while their records stay listed.
 */
#include "recorder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace vel::sim {

namespace fs = std::filesystem;

// Takes one clock reading so the seconds and milliseconds agree. The milliseconds are the epoch
// count modulo 1000: 1700000000123 ms gives 123. gmtime_r fills a local tm, so concurrent add
// calls share no static buffer.
std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. The result is 24
    // characters, well inside the 64-byte buffer.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

namespace {

// Keeps file names portable whatever a client put in the path or the operation element.
std::string safeName(const std::string& name) {
    std::string out;
    // Only the first 80 characters are used, and every character other than a letter, digit,
    // underscore or dot becomes '_', so "a/b c" gives "a_b_c". The cast to unsigned char keeps
    // isalnum defined for bytes above 127.
    for (char c : name.substr(0, 80))
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') ? c : '_';
    // An empty name, such as a request naming no operation, becomes "unknown", giving file names
    // like "000003-Svc-unknown.xml".
    return out.empty() ? "unknown" : out;
}

// Writes all of `data` at `offset`; false on an error.
bool writeAll(int fd, std::string_view data, std::uint64_t offset) {
    // pwrite may write fewer bytes than asked, so the view and the offset both advance until
    // nothing is left. EINTR retries, while a zero or failed write returns false and leaves errno
    // for the caller's message.
    while (!data.empty()) {
        const ssize_t n = pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Reads `size` bytes at `offset`; nullopt on an error or a short file.
std::optional<std::string> readAll(int fd, std::size_t size, std::uint64_t offset) {
    // pread may return fewer bytes than asked, so the loop continues from `done`. A zero return
    // means the file ended before `size` bytes and counts as failure rather than giving a short
    // text. A size of 0 returns an empty string at once.
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace

Json RequestRecord::toJson() const {
    Json j = {{"seq", seq},       {"time", time},   {"service", service},
              {"operation", operation}, {"file", file}, {"user", user},
              {"bytes", bytes},   {"outcome", outcome}};
    // The problem key is only present for requests that have one, so accepted requests' index
    // lines carry none.
    if (!problem.empty()) j["problem"] = problem;
    return j;
}

Recorder::Recorder(std::string folder, std::size_t memoryLimitBytes)
    : folder_(std::move(folder)), memoryLimit_(memoryLimitBytes) {
    if (folder_.empty()) {
        // On failure memfd_create returns -1, memoryFile_ stays -1 and add falls back to strings.
        // Returning here leaves index_ closed, so finish writes no index lines in memory mode.
        memoryFile_ = memfd_create("veltrano-sim-requests", MFD_CLOEXEC);  // -1: strings instead
        return;
    }
    // The throwing overload is used, so a folder that cannot be created stops construction with a
    // filesystem_error; an existing folder is fine.
    fs::create_directories(folder_);
    // A folder used before: go on numbering after its last record, so no file is overwritten.
    if (std::ifstream earlier(fs::path(folder_) / "requests.jsonl"); earlier) {
        std::string line;
        while (std::getline(earlier, line)) {
            // Parsing without exceptions turns a damaged line, such as a cut-off last line, into a
            // discarded value that fails is_object and is skipped. Lines with seq 3 and 7 leave
            // next_ at 8.
            const Json record = Json::parse(line, nullptr, false);
            if (record.is_object() && record.contains("seq") && record["seq"].is_number_integer())
                next_ = std::max(next_, record["seq"].get<long>() + 1);
        }
    }
    // Append mode puts every line after the existing ones, so the earlier index is kept.
    index_.open(fs::path(folder_) / "requests.jsonl", std::ios::app | std::ios::binary);
    if (!index_) throw std::runtime_error("cannot write to the record folder " + folder_);
}

Recorder::~Recorder() {
    // Only the in-memory file needs closing here; index_ closes itself.
    if (memoryFile_ >= 0) close(memoryFile_);
}

long Recorder::add(const std::string& service, const std::string& operation,
                   const std::string& user, std::string_view body) {
    RequestRecord r;
    {
        // Only the number is taken under the lock, so numbers are unique and increasing under
        // concurrent calls, while the rest of the record is built unlocked.
        std::lock_guard lock(mutex_);
        r.seq = next_++;
    }
    r.time = utcNow();
    r.service = service;
    r.operation = operation;
    r.user = user;
    r.bytes = body.size();
    char prefix[16];
    // %06ld pads to six digits (seq 42 gives "000042"); larger numbers simply grow wider, and 16
    // bytes hold any long.
    std::snprintf(prefix, sizeof prefix, "%06ld", r.seq);
    r.file = std::string(prefix) + "-" + safeName(service) + "-" + safeName(operation) + ".xml";

    if (!folder_.empty()) {  // written outside the lock: large requests do not hold up others
        std::ofstream out(fs::path(folder_) / r.file, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        // A failed write is only reported; the record is still kept, and body() later returns
        // nullopt if the file cannot be opened.
        if (!out) std::fprintf(stderr, "veltrano-sim: cannot write %s\n", r.file.c_str());
    }
    Kept kept;
    kept.size = body.size();
    if (folder_.empty() && memoryFile_ >= 0) {
        {  // its place is taken under the lock, the text written outside it
            std::lock_guard lock(mutex_);
            // Reserving the range under the lock gives each concurrent writer its own disjoint
            // range. fileEnd_ only grows, so offsets are never reused, and ranges of dropped texts
            // become holes.
            kept.offset = fileEnd_;
            fileEnd_ += body.size();
        }
        kept.inFile = writeAll(memoryFile_, body, kept.offset);
        // After a failed write the reserved range stays unused and the body is kept as a string,
        // still counted in bodyBytes_.
        if (!kept.inFile) {
            std::fprintf(stderr, "veltrano-sim: cannot keep request %ld in the in-memory file (%s); kept as a string\n",
                         r.seq, std::strerror(errno));
            kept.text.assign(body);
        }
    } else if (folder_.empty()) {
        kept.text.assign(body);
    }
    std::lock_guard lock(mutex_);
    if (folder_.empty()) {
        bodyBytes_ += kept.size;
        // bodies_ is ordered by seq, so the loop drops the oldest first, and it always keeps the
        // newest body even when that one alone exceeds the limit. With a limit of 100 and bodies
        // of 60 and 50, the 60 goes and the total becomes 50.
        bodies_.emplace(r.seq, std::move(kept));
        while (bodyBytes_ > memoryLimit_ && bodies_.size() > 1) dropOldestLocked();
    }
    const long seq = r.seq;
    // records_ is never trimmed, so list() shows every request even after its body was dropped.
    records_.emplace(seq, std::move(r));
    return seq;
}

void Recorder::dropOldestLocked() {
    const auto oldest = bodies_.begin();
    // The caller guarantees bodies_ holds more than one entry, so begin() is a real element and is
    // the smallest seq.
    const Kept& kept = oldest->second;
    // The file's memory is given back by punching a hole where the text stood.
    if (kept.inFile && kept.size > 0)
        fallocate(memoryFile_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(kept.offset),
                  static_cast<off_t>(kept.size));
    // The hole is punched with FALLOC_FL_KEEP_SIZE, which frees the pages but keeps the file
    // length, so the offsets of later texts stay valid.
    bodyBytes_ -= kept.size;
    bodies_.erase(oldest);
}

void Recorder::finish(long seq, const std::string& outcome, const std::string& problem) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(seq);
    // A sequence number that add never returned is ignored.
    if (it == records_.end()) return;
    it->second.outcome = outcome;
    it->second.problem = problem;
    if (index_.is_open()) {
        // Writing under the mutex keeps lines from concurrent finish calls from interleaving.
        // Flushing each line makes it visible in the file at once, and the constructor relies on
        // this to resume numbering.
        index_ << it->second.toJson().dump() << '\n';
        index_.flush();
    }
}

std::vector<RequestRecord> Recorder::list() const {
    std::lock_guard lock(mutex_);
    std::vector<RequestRecord> out;
    out.reserve(records_.size());
    // The copies come out in seq order because records_ is a map keyed by seq.
    for (const auto& [seq, r] : records_) out.push_back(r);
    return out;
}

std::optional<std::string> Recorder::body(long seq) const {
    std::string file;
    {
        std::lock_guard lock(mutex_);
        // In memory mode the body is looked up in bodies_, and a dropped body gives nullopt
        // although list() still shows its record. With a folder, only the file name is taken under
        // the lock and the file is read after releasing it.
        if (folder_.empty()) {
            auto it = bodies_.find(seq);
            if (it == bodies_.end()) return std::nullopt;
            if (!it->second.inFile) return it->second.text;
            // Read under the lock: dropping it (dropOldestLocked) frees its place in the file.
            return readAll(memoryFile_, it->second.size, it->second.offset);
        }
        auto it = records_.find(seq);
        if (it == records_.end()) return std::nullopt;
        file = it->second.file;
    }
    std::ifstream in(fs::path(folder_) / file, std::ios::binary);
    // A missing or unreadable file gives nullopt.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vel::sim
