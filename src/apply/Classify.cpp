#include "apply/Apply.h"

#include "collect/Listing.h"
#include "collect/Toolkit.h"
#include "text/GbkText.h"

namespace apply {

bool ClassifyApplyAnswer(collect::Toolkit& toolkit, int row, const std::string& answer, Outcome* outcome) {
    Outcome unused = Outcome::Unclear;
    Outcome& result = outcome != nullptr ? *outcome : unused;
    result = Outcome::Unclear;
    auto has = [&](const char* marker) { return text::Contains(answer, marker, true); };
    auto mark = [&](const char* text, Outcome kind) {
        toolkit.SetCellText(collect::kItemList, row, collect::kColResult, text);
        result = kind;
    };

    if (has("isSuccess\":true")) {
        mark("申请成功", Outcome::Success);
    }
    if (!has("isSuccess\":false")) {
        return false;
    }
    // The first match decides; the three account-wide answers end the run.
    if (has("省份")) {
        result = Outcome::MissingAddress;
        toolkit.MessageBox("该账号未设置收货地址");
        return true;
    }
    if (has("您今天申请的次数已经达到上限")) {
        mark("达到上限", Outcome::DailyLimit);
        toolkit.MessageBox("该账号今日已达申请上限");
        return true;
    }
    if (has("您有未及时提交的试用报告")) {
        mark("申请失败", Outcome::UnsubmittedReport);
        toolkit.MessageBox("您有未及时提交的试用报告,暂时不能申请试用品!");
        return true;
    }
    if (has("您已经申请过该试用品")) {
        mark("重复申请", Outcome::Repeated);
        return false;
    }
    mark("申请失败", Outcome::Failed);
    return false;
}

} // namespace apply
