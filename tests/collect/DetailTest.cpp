/*
 * Checks ShowItemDetail, which reads the item list's selected row and fills the picture box, the
 * name, price, applicant and unit labels, and a link box. The picture is fetched from the row's
 * picture cell each time the function is called. A loopback server answers /pic/1.png with fixed
 * PNG bytes and every other path with 404, so tests can count fetches and force a failed one.
 * HtmlEscape gets cases of its own, and the link cases show it applied to both the title and the
 * address.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "collect/Collect.h"
#include "collect/Listing.h"
#include "support/LoopbackServer.h"
#include "support/MemoryToolkit.h"

namespace {

using collect::kItemList;
using collect::ShowItemDetail;
using testing_support::LoopbackServer;
using testing_support::MemoryToolkit;
using testing_support::RecordedRequest;

// Image bytes with a zero byte inside: the picture must arrive as bytes, not as text.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class DetailTest : public testing::Test {
protected:
    void SetUp() override {
        // Only /pic/1.png exists on this server, so any other picture cell yields a 404.
        server_ = std::make_unique<LoopbackServer>([](const RecordedRequest& request) {
            if (request.target == "/pic/1.png") {
                return LoopbackServer::Make(200, kPicture, {"Content-Type: image/png"});
            }
            return LoopbackServer::Make(404, "");
        });
    }

    void TearDown() override { server_->Stop(); }

    // A row as the listing fills it.
    void AddItem(const std::string& title, const std::string& url, const std::string& picture) {
        // The row number is the current row count + 1, and every row gets id "1" and the same
        // figures.
        MemoryToolkit::Row row;
        row.cells[collect::kColNumber] = std::to_string(toolkit_.RowCount(kItemList) + 1);
        row.cells[collect::kColTitle] = title;
        row.cells[collect::kColUrl] = url;
        row.cells[collect::kColId] = "1";
        row.cells[collect::kColPicture] = picture;
        row.cells[collect::kColApplicants] = "35";
        row.cells[collect::kColUnits] = "5";
        row.cells[collect::kColPrice] = "12.5";
        toolkit_.AddRow(kItemList, row);
    }

    MemoryToolkit toolkit_;
    std::unique_ptr<LoopbackServer> server_;
};

// Row 1 is selected, so only its picture is fetched: one GET for /pic/1.png, while row 0's
// /pic/2.png is never asked for. The labels add their unit suffixes 元, 人 and 份 to the cells.
TEST_F(DetailTest, SelectedRowFillsPictureFiguresAndLink) {
    AddItem("其它商品", "http://other.example/2.htm", server_->Url("/pic/2.png"));
    AddItem("美白面膜", "http://item.example/1.htm", server_->Url("/pic/1.png"));
    toolkit_.SetSelectedRow(kItemList, 1);
    ShowItemDetail(toolkit_);

    EXPECT_EQ(toolkit_.Picture("图片框_商品图片"), kPicture);
    EXPECT_EQ(toolkit_.Text("标签_名称"), "美白面膜");
    EXPECT_EQ(toolkit_.Text("标签_价格"), "12.5元");
    EXPECT_EQ(toolkit_.Text("标签_人数"), "35人");
    EXPECT_EQ(toolkit_.Text("标签_份数"), "5份");
    EXPECT_EQ(toolkit_.Html("简单超文本框2"), "<a href=\"http://item.example/1.htm\">点击查看\"美白面膜\"详情</a>");
    ASSERT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(server_->Requests()[0].method, "GET");
    EXPECT_EQ(server_->Requests()[0].target, "/pic/1.png");
}

// Nothing is cached: two calls send two requests and set the picture twice.
TEST_F(DetailTest, EveryClickFetchesThePictureAgain) {
    AddItem("面膜", "http://item.example/1.htm", server_->Url("/pic/1.png"));
    toolkit_.SetSelectedRow(kItemList, 0);
    ShowItemDetail(toolkit_);
    ShowItemDetail(toolkit_);
    EXPECT_EQ(server_->Requests().size(), 2u);
    EXPECT_EQ(toolkit_.PictureCount("图片框_商品图片"), 2);
}

// After a success, pointing the cell at a 404 path sets the picture a second time, now empty,
// while the labels are still filled from the row.
TEST_F(DetailTest, FailedPictureClearsItAndTheRestIsStillFilled) {
    AddItem("面膜", "http://item.example/1.htm", server_->Url("/pic/1.png"));
    toolkit_.SetSelectedRow(kItemList, 0);
    ShowItemDetail(toolkit_);
    ASSERT_EQ(toolkit_.Picture("图片框_商品图片"), kPicture);

    toolkit_.SetCellText(kItemList, 0, collect::kColPicture, server_->Url("/pic/missing.png"));
    ShowItemDetail(toolkit_);
    EXPECT_EQ(toolkit_.PictureCount("图片框_商品图片"), 2);
    EXPECT_EQ(toolkit_.Picture("图片框_商品图片"), "");
    EXPECT_EQ(toolkit_.Text("标签_价格"), "12.5元");
}

// With no row selected (−1), each label keeps only its suffix and the link has an empty address
// and an empty title.
TEST_F(DetailTest, NoSelectedRowShowsOnlyTheUnitsAndClearsThePicture) {
    AddItem("面膜", "http://item.example/1.htm", server_->Url("/pic/1.png"));
    toolkit_.SetSelectedRow(kItemList, 0);
    ShowItemDetail(toolkit_);
    toolkit_.SetSelectedRow(kItemList, -1);
    ShowItemDetail(toolkit_);

    EXPECT_EQ(toolkit_.Picture("图片框_商品图片"), "");
    EXPECT_EQ(toolkit_.Text("标签_名称"), "");
    EXPECT_EQ(toolkit_.Text("标签_价格"), "元");
    EXPECT_EQ(toolkit_.Text("标签_人数"), "人");
    EXPECT_EQ(toolkit_.Text("标签_份数"), "份");
    EXPECT_EQ(toolkit_.Html("简单超文本框2"), "<a href=\"\">点击查看\"\"详情</a>");
}

// The name label shows the title as it is, while the link escapes it. The address is escaped too,
// so & becomes &amp; and a quote cannot close the href. Upper-case HTTPS is kept; a javascript:
// address and a bare "http:" both leave href empty.
TEST_F(DetailTest, LinkShowsMarkupOfTheTitleAsTextAndKeepsOnlyWebAddresses) {
    struct Case {
        std::string title;
        std::string url;
        std::string html;
    };
    const Case cases[] = {
        {"<b>新</b> & \"赠\"", "http://item.example/1.htm?a=1&b=2",
         "<a href=\"http://item.example/1.htm?a=1&amp;b=2\">点击查看\"&lt;b&gt;新&lt;/b&gt; &amp; "
         "&quot;赠&quot;\"详情</a>"},
        {"面膜", "http://x.example/\"><a href=\"javascript:alert(1)",
         "<a href=\"http://x.example/&quot;&gt;&lt;a href=&quot;javascript:alert(1)\">点击查看\"面膜\"详情</a>"},
        {"面膜", "HTTPS://item.example/1.htm", "<a href=\"HTTPS://item.example/1.htm\">点击查看\"面膜\"详情</a>"},
        {"面膜", "javascript:alert(1)", "<a href=\"\">点击查看\"面膜\"详情</a>"},
        {"面膜", "http:", "<a href=\"\">点击查看\"面膜\"详情</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        MemoryToolkit toolkit;
        MemoryToolkit::Row row;
        row.cells[collect::kColTitle] = c.title;
        row.cells[collect::kColUrl] = c.url;
        toolkit.AddRow(kItemList, row);
        toolkit.SetSelectedRow(kItemList, 0);
        ShowItemDetail(toolkit);
        EXPECT_EQ(toolkit.Text("标签_名称"), c.title);
        EXPECT_EQ(toolkit.Html("简单超文本框2"), c.html);
    }
}

// & is escaped even when it already begins an entity, so "&amp;" becomes "&amp;amp;". Characters
// outside these five pass through unchanged, and an empty string stays empty.
TEST(HtmlEscapeTest, EscapesTheFiveMarkupCharactersAndLeavesGbkAlone) {
    EXPECT_EQ(collect::HtmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    EXPECT_EQ(collect::HtmlEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(collect::HtmlEscape("中文（全角）"), "中文（全角）");
    EXPECT_EQ(collect::HtmlEscape(""), "");
    // A run before the first, between and after the last.
    EXPECT_EQ(collect::HtmlEscape("<面膜>\"赠\"'"), "&lt;面膜&gt;&quot;赠&quot;&#39;");
    EXPECT_EQ(collect::HtmlEscape("面膜 & 精华"), "面膜 &amp; 精华");
}

} // namespace
