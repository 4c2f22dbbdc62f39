/*
 * Moves a CollectPlan between the main window's controls and a value. ReadPlan collects the ticked
 * category numbers in the category table's order, the keyword box and text, and the page count.
 * SetPlan writes all of them back.
 */
#include "collect/CollectPlan.h"

#include <algorithm>

#include "collect/CategoryTable.h"
#include "collect/Toolkit.h"
#include "text/GbkText.h"

namespace collect {
namespace {

constexpr const char* kPageCountBox = "编辑框_页数";
constexpr const char* kKeywordBox = "选择框_关键词";
constexpr const char* kKeywordEdit = "编辑框_关键词";

} // namespace

bool CollectPlan::Empty() const {
    // In keyword mode the ticked categories do not count, and in category mode the keyword does
    // not.
    return byKeyword ? keyword.empty() : categories.empty();
}

CollectPlan ReadPlan(Toolkit& toolkit) {
    CollectPlan plan;
    for (const CategoryEntry& entry : CategoryTable()) {
        if (toolkit.IsTicked(entry.box)) {
            plan.categories.push_back(entry.number);
        }
    }
    plan.byKeyword = toolkit.IsTicked(kKeywordBox);
    plan.keyword = toolkit.Text(kKeywordEdit);
    // A page count out of range is clamped, so "25" gives 10 and "0" gives 1.
    plan.pages = std::clamp(text::LeadingInt(toolkit.Text(kPageCountBox)), kPlanPagesMin, kPlanPagesMax);
    return plan;
}

void SetPlan(Toolkit& toolkit, const CollectPlan& plan) {
    for (const CategoryEntry& entry : CategoryTable()) {
        const bool ticked =
            std::find(plan.categories.begin(), plan.categories.end(), entry.number) != plan.categories.end();
        toolkit.SetTicked(entry.box, ticked);
    }
    toolkit.SetTicked(kKeywordBox, plan.byKeyword);
    toolkit.SetText(kKeywordEdit, plan.keyword);
    // Clamped again so that a plan not made by ReadPlan still writes a count in 1..10.
    toolkit.SetText(kPageCountBox, std::to_string(std::clamp(plan.pages, kPlanPagesMin, kPlanPagesMax)));
}

} // namespace collect
