#include "history/Csv.h"

#include <gtest/gtest.h>

#include <sstream>

#include "history/HistoryTesting.h"

namespace {

using history_testing::U8;

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain 1.5", "plain 1.5"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line\r\nbreak", "\"line\r\nbreak\""},
        {"lf\nonly", "\"lf\nonly\""},
        {U8(u8"面膜，补水"), U8(u8"面膜，补水")}, // a full-width comma is no separator
    };
    for (const auto& c : cases) {
        EXPECT_EQ(history::CsvField(c.in), c.out) << c.in;
    }
}

TEST(CsvTest, FileIsUtf8WithBomOneHeaderAndCrLfLines) {
    std::ostringstream out;
    history::CsvWriter csv(out, {"标题", "结果"});
    csv.Row({"面膜,\"补水\"", "申请成功"});
    csv.Row({"两行\r\n标题", ""});
    EXPECT_TRUE(csv.Good());
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF" + U8(u8"标题,结果\r\n\"面膜,\"\"补水\"\"\",申请成功\r\n\"两行\r\n标题\",\r\n"));
}

} // namespace
