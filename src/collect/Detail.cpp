#include "collect/Collect.h"

#include "collect/Listing.h"
#include "collect/Toolkit.h"
#include "session/WebRequest.h"
#include "text/GbkText.h"

namespace collect {

namespace {

bool IsWebAddress(const std::string& address) {
    const std::string lower = text::ToLowerAscii(address.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://");
}

} // namespace

std::string HtmlEscape(const std::string& text) {
    // GBK trail bytes start at 0x40, so none of them is mistaken for one of these characters.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

void ShowItemCells(Toolkit& toolkit, int row) {
    const std::string list = kItemList;
    const std::string name = "标签_名称";
    toolkit.SetText(name, toolkit.CellText(list, row, kColTitle));
    toolkit.SetText("标签_价格", toolkit.CellText(list, row, kColPrice) + "元");
    toolkit.SetText("标签_人数", toolkit.CellText(list, row, kColApplicants) + "人");
    toolkit.SetText("标签_份数", toolkit.CellText(list, row, kColUnits) + "份");

    // The title and address come from the platform: escaped, so they show as text and cannot add
    // markup or links; an address that is not a web address gets an empty link target.
    const std::string caption = toolkit.Text(name);
    const std::string address = toolkit.CellText(list, row, kColUrl);
    const std::string target = IsWebAddress(address) ? HtmlEscape(address) : std::string();
    toolkit.SetHtml("简单超文本框2", "<a href=\"" + target + "\">点击查看\"" + HtmlEscape(caption) + "\"详情</a>");
}

void ShowItemDetail(Toolkit& toolkit) {
    const int row = toolkit.SelectedRow(kItemList);
    // Fetched anew on every click; a failed request clears the picture.
    toolkit.SetPicture(kPictureBox, session::WebRequest(toolkit.CellText(kItemList, row, kColPicture)));
    ShowItemCells(toolkit, row);
}

} // namespace collect
