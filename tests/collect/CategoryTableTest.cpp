/*
 * Checks the fixed category table that the window's category boxes come from. It has 111 entries
 * numbered 1 to 111 in table order, grouped by page 1 to 9, and each page is led by a "选择全部" entry
 * at (7, 30) that governs the page's other boxes. kPages holds the box names as the window's pages
 * hold them, and the governed sets are checked against it. Spot checks pin single ids, captions
 * and positions, repeated captions must keep distinct ids, and pages outside 1 to 9 throw
 * std::out_of_range.
 */
#include "collect/CategoryTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using collect::CategoryEntry;
using collect::CategoryTable;
using collect::GovernedEntries;
using collect::SelectAllEntry;

// One page's expected select-all box and the boxes it unticks and disables.
struct PageBoxes {
    int page;
    std::string selectAll;
    std::vector<std::string> governed;
};

// The boxes each page's "选择全部" box unticks and disables, as the window's pages hold them.
const std::vector<PageBoxes> kPages = {
    {1, "选择框_美容_全部",
     {"选择框_美容_面部精华", "选择框_美容_眼部护理", "选择框_美容_面膜", "选择框_美容_洁面", "选择框_美容_精油芳疗", "选择框_美容_面部护理", "选择框_美容_防晒", "选择框_美容_卸妆", "选择框_美容_身体护理", "选择框_美容_男士护理", "选择框_美容_化妆水", "选择框_美容_乳液面霜", "选择框_美容_手部保养"}},
    {2, "选择框_服装_全部",
     {"选择框_服装_女鞋", "选择框_服装_配件", "选择框_服装_饰品首饰", "选择框_服装_包包", "选择框_服装_其他", "选择框_服装_家居服", "选择框_服装_男装", "选择框_服装_女装", "选择框_服装_流行手表", "选择框_服装_男鞋"}},
    {3, "选择框_美食_全部",
     {"选择框_美食_肉类即食", "选择框_美食_茶", "选择框_美食_饼干糕点", "选择框_美食_巧克力", "选择框_美食_酒水饮料", "选择框_美食_蜜饯", "选择框_美食_生鲜蔬果", "选择框_美食_咖啡冲饮", "选择框_美食_粮油米面", "选择框_美食_糖果布丁", "选择框_美食_保健食品", "选择框_美食_坚果炒货", "选择框_美食_其他"}},
    {4, "选择框_手机_全部",
     {"选择框_手机_摄像机", "选择框_手机_其他", "选择框_手机_数码摄像", "选择框_手机_游戏", "选择框_手机_U盘", "选择框_手机_相机附件", "选择框_手机_数码相机", "选择框_手机_iPod", "选择框_手机_电脑", "选择框_手机_鼠标键盘", "选择框_手机_导航仪", "选择框_手机_手机", "选择框_手机_摄像头"}},
    {5, "选择框_彩妆_全部",
     {"选择框_彩妆_BB霜", "选择框_彩妆_化妆工具", "选择框_彩妆_香水", "选择框_彩妆_唇彩唇蜜", "选择框_彩妆_粉饼", "选择框_彩妆_隔离霜乳", "选择框_彩妆_眼影", "选择框_彩妆_眼线笔液", "选择框_彩妆_睫毛膏", "选择框_彩妆_粉底液膏", "选择框_彩妆_指甲油", "选择框_彩妆_其它", "选择框_彩妆_美发护发"}},
    {6, "选择框_家居_全部",
     {"选择框_家居_伞雨具", "选择框_家居_其它杂货", "选择框_家居_家纺家饰", "选择框_家居_建材五金", "选择框_家居_床上用品", "选择框_家居_靠垫抱枕", "选择框_家居_日化用品", "选择框_家居_毛巾浴巾", "选择框_家居_家装主材", "选择框_家居_保暖用品", "选择框_家居_厨房餐饮", "选择框_家居_竹炭用品", "选择框_家居_收纳用品", "选择框_家居_家具", "选择框_家居_卫浴用品"}},
    {7, "选择框_电器_全部",
     {"选择框_电器_餐具厨具", "选择框_电器_暖风机", "选择框_电器_吸尘器", "选择框_电器_电热毯", "选择框_电器_干衣机", "选择框_电器_电风扇", "选择框_电器_个人护理", "选择框_电器_其它", "选择框_电器_加湿器", "选择框_电器_电熨斗", "选择框_电器_空气净化"}},
    {8, "选择框_母婴_全部",
     {"选择框_母婴_其他", "选择框_母婴_喂哺用品", "选择框_母婴_尿片洗护", "选择框_母婴_奶粉辅食", "选择框_母婴_早教玩具", "选择框_母婴_孕妇用品", "选择框_母婴_童装童鞋"}},
    {9, "选择框_其它_全部",
     {"选择框_其它_宠物", "选择框_其它_个人护理", "选择框_其它_运动户外", "选择框_其它_车品", "选择框_其它_游戏试玩", "选择框_其它_试驾", "选择框_其它_其他"}},
};

TEST(CategoryTableTest, HoldsEveryEntryNumberedInOrderWithDistinctIdsAndNames)
{
    const auto table = CategoryTable();
    // Stops the test before indexing if the size differs.
    ASSERT_EQ(table.size(), 111u);
    std::set<int> ids;
    std::set<std::string> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Numbers are the 1-based index, so entry number n is table[n - 1]. The spot checks rely
        // on this.
        EXPECT_EQ(table[i].number, static_cast<int>(i) + 1);
        ids.insert(table[i].categoryId);
        names.insert(table[i].box);
        if (i > 0) {
            // Pages never decrease along the table, so each page's entries form one unbroken run.
            EXPECT_LE(table[i - 1].page, table[i].page) << "pages stand together in tab order";
        }
    }
    // 111 distinct ids and box names mean no two entries share either, though captions may repeat.
    EXPECT_EQ(ids.size(), 111u);
    EXPECT_EQ(names.size(), 111u);
}

TEST(CategoryTableTest, EachPageStartsWithItsSelectAllBoxAndGovernsExactlyItsOtherBoxes)
{
    for (const auto& expected : kPages) {
        SCOPED_TRACE(expected.page);
        const CategoryEntry& all = SelectAllEntry(expected.page);
        EXPECT_EQ(all.box, expected.selectAll);
        EXPECT_STREQ(all.caption, "选择全部");
        EXPECT_EQ(all.page, expected.page);
        // Every select-all box sits at the same place, left 7 and top 30, on its page.
        EXPECT_EQ(all.left, 7);
        EXPECT_EQ(all.top, 30);

        std::set<std::string> governed;
        for (const auto& entry : GovernedEntries(expected.page)) {
            EXPECT_EQ(entry.page, expected.page);
            EXPECT_STRNE(entry.caption, "选择全部");
            governed.insert(entry.box);
        }
        // Compared as sets so order doesn't matter; the size check below catches a duplicate that
        // the set would fold away.
        EXPECT_EQ(governed, std::set<std::string>(expected.governed.begin(), expected.governed.end()));
        EXPECT_EQ(GovernedEntries(expected.page).size(), expected.governed.size());
    }
    // Each page counts its select-all box plus its governed boxes. The governed counts are 13, 10,
    // 13, 13, 13, 15, 11, 7 and 7, which is 102; adding 9 select-all boxes gives 111, so no entry
    // lies outside a page's group.
    std::size_t total = 0;
    for (int page = 1; page <= 9; ++page) {
        total += 1 + GovernedEntries(page).size();
    }
    EXPECT_EQ(total, 111u);
}

TEST(CategoryTableTest, SpotChecksOfIdsNamesAndPlaces)
{
    struct Spot {
        int number;
        const char* box;
        const char* caption;
        int left, top, id;
    };
    // Number 104 is page 9's select-all box because pages 1 to 8 hold 14+11+14+14+14+16+12+8 = 103
    // entries. Number 83 shows that a caption ("伞/雨具") can differ from its box name ("伞雨具").
    const Spot spots[] = {
        {1, "选择框_美容_全部", "选择全部", 7, 30, 1},
        {2, "选择框_美容_面膜", "面膜", 7, 48, 6},
        {7, "选择框_美容_面部精华", "面部精华", 453, 48, 4},
        {23, "选择框_服装_家居服", "家居服", 82, 66, 9011},
        {45, "选择框_手机_电脑", "电脑", 82, 48, 300},
        {48, "选择框_手机_导航仪", "导航仪", 7, 66, 5011},
        {83, "选择框_家居_伞雨具", "伞/雨具", 453, 30, 87},
        {85, "选择框_电器_其它", "其它", 230, 66, 200},
        {104, "选择框_其它_全部", "选择全部", 7, 30, 122},
        {110, "选择框_其它_个人护理", "个人护理", 453, 48, 15014},
        {111, "选择框_其它_游戏试玩", "游戏试玩", 156, 48, 14011},
    };
    const auto table = CategoryTable();
    for (const auto& spot : spots) {
        const CategoryEntry& entry = table[spot.number - 1];
        SCOPED_TRACE(spot.number);
        EXPECT_STREQ(entry.box, spot.box);
        EXPECT_STREQ(entry.caption, spot.caption);
        EXPECT_EQ(entry.left, spot.left);
        EXPECT_EQ(entry.top, spot.top);
        EXPECT_EQ(entry.categoryId, spot.id);
    }
}

// A caption can stand on several pages, each time with its own id, so a caption alone does not
// pick out one entry.
TEST(CategoryTableTest, RepeatedCaptionsCarryTheirOwnPagesIds)
{
    auto idsOf = [](const char* caption) {
        std::vector<int> ids;
        for (const auto& entry : CategoryTable()) {
            if (std::string(entry.caption) == caption) {
                ids.push_back(entry.categoryId);
            }
        }
        return ids;
    };
    // Ids come out in table order, which is page order. "其他" appears on pages 2, 3, 4, 8 and 9,
    // "其它" on pages 5 and 7, and "个人护理" on pages 7 and 9, the last being 15014 as spot 110 shows.
    EXPECT_EQ(idsOf("其他"), (std::vector<int>{109, 74, 57, 81, 123}));
    EXPECT_EQ(idsOf("其它"), (std::vector<int>{39, 200}));
    EXPECT_EQ(idsOf("个人护理"), (std::vector<int>{113, 15014}));
}

TEST(CategoryTableTest, PageCaptionsInTabOrder)
{
    const auto captions = collect::CategoryPageCaptions();
    const std::vector<std::string> expected = {"美容护肤", "服装/配饰", "美食保健", "手机数码", "彩妆香水",
                                               "家居日用", "家用电器", "母婴用品", "其他试用"};
    // Stops the test before the indexed comparison if the counts differ, and compares by index so
    // a mismatch names its position.
    ASSERT_EQ(captions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(captions[i], expected[i]);
    }
}

TEST(CategoryTableTest, PagesOutsideOneToNineAreRejected)
{
    // 0 and 10 lie just outside the valid range of 1 to 9.
    EXPECT_THROW(SelectAllEntry(0), std::out_of_range);
    EXPECT_THROW(GovernedEntries(10), std::out_of_range);
}

} // namespace
