// The command-line parser, the pattern-list reader and the result records, called directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/options.h"
#include "driver/records.h"

using namespace approxbench;

namespace {

bool Parse(std::vector<std::string> args, Options& o, std::string& error) {
    args.insert(args.begin(), "approxbench");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ParseOptions(static_cast<int>(args.size()), argv.data(), o, error);
}

}  // namespace

TEST(ParseOptionsTest, ReadsEveryOptionAndTheOperands) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"-k", "3", "-s", "-1", "-e", "5", "-p", "2", "-a", "27", "-r", "-2", "-i",
                       "4", "--results", "x.csv", "--repeat-min-ms", "20", "--repeat-mode",
                       "back-to-back", "--cost-model", "statistic", "--cut-off", "exact", "pat", "t.txt"},
                      o, error))
        << error;
    EXPECT_EQ(o.k, 3);
    EXPECT_EQ(o.silent, -1);
    EXPECT_EQ(o.exec, 5);
    EXPECT_TRUE(o.execGiven);
    EXPECT_EQ(o.prep, 2);
    EXPECT_EQ(o.code, 27);
    EXPECT_EQ(o.r, -2);
    EXPECT_EQ(o.index, 4);
    EXPECT_EQ(o.results, "x.csv");
    EXPECT_EQ(o.repeatMinMs, 20);
    EXPECT_TRUE(o.statisticModel);
    EXPECT_EQ(o.cutOff, "exact");
    EXPECT_TRUE(o.backToBack);
    EXPECT_EQ(o.operands, 2);
    EXPECT_EQ(o.firstOperand, 25);

    // Parsing again starts afresh: defaults, and getopt's position reset.
    ASSERT_TRUE(Parse({"--", "-x", "t.txt"}, o, error));
    EXPECT_EQ(o.k, 1);
    EXPECT_FALSE(o.execGiven);
    EXPECT_FALSE(o.statisticModel);
    EXPECT_EQ(o.cutOff, "");
    EXPECT_EQ(o.results, "");
    EXPECT_FALSE(o.backToBack);  // rounds
    EXPECT_EQ(o.operands, 2);
    EXPECT_EQ(o.firstOperand, 2);
    ASSERT_TRUE(Parse({"--repeat-mode", "rounds", "t.txt"}, o, error));
    EXPECT_FALSE(o.backToBack);

    ASSERT_TRUE(Parse({"--version"}, o, error));
    EXPECT_TRUE(o.version);
    EXPECT_EQ(o.operands, 0);
    for (const char* help : {"-h", "--help"}) {
        ASSERT_TRUE(Parse({help}, o, error));
        EXPECT_TRUE(o.help);
    }
    ASSERT_TRUE(Parse({"--list-codes"}, o, error));
    EXPECT_TRUE(o.listCodes);
}

TEST(ParseOptionsTest, ErrorsNameTheOptionAndTheValue) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "missing operand: the text file (after the options, and after the pattern when one "
             "is given)"},
        {{"-k", "1"}, "missing operand: the text file (after the options, and after the "
                      "pattern when one is given)"},
        {{"a", "b", "c"}, "too many operands (3): a pattern string and a text file at most; "
                          "options come before them"},
        {{"-k", "2x", "t"}, "-k: invalid value '2x' (a whole number from 0 to 2147483647)"},
        {{"-e", "0", "t"}, "-e: invalid value '0' (a whole number from 1 to 2147483647)"},
        {{"-a", "", "t"}, "-a: invalid value '' (a whole number of 32 bits)"},
        {{"-a", "50", "t"},
         "-a: no algorithm code '50' (the codes are 0-41, 47-49; --list-codes describes them)"},
        {{"-a", "-1", "t"},
         "-a: no algorithm code '-1' (the codes are 0-41, 47-49; --list-codes describes them)"},
        {{"--repeat-mode", "cold", "t"},
         "--repeat-mode: invalid value 'cold' (rounds or back-to-back)"},
        {{"-r", "2147483648", "t"}, "-r: invalid value '2147483648' (a whole number of 32 bits)"},
        {{"--repeat-min-ms", "x", "t"},
         "--repeat-min-ms: invalid value 'x' (a whole number from 0 to 3600000)"},
        {{"-q", "t"}, "invalid option -- 'q'"},
        {{"-k"}, "option requires an argument -- 'k'"},
        {{"--repeat-min-ms"}, "option '--repeat-min-ms' requires an argument"},
        {{"--cost-model"}, "option '--cost-model' requires an argument"},
        {{"--cost-model", "Statistic", "t"},
         "--cost-model: 'Statistic' is not a model (calibrated or statistic)"},
        {{"--cost-model", "", "t"}, "--cost-model: '' is not a model (calibrated or statistic)"},
        {{"--cut-off", "ukkonen", "t"}, "--cut-off: invalid value 'ukkonen' (exact or bounds)"},
        {{"--results", "x.json", "t"},
         "--results: 'x.json' must end in .jsonl (JSON Lines) or .csv, or be - (standard output)"},
        {{"--results", ".csv", "t"},
         "--results: '.csv' must end in .jsonl (JSON Lines) or .csv, or be - (standard output)"},
    };
    for (const auto& c : cases) {
        Options o;
        std::string error = "unset";
        EXPECT_FALSE(Parse(c.args, o, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(ParseNumberTest, WholeDecimalNumbersOnly) {
    std::int32_t v = 7;
    EXPECT_TRUE(ParseNumber("-2147483648", INT32_MIN, INT32_MAX, v));
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_TRUE(ParseNumber("007", 0, 10, v));
    EXPECT_EQ(v, 7);
    for (const char* bad : {"", "-", "+1", " 1", "1 ", "1e3", "2147483648", "-2147483649",
                            "11111111111111111111111111"})
        EXPECT_FALSE(ParseNumber(bad, INT32_MIN, INT32_MAX, v)) << bad;
    EXPECT_FALSE(ParseNumber("11", 0, 10, v));
    EXPECT_FALSE(ParseNumber("-1", 0, 10, v));
}

TEST(MakePatternListTest, LinesBecomeTheListOfThePatterns) {
    const struct {
        std::string bytes, list;
    } cases[] = {
        {"", std::string("\0", 1)},
        {"abc", std::string("abc\0\0", 5)},
        {"abc\nde\n", std::string("abc\0de\0\0", 8)},
        {"abc\r\nde\r\n", std::string("abc\0de\0\0", 8)},
        {"abc\nde\r", std::string("abc\0de\0\0", 8)},
        {"a\rb\n", std::string("a\rb\0\0", 5)},
        {"ab\r\r\n", std::string("ab\r\0\0", 5)},
        {"abc\n\nde\n", std::string("abc\0\0", 5)},
        {"abc\n\r\nde\n", std::string("abc\0\0", 5)},
        {"\nabc\n", std::string("\0", 1)},
        {std::string("abc\n\nd\0e\n", 9), std::string("abc\0\0", 5)},
        {"\xff\x80\n", std::string("\xff\x80\0\0", 4)},
    };
    for (const auto& c : cases) {
        std::string list, error;
        EXPECT_TRUE(MakePatternList(c.bytes.data(), c.bytes.size(), list, error)) << error;
        EXPECT_EQ(list, c.list) << c.bytes;
    }
    std::string list, error;
    const std::string nul("ab\ncd\n\0x\n", 9);
    EXPECT_FALSE(MakePatternList(nul.data(), nul.size(), list, error));
    EXPECT_EQ(error, "pattern 3 holds a NUL byte (a pattern is one line of non-NUL bytes)");
}

TEST(RecordsTest, Sha256OfKnownInputs) {
    auto hex = [](const std::string& s) {
        return Sha256Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits in the first padding block.
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(RecordsTest, NearestRankQuantiles) {
    const std::vector<std::int64_t> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(NearestRank(ten, 0.1), 1);
    EXPECT_EQ(NearestRank(ten, 0.5), 5);
    EXPECT_EQ(NearestRank(ten, 0.9), 9);
    EXPECT_EQ(NearestRank({42}, 0.1), 42);
    EXPECT_EQ(NearestRank({42}, 0.9), 42);
    EXPECT_EQ(NearestRank({1, 2, 3}, 0.5), 2);
}

TEST(RecordsTest, CsvAndJsonCarryTheSameValues) {
    ResultRecord r;
    r.version = "1.0.0";
    r.commit = "abc1234";
    r.host = "h";
    r.cpu = "A \"quoted\", model";
    r.textPath = "dir,with\"comma/t.txt";
    r.code = 15;
    r.method = "suffixtree-bitvector-partitioned";
    r.np = 3;
    r.searchNs = {30, 10, 20};
    r.reps = {1, 2, 4};
    r.checked = 12;
    const std::string csv = CsvRecord(r), json = JsonRecord(r);
    EXPECT_EQ(csv.rfind("1.0.0,abc1234,h,\"A \"\"quoted\"\", model\",,\"dir,with\"\"comma/t.txt\",0,0,,15,", 0), 0u)
        << csv;
    for (const char* piece :
         {"\"cpu\":\"A \\\"quoted\\\", model\"", "\"reps_min\":1,\"reps_max\":4",
          "\"search_ns_sum\":60,\"search_ns_min\":10,\"search_ns_p10\":10,"
          "\"search_ns_median\":20,\"search_ns_p90\":30,\"search_ns_max\":30",
          "\"nodes_visited\":null,\"checked\":12", "\"search_ns\":[30,10,20],\"reps\":[1,2,4]}\n"})
        EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
    EXPECT_NE(csv.find(",60,10,10,20,30,30,0,,12,"), std::string::npos) << csv;
    EXPECT_EQ(CsvHeader().substr(0, 30), "version,commit,host,cpu,date,t");

    // No pattern: no quantiles and no repetition counts.
    ResultRecord empty;
    EXPECT_NE(JsonRecord(empty).find("\"reps_min\":null,\"reps_max\":null"), std::string::npos);
    EXPECT_NE(JsonRecord(empty).find("\"search_ns_sum\":0,\"search_ns_min\":null"),
              std::string::npos);
}

// An allocation that cannot be met ends the run with the program's own message (under the
// sanitizers too: their tests run with allocator_may_return_null=1).
TEST(OutOfMemoryDeathTest, EndsTheRunWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(xmalloc(std::size_t{1} << 60), testing::ExitedWithCode(1),
                "approxbench: out of memory");
}
