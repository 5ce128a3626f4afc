// The recorder without a record folder: every text comes back byte for byte, also when many
// requests are recorded at once, and past its limit the oldest texts are dropped while their
// index entries stay.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "recorder.h"

using vel::sim::Recorder;

namespace {

// A text of `size` bytes that differs with `seed` at every position, NUL bytes included.
std::string bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return out;
}

TEST(Recorder, KeepsEveryTextExactlyAndDropsTheOldestPastItsLimit) {
    Recorder recorder("", 100);
    const std::string texts[] = {bytes(40, 1), std::string("<a>\0</a>ç", 10), bytes(40, 2), "", bytes(40, 3)};
    for (const auto& t : texts) recorder.add("PrcProdutoWSImpl", "processaInterface", "", t);

    // 130 bytes were added: the first text went to keep the rest within 100 bytes.
    EXPECT_FALSE(recorder.body(1).has_value());
    for (long seq = 2; seq <= 5; ++seq) {
        SCOPED_TRACE(seq);
        const auto body = recorder.body(seq);
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(*body, texts[seq - 1]);
    }
    EXPECT_FALSE(recorder.body(6).has_value());
    const auto records = recorder.list();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].bytes, 40u);  // the entry of a dropped text stays
    EXPECT_EQ(records[1].bytes, 10u);
}

TEST(Recorder, TextsRecordedAtOnceFromManyThreadsComeBackEachAsItWas) {
    Recorder recorder("");
    constexpr int kThreads = 8, kEach = 20;
    std::vector<std::vector<std::pair<long, std::string>>> added(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Sizes from a few bytes to about 300 KB, so that writes overlap in the file.
                std::string text = bytes(static_cast<std::size_t>(7 + (t * kEach + i) * 1913 % 300000),
                                         static_cast<unsigned>(t * 1000 + i));
                const long seq = recorder.add("S", "op", "", text);
                added[t].emplace_back(seq, std::move(text));
            }
        });
    for (auto& th : threads) th.join();
    for (const auto& list : added)
        for (const auto& [seq, text] : list) {
            const auto body = recorder.body(seq);
            ASSERT_TRUE(body.has_value()) << seq;
            ASSERT_EQ(body->size(), text.size()) << seq;
            EXPECT_TRUE(*body == text) << "request " << seq << " came back altered";
        }
}

}  // namespace
