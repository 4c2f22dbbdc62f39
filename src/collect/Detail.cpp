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
    // The runs between them go over whole: a title may be a megabyte.
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&#39;";
            break;
        default:
            continue;
        }
        escaped.append(text, run, i - run);
        escaped += entity;
        run = i + 1;
    }
    escaped.append(text, run, std::string::npos);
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
