// Message objects (assigning and reading by element name) and the XML Schema value forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "soap/errors.h"
#include "soap/message.h"
#include "soap/xsd_values.h"
#include "soap_fixtures.h"

using namespace vel::soap;
using namespace vel::soap::test;

namespace {

// Each value must format without an exponent and parse back to exactly the same double. For
// example, 1e21 becomes 22 digits, and 0.1 gives its shortest form rather than every binary digit.
TEST(XsdValues, DecimalsAreWrittenWithoutExponent) {
    const std::pair<double, const char*> cases[] = {
        {2, "2"},          {1.5, "1.5"},         {-0.25, "-0.25"},
        {0.1, "0.1"},      {1e-7, "0.0000001"},  {1e21, "1000000000000000000000"},
        {123456789.125, "123456789.125"},        {1234567.1, "1234567.1"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatDecimal(value), text) << value;
        EXPECT_EQ(parseDecimal(formatDecimal(value)), value) << text;
    }
    // NaN and infinity have no decimal form, so formatting them throws invalid_argument.
    EXPECT_THROW(formatDecimal(std::nan("")), std::invalid_argument);
    EXPECT_THROW(formatDecimal(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

// Surrounding whitespace, a leading sign, a missing integer or fraction part and leading zeros are
// accepted. Exponents, commas, NaN/INF, hex and text without digits give no value, even where
// strtod would read them.
TEST(XsdValues, DecimalReading) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"12.50", 12.5}, {" 7 \n", 7.0}, {"+.5", 0.5}, {"-3.", -3.0}, {"007", 7.0},
        {"0", 0.0},      {"", std::nullopt}, {"1e5", std::nullopt}, {"1,5", std::nullopt},
        {".", std::nullopt}, {"-", std::nullopt}, {"1.2.3", std::nullopt}, {"abc", std::nullopt},
        {"NaN", std::nullopt}, {"INF", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parseDecimal(text), value) << '"' << text << '"';
}

TEST(XsdValues, DateTimes) {
    // The year is padded to four digits, as year 1 shows.
    EXPECT_EQ(formatDateTime({2026, 1, 31, 14, 5, 0}), "2026-01-31T14:05:00");
    EXPECT_EQ(formatDateTime({1, 1, 1, 0, 0, 0}), "0001-01-01T00:00:00");
    EXPECT_EQ(formatDateTime({2024, 2, 29, 23, 59, 59}), "2024-02-29T23:59:59");
    // Feb 29 of the non-leap 2025, month 13, hour 24 and year 0 are each refused instead of being
    // written out.
    for (DateTime bad : {DateTime{2025, 2, 29}, DateTime{2026, 13, 1}, DateTime{2026, 1, 1, 24},
                         DateTime{0, 1, 1}})
        EXPECT_THROW(formatDateTime(bad), std::invalid_argument) << bad.year << "-" << bad.month;

    // Plain parsing drops fractional seconds and ignores any zone: "-03:00" still reads 14:05. A
    // date alone means midnight, while a space separator, missing seconds or an offset without
    // minutes gives no value.
    const std::pair<const char*, std::optional<DateTime>> cases[] = {
        {"2026-01-31T14:05:00", DateTime{2026, 1, 31, 14, 5, 0}},
        {"2026-01-31T14:05:00.123", DateTime{2026, 1, 31, 14, 5, 0}},
        {"2026-01-31T14:05:00Z", DateTime{2026, 1, 31, 14, 5, 0}},
        {"2026-01-31T14:05:00.5-03:00", DateTime{2026, 1, 31, 14, 5, 0}},
        {" 2026-01-31T14:05:00 ", DateTime{2026, 1, 31, 14, 5, 0}},
        {"2026-01-31", DateTime{2026, 1, 31, 0, 0, 0}},
        {"2026-01-31 14:05:00", std::nullopt},
        {"2026-02-30T00:00:00", std::nullopt},
        {"2026-01-31T14:05", std::nullopt},
        {"2026-01-31T14:05:00+3", std::nullopt},
        {"31/01/2026", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parseDateTime(text), value) << text;
}

// parseUtcDateTime subtracts the offset, carrying over days, months and years. For example, 22:00
// at -03:00 gives 01:00 on the next day, and 23:30:15.5 at -00:45 gives 00:15:15 on 2027-01-01,
// with the fraction dropped.
TEST(XsdValues, UtcDateTimesApplyTheOffset) {
    const std::pair<const char*, std::optional<DateTime>> cases[] = {
        // Late evening west of Greenwich is the next day in UTC, across month and year ends.
        {"2024-05-10T22:00:00-03:00", DateTime{2024, 5, 11, 1, 0, 0}},
        {"2024-05-10T20:59:59-03:00", DateTime{2024, 5, 10, 23, 59, 59}},
        {"2026-12-31T23:30:15.5-00:45", DateTime{2027, 1, 1, 0, 15, 15}},
        {"2024-02-28T21:00:00-03:00", DateTime{2024, 2, 29, 0, 0, 0}},
        // Early morning east of it is the day before.
        {"2026-03-01T01:30:00+05:30", DateTime{2026, 2, 28, 20, 0, 0}},
        {"2026-01-01T00:00:00+14:00", DateTime{2025, 12, 31, 10, 0, 0}},
        // UTC itself, and a value without a time zone, read as written.
        {"2024-05-10T22:00:00Z", DateTime{2024, 5, 10, 22, 0, 0}},
        {"2024-05-10T22:00:00+00:00", DateTime{2024, 5, 10, 22, 0, 0}},
        {"2024-05-10T22:00:00", DateTime{2024, 5, 10, 22, 0, 0}},
        {"2024-05-10", DateTime{2024, 5, 10, 0, 0, 0}},
        // Shifted out of the years a date can have, or not a date-time at all.
        {"9999-12-31T23:00:00-03:00", std::nullopt},
        {"0001-01-01T01:00:00+03:00", std::nullopt},
        {"2024-05-10T22:00:00-3:00", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parseUtcDateTime(text), value) << text;
}

TEST(MessageModel, ReadsBackWhatWasAssignedAndTellsAbsentFromZero) {
    Message m(kItem);
    // An empty text still counts as assigned, and a decimal 0 reads back both as 0.0 and as the
    // text "0".
    m.set("code", "").setDecimal("weight", 0.0);
    EXPECT_TRUE(m.has("code"));
    EXPECT_EQ(m.text("code"), "");
    EXPECT_EQ(m.decimal("weight"), 0.0);
    EXPECT_EQ(m.text("weight"), "0");

    EXPECT_FALSE(m.has("note"));
    EXPECT_EQ(m.text("note"), "") << "absent text reads as empty";
    EXPECT_EQ(m.dateTime("when"), std::nullopt) << "absent date-time is no value";
    m.setEmpty("when");
    EXPECT_EQ(m.dateTime("when"), std::nullopt) << "empty date-time is no value";
    // Setting a decimal from an empty string stores an empty value, and reading it gives nullopt
    // rather than 0.
    m.setDecimal("weight", "");
    EXPECT_EQ(m.decimal("weight"), std::nullopt) << "empty decimal is no value, not zero";
    EXPECT_EQ(m.child("extra"), nullptr);
    EXPECT_TRUE(m.children("parts").empty());

    m.add("descr", kDescr).set("lang", "pt");
    m.add("descr", Message::nil(kDescr));
    // child(name, type) creates the single child on first use and returns the same one afterwards.
    // child(name) alone only looks it up, giving nullptr when absent.
    m.child("extra", kDescr).set("text", "x");
    m.child("extra", kDescr).set("lang", "y");  // the same child, not a second one
    // The nil entry is stored but skipped by children(), so only the one real description is
    // counted.
    ASSERT_EQ(m.children("descr").size(), 1u) << "nil entries are left out when reading";
    EXPECT_EQ(m.children("descr")[0]->text("lang"), "pt");
    ASSERT_NE(m.child("extra"), nullptr);
    EXPECT_EQ(m.child("extra")->text("text"), "x");
    EXPECT_EQ(m.child("extra")->text("lang"), "y");

    Message copy = m;  // deep: changing the copy leaves the original alone
    copy.child("extra", kDescr).set("text", "changed");
    EXPECT_EQ(m.child("extra")->text("text"), "x");
}

// Each case breaks a rule of the element table: an unknown name, the wrong value kind, a simple
// element used as complex or the reverse, single versus repeated, or nil where not nillable.
TEST(MessageModel, ProgrammingErrorsAreLogicErrors) {
    const std::pair<const char*, std::function<void(Message&)>> cases[] = {
        {"unknown element", [](Message& m) { m.set("colour", "red"); }},
        {"text into a decimal", [](Message& m) { m.set("weight", "1"); }},
        {"decimal into a text", [](Message& m) { m.setDecimal("code", 1.0); }},
        {"date-time into a decimal", [](Message& m) { m.setDateTime("weight", {2026, 1, 1}); }},
        {"empty value into a complex element", [](Message& m) { m.setEmpty("extra"); }},
        {"child of a text element", [](Message& m) { m.child("code", kDescr); }},
        {"child of the wrong type", [](Message& m) { m.add("descr", kPart); }},
        {"single child of a repeated element", [](Message& m) { m.child("descr", kDescr); }},
        {"nil into an element that is not nillable", [](Message& m) { m.addNil("parts"); }},
        {"nil message into an element that is not nillable",
         [](Message& m) { m.add("parts", Message::nil(kPart)); }},
        {"reading an unknown element", [](Message& m) { (void)m.text("colour"); }},
        {"reading a text as decimal", [](Message& m) { (void)m.decimal("code"); }},
        {"reading children of a text", [](Message& m) { (void)m.children("code"); }},
    };
    for (const auto& [what, action] : cases) {
        Message m(kItem);
        EXPECT_THROW(action(m), std::logic_error) << what;
        // Every refused call must leave the message empty, so all checks happen before anything is
        // stored.
        EXPECT_TRUE(m.empty()) << what << ": nothing assigned by a refused call";
    }
}

// The error text must name both the element and the rejected text, here "weight" and "12,5".
TEST(MessageModel, BadValuesAreRefusedWithTheElementNamed) {
    Message m(kItem);
    try {
        m.setDecimal("weight", "12,5");
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("weight"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("12,5"), std::string::npos) << e.what();
    }
    EXPECT_THROW(m.setDecimal("weight", std::nan("")), std::invalid_argument);
    EXPECT_THROW(m.setDateTime("when", {2026, 2, 30}), std::invalid_argument);
    // None of the refused values, whether a text, NaN or Feb 30, were stored.
    EXPECT_TRUE(m.empty());
}

TEST(MessageModel, LargeTablesFindEveryElement) {
    // Tables past the linear-search size go through the hash index; two tables built one after
    // the other at the same address must not confuse it.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> names;
        // The second round uses e0, e2, …, e478, so an index left over from the first table would
        // map names to the wrong slots.
        for (int i = 0; i < 240; ++i) names.push_back("e" + std::to_string(i * (round + 1)));
        auto type = std::make_unique<MessageType>();
        type->name = "big";
        for (const auto& n : names) type->elements.push_back({n});
        Message m(*type);
        // Assigned in reverse, yet entries() must start with element 0: entries are kept in table
        // order, not in the order assigned.
        for (int i = 239; i >= 0; --i) m.set(names[i], names[i]);
        for (int i = 0; i < 240; ++i) ASSERT_EQ(m.text(names[i]), names[i]);
        ASSERT_EQ(m.entries().front().element, 0u);
        // e1000 is in neither round's table, so the lookup must fail even on the index path.
        EXPECT_THROW(m.set("e1000", ""), std::logic_error);
    }
}

TEST(MessageModel, ReplacedTextsReadBackExactlyThroughEveryView) {
    // Texts of every length, replaced by shorter and longer ones in random order, so that the
    // message's storage is outgrown and rebuilt many times along the way.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("t" + std::to_string(i));
    MessageType type{"wide", {}};
    for (const auto& n : names) type.elements.push_back({n});
    type.elements.push_back({"d1", ElementKind::Decimal});
    type.elements.push_back({"d2", ElementKind::Decimal});

    Message m(type);
    std::map<std::uint32_t, std::string> expected;
    // A fixed seed of 7 makes the sequence of replacements the same on every run.
    std::mt19937 random(7);
    m.set("t3", "first");
    const std::string& held = m.text("t3");
    for (int round = 0; round < 3000; ++round) {
        const auto i = static_cast<std::uint32_t>(random() % names.size());
        // One time in four a length up to 599 is drawn, otherwise up to 11, mixing short texts
        // with long ones that force the storage to grow.
        const std::size_t length = random() % 4 == 0 ? random() % 600 : random() % 12;
        std::string value(length, static_cast<char>('a' + round % 26));
        if (length > 2) value[1] = '\0';  // texts are byte strings, not C strings
        m.set(names[i], value);
        expected[i] = value;
    }
    // One entry per distinct name assigned; a replacement never adds a second entry for the same
    // element.
    ASSERT_EQ(m.entries().size(), expected.size());
    auto want = expected.begin();
    // std::map orders the expected values by element index, which is the order entries() must
    // follow.
    for (const auto& e : m.entries()) {  // table order, whatever the order assigned
        ASSERT_EQ(e.element, want->first);
        ASSERT_EQ(e.child, Message::kNoChild);
        ASSERT_EQ(std::string(e.text), want->second) << names[e.element];
        ASSERT_EQ(m.text(names[e.element]), want->second) << names[e.element];
        ++want;
    }
    // held was taken before all the growth, yet must still refer to the same string and show its
    // latest value.
    EXPECT_EQ(&held, &m.text("t3")) << "a text read earlier stays where it was, updated";
    EXPECT_EQ(held, expected.at(3));

    // A value taken from the message itself, while the storage is outgrown.
    for (int n = 1; n < 200; ++n) {
        // The d2 text grows by one digit each round, for example "77.5" when n is 2, so the
        // storage keeps being outgrown.
        m.setDecimal("d2", std::string(static_cast<std::size_t>(n), '7') + ".5");
        std::string_view inside;
        for (const auto& e : m.entries())
            if (type.elements[e.element].name == "d2") inside = e.text;
        // inside points into the message's own storage. Setting d1 from it must still copy the
        // right text even if this assignment makes the storage grow.
        m.setDecimal("d1", inside);
        ASSERT_EQ(m.text("d1"), m.text("d2")) << n;
    }
}

TEST(MessageModel, CopiesAndMovesCarryTheWholeTree) {
    Message m(kItem);
    m.set("code", std::string(100, 'c')).setDecimal("weight", 2.5);
    m.add("descr", kDescr).set("lang", "pt").set("text", "descrição longa o bastante");
    m.add("parts", kPart).setDecimal("n", 1.0);
    m.add("parts", kPart).set("name", "segunda");

    std::vector<Message> list;
    list.push_back(m);
    const std::string& held = list[0].text("code");
    // Each emplace_back may reallocate and move list[0]. An unchanged address shows that moving a
    // message keeps its text where it was.
    for (int i = 0; i < 100; ++i) list.emplace_back(kItem);  // the first one moves each time
    EXPECT_EQ(&held, &list[0].text("code"));

    Message moved = std::move(list[0]);
    // A moved-from message is left empty but usable, as the next line fills it again.
    EXPECT_TRUE(list[0].empty());
    list[0].set("code", "reused");  // a message moved from can be filled again
    EXPECT_EQ(list[0].text("code"), "reused");

    for (const Message* x : {&m, &moved}) {
        EXPECT_EQ(x->text("code"), std::string(100, 'c'));
        EXPECT_EQ(x->decimal("weight"), 2.5);
        ASSERT_EQ(x->children("descr").size(), 1u);
        EXPECT_EQ(x->children("descr")[0]->text("text"), "descrição longa o bastante");
        ASSERT_EQ(x->children("parts").size(), 2u);
        EXPECT_EQ(x->children("parts")[1]->text("name"), "segunda");
    }
    Message assigned(kDescr);
    // Assignment takes the source's type along with its values, so assigned, built as kDescr, ends
    // up as kItem. Changing moved afterwards must not reach it.
    assigned = moved;
    moved.set("code", "changed");
    EXPECT_EQ(assigned.text("code"), std::string(100, 'c'));
    EXPECT_EQ(&assigned.type(), &kItem);
}

}  // namespace
