/*
 * Runs apply::ClassifyApplyAnswer over a table of platform answers, each against its own in-memory
 * toolkit holding one row whose result cell starts as "old", and checks the returned end flag, the
 * cell afterwards and any message box. A cell still reading "old" means the answer left it
 * untouched. A second test reads the cell from inside the message-box hook, so it sees the order
 * of the two writes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apply/Apply.h"
#include "collect/Listing.h"
#include "support/MemoryToolkit.h"

namespace {

using testing_support::MemoryToolkit;

struct Case {
    const char* name;
    std::string answer;
    // Only the result column is set, so any other text here proves a write.
    std::string cell; // column 2 afterwards; the row starts with "old"
    std::string box;  // "" for none
    // True where the answer stops the whole run; each such case here also opens a box.
    bool ends;
};

TEST(ClassifyApplyAnswer, OutcomeTable) {
    // The table fixes precedence: the address wins over the daily limit, which wins over
    // unsubmitted reports, and marker matching ignores case.
    const std::vector<Case> cases = {
        {"success", R"(jsonp819({"isSuccess":true}))", "申请成功", "", false},
        {"success in capitals", R"({"ISSUCCESS":TRUE})", "申请成功", "", false},
        {"missing address keeps the cell", R"({"isSuccess":false,"msg":"请填写省份"})", "old", "该账号未设置收货地址",
         true},
        {"address wins over the daily limit", R"({"isSuccess":false,"msg":"省份 您今天申请的次数已经达到上限"})", "old",
         "该账号未设置收货地址", true},
        {"daily limit", R"({"isSuccess":false,"msg":"您今天申请的次数已经达到上限"})", "达到上限",
         "该账号今日已达申请上限", true},
        {"daily limit wins over the unsubmitted reports",
         R"({"isSuccess":false,"msg":"您有未及时提交的试用报告 您今天申请的次数已经达到上限"})", "达到上限",
         "该账号今日已达申请上限", true},
        {"unsubmitted report", R"({"IsSuccess":False,"msg":"您有未及时提交的试用报告"})", "申请失败",
         "您有未及时提交的试用报告,暂时不能申请试用品!", true},
        {"already applied", R"({"isSuccess":false,"msg":"您已经申请过该试用品"})", "重复申请", "", false},
        {"other refusal", R"({"isSuccess":false,"msg":"活动未开始"})", "申请失败", "", false},
        {"both markers: the second step decides", R"({"isSuccess":true} {"isSuccess":false})", "申请失败", "", false},
        {"no marker leaves the cell", "<html>error</html>", "old", "", false},
        {"failed request", "", "old", "", false},
    };
    for (const auto& c : cases) {
        // A fresh toolkit per case keeps one case's boxes out of the next case's message count.
        MemoryToolkit toolkit;
        MemoryToolkit::Row row;
        row.cells[collect::kColResult] = "old";
        toolkit.AddRow(collect::kItemList, row);

        const bool ends = apply::ClassifyApplyAnswer(toolkit, 0, c.answer);

        EXPECT_EQ(ends, c.ends) << c.name;
        EXPECT_EQ(toolkit.CellText(collect::kItemList, 0, collect::kColResult), c.cell) << c.name;
        const auto messages = toolkit.Messages();
        if (c.box.empty()) {
            EXPECT_TRUE(messages.empty()) << c.name;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(messages[0].text, c.box) << c.name;
            EXPECT_EQ(messages[0].title, "信息：") << c.name;
        }
    }
}

TEST(ClassifyApplyAnswer, CellIsWrittenBeforeTheBox) {
    MemoryToolkit toolkit;
    toolkit.AddRow(collect::kItemList, {});
    std::string cellWhenBoxShown;
    // The hook runs while the box is shown, so it captures the cell as it was at that moment.
    toolkit.SetMessageBoxHook([&](const std::string&, const std::string&) {
        cellWhenBoxShown = toolkit.CellText(collect::kItemList, 0, collect::kColResult);
    });

    apply::ClassifyApplyAnswer(toolkit, 0, R"({"isSuccess":false,"msg":"您今天申请的次数已经达到上限"})");

    EXPECT_EQ(cellWhenBoxShown, "达到上限");
}

} // namespace
