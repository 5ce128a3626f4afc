#include "recorder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace vel::sim {

namespace fs = std::filesystem;

std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

namespace {

// Keeps file names portable whatever a client put in the path or the operation element.
std::string safeName(const std::string& name) {
    std::string out;
    for (char c : name.substr(0, 80))
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') ? c : '_';
    return out.empty() ? "unknown" : out;
}

}  // namespace

Json RequestRecord::toJson() const {
    Json j = {{"seq", seq},       {"time", time},   {"service", service},
              {"operation", operation}, {"file", file}, {"user", user},
              {"bytes", bytes},   {"outcome", outcome}};
    if (!problem.empty()) j["problem"] = problem;
    return j;
}

Recorder::Recorder(std::string folder, std::size_t memoryLimitBytes)
    : folder_(std::move(folder)), memoryLimit_(memoryLimitBytes) {
    if (folder_.empty()) return;
    fs::create_directories(folder_);
    // A folder used before: go on numbering after its last record, so no file is overwritten.
    if (std::ifstream earlier(fs::path(folder_) / "requests.jsonl"); earlier) {
        std::string line;
        while (std::getline(earlier, line)) {
            const Json record = Json::parse(line, nullptr, false);
            if (record.is_object() && record.contains("seq") && record["seq"].is_number_integer())
                next_ = std::max(next_, record["seq"].get<long>() + 1);
        }
    }
    index_.open(fs::path(folder_) / "requests.jsonl", std::ios::app | std::ios::binary);
    if (!index_) throw std::runtime_error("cannot write to the record folder " + folder_);
}

long Recorder::add(const std::string& service, const std::string& operation,
                   const std::string& user, std::string body) {
    RequestRecord r;
    {
        std::lock_guard lock(mutex_);
        r.seq = next_++;
    }
    r.time = utcNow();
    r.service = service;
    r.operation = operation;
    r.user = user;
    r.bytes = body.size();
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%06ld", r.seq);
    r.file = std::string(prefix) + "-" + safeName(service) + "-" + safeName(operation) + ".xml";

    if (!folder_.empty()) {  // written outside the lock: large requests do not hold up others
        std::ofstream out(fs::path(folder_) / r.file, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (!out) std::fprintf(stderr, "veltrano-sim: cannot write %s\n", r.file.c_str());
    }
    std::lock_guard lock(mutex_);
    if (folder_.empty()) {
        bodyBytes_ += body.size();
        bodies_[r.seq] = std::move(body);
        while (bodyBytes_ > memoryLimit_ && bodies_.size() > 1) {
            bodyBytes_ -= bodies_.begin()->second.size();
            bodies_.erase(bodies_.begin());
        }
    }
    const long seq = r.seq;
    records_.emplace(seq, std::move(r));
    return seq;
}

void Recorder::finish(long seq, const std::string& outcome, const std::string& problem) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(seq);
    if (it == records_.end()) return;
    it->second.outcome = outcome;
    it->second.problem = problem;
    if (index_.is_open()) {
        index_ << it->second.toJson().dump() << '\n';
        index_.flush();
    }
}

std::vector<RequestRecord> Recorder::list() const {
    std::lock_guard lock(mutex_);
    std::vector<RequestRecord> out;
    out.reserve(records_.size());
    for (const auto& [seq, r] : records_) out.push_back(r);
    return out;
}

std::optional<std::string> Recorder::body(long seq) const {
    std::string file;
    {
        std::lock_guard lock(mutex_);
        if (folder_.empty()) {
            auto it = bodies_.find(seq);
            if (it == bodies_.end()) return std::nullopt;
            return it->second;
        }
        auto it = records_.find(seq);
        if (it == records_.end()) return std::nullopt;
        file = it->second.file;
    }
    std::ifstream in(fs::path(folder_) / file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vel::sim
